#include "convert/NumberText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

struct NumberCase {
  const char* Text;
  double Float;  // TextToFloat
  int32_t Int;   // TextToInt
};

const double Inf = std::numeric_limits<double>::infinity();

// Every example text of the Start button's conversions, read by both of them.
const NumberCase NumberCases[] = {
    {"", 0, 0},
    {"0", 0, 0},
    {"0.45075", 0.45075, 0},
    {"abc", 0, 0},
    {"-2", -2, -2},
    {"0,0", 0, 0},
    {"1,5", 15, 1},
    {"5e-1", 0.5, 5},
    {"2x", 2, 2},
    {"1.2.3", 1.2, 1},
    {"800", 800, 800},
    {"800px", 800, 800},
    {"+5", 5, 5},
    {" 800", 800, 0},
    {"4294967297", 4294967297.0, 1},
    {"-1", -1, -1},
    {"2147483648", 2147483648.0, INT32_MIN},
    {"12e2", 1200, 12},
    {"1E+3", 1000, 1},
    {"2.5e", 2.5, 2},
    {"1e400", Inf, 1},
    {"1e-400", 0, 1},
    {"+1.5", 1.5, 1},
    {"3-4", 34, 3},
    {"--5", -5, 0},
    {".5", 0.5, 0},
    {"7.", 7, 7},
};

// The window's zoom text takes a comma for the decimal point; the rest of its reading is
// TextToFloat's.
TEST(NumberText, ZoomTextTakesACommaForThePoint) {
  const struct {
    const char* Text;
    double Zoom;
  } cases[] = {
      {"0,5", 0.5}, {"1,5", 1.5},   {"0.5", 0.5}, {",25", 0.25}, {"2,", 2},     {"1,2,3", 1.2},
      {"1,2.3", 1.2}, {"2,5e1", 25}, {"0,0", 0},   {"-0,5", -0.5}, {"abc", 0},  {"12", 12},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(ZoomTextToFloat(c.Text), c.Zoom) << c.Text;
}

TEST(NumberText, EveryExampleAsFloatAndInt) {
  for (const NumberCase& c : NumberCases) {
    SCOPED_TRACE(std::string("text \"") + c.Text + "\"");
    const double f = TextToFloat(c.Text);
    if (std::isinf(c.Float))
      EXPECT_EQ(f, c.Float);
    else
      EXPECT_DOUBLE_EQ(f, c.Float);
    EXPECT_EQ(TextToInt(c.Text), c.Int);
  }
}

TEST(NumberText, FloatFollowsTheScanToTheBit) {
  // Each fractional digit adds d x scale, the scale shrinking by 0.1 each time;
  // a decimal parser would round 0.45075 once and may differ in the last bit.
  double scale = 1, value = 0;
  for (int d : {4, 5, 0, 7, 5}) {
    scale *= 0.1;
    value += d * scale;
  }
  EXPECT_EQ(TextToFloat("0.45075"), value);
  // The exponent multiplies by the reciprocal of the power of ten.
  EXPECT_EQ(TextToFloat("45075e-5"), 45075 * (1.0 / 100000.0));
  EXPECT_EQ(TextToFloat("5e-1"), 0.5);
  EXPECT_EQ(TextToFloat("1e22"), 1e22);
  EXPECT_TRUE(std::signbit(TextToFloat("-")));
  EXPECT_TRUE(std::isnan(TextToFloat("0e400")));
}

struct ElapsedCase {
  uint32_t Start;
  uint32_t Now;
  const char* Text;
};

const ElapsedCase ElapsedCases[] = {
    {1000, 1000, "00:00:00"},
    {0, 999, "00:00:00"},
    {0, 3909000, "01:05:09"},
    {0, 3599000, "00:59:59"},
    {0, 3600000, "01:00:00"},
    {500, 3600499, "00:59:59"},
    {0, 360000000, "100:00:00"},
    {0, 4294967295u, "1193:02:47"},
    // The tick counter wrapped between the readings.
    {4294967000u, 3909000 - 296, "01:05:09"},
    {4294967295u, 0, "00:00:00"},
};

TEST(NumberText, ElapsedTextAsHoursMinutesSeconds) {
  for (const ElapsedCase& c : ElapsedCases) {
    SCOPED_TRACE(testing::Message() << c.Start << " -> " << c.Now);
    EXPECT_EQ(ElapsedText(c.Start, c.Now), c.Text);
  }
}

}  // namespace
