#include "convert/NumberText.h"
#include "convert/StrictNumbers.h"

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

// A size limit's number: exactly the bytes it says (a fraction of a byte dropped), the unit
// in any case; anything else refused, also what a loose reading would take ("2 MB" as 2).
TEST(StrictNumbers, ByteSizesAreReadExactlyOrRefused) {
  const uint64_t Refused = ~uint64_t(0);
  const struct {
    const char* Text;
    uint64_t Bytes;     // ParseByteSize, the console runner's
    uint64_t KbBytes;   // ParseKilobytes, the window's KB
  } cases[] = {
      {"300000", 300000, 300000000},
      {"500K", 500000, Refused},
      {"500k", 500000, Refused},
      {"500KB", 500000, Refused},
      {"500kB", 500000, Refused},
      {"500Kb", 500000, Refused},
      {"0.5M", 500000, Refused},
      {"2MB", 2000000, Refused},
      {"2mb", 2000000, Refused},
      {"1.5", 1, 1500},
      {"0.0005M", 500, Refused},
      {"1.2345K", 1234, Refused},
      {"0.9999999M", 999999, Refused},
      {"2.5", 2, 2500},
      {".5K", 500, Refused},
      {".5", 0, 500},
      {"7.", 7, 7000},
      {"0", 0, 0},
      {"007K", 7000, Refused},
      {"18446744073709551615", 18446744073709551615u, Refused},
      {"18446744073709551616", Refused, Refused},
      {"18446744073709551M", Refused, Refused},
      {"18446744073709551", 18446744073709551u, 18446744073709551000u},
      {"18446744073709552", 18446744073709552u, Refused},
      {"2,5", Refused, 2500},
      {" 250 ", Refused, 250000},
      {"", Refused, Refused},
      {".", Refused, Refused},
      {"K", Refused, Refused},
      {"1.2.3", Refused, Refused},
      {"500 K", Refused, Refused},
      {"500KiB", Refused, Refused},
      {"500B", Refused, Refused},
      {"2G", Refused, Refused},
      {"-5", Refused, Refused},
      {"+5", Refused, Refused},
      {"1e3", Refused, Refused},
      {"0x10", Refused, Refused},
      {"5KK", Refused, Refused},
      {"K5", Refused, Refused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("text \"") + c.Text + "\"");
    uint64_t bytes = 12345;
    EXPECT_EQ(ParseByteSize(c.Text, bytes), c.Bytes != Refused);
    EXPECT_EQ(bytes, c.Bytes != Refused ? c.Bytes : 12345u);
    uint64_t kb = 12345;
    EXPECT_EQ(ParseKilobytes(c.Text, kb), c.KbBytes != Refused);
    EXPECT_EQ(kb, c.KbBytes != Refused ? c.KbBytes : 12345u);
  }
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
