#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "image/Resampler.h"
#include "tests/resampler/RowFixtures.h"

namespace {

// ---------------------------------------------------------------------------------------
// Fixtures

// Rgb24 picture of the given size, every channel from `value(x, y, channel)`.
template <typename Value>
BitmapPtr MakePicture(int32_t width, int32_t height, Value value) {
  BitmapPtr b = Bitmap::Create(width, height);
  b->SetEncoding(PixelEncoding::Rgb24);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c) b->Row(y)[3 * x + c] = uint8_t(value(x, y, c));
  return b;
}

// The pixel bytes of a picture, top row first, without row padding.
std::vector<uint8_t> PixelsOf(const Bitmap& b) {
  std::vector<uint8_t> out;
  for (int32_t y = 0; y < b.Height(); ++y)
    out.insert(out.end(), b.Row(y), b.Row(y) + 3 * b.Width());
  return out;
}

// One channel of one row or column of a picture.
std::vector<int> RowOf(const Bitmap& b, int32_t y, int channel) {
  std::vector<int> out;
  for (int32_t x = 0; x < b.Width(); ++x) out.push_back(b.Row(y)[3 * x + channel]);
  return out;
}
std::vector<int> ColumnOf(const Bitmap& b, int32_t x, int channel) {
  std::vector<int> out;
  for (int32_t y = 0; y < b.Height(); ++y) out.push_back(b.Row(y)[3 * x + channel]);
  return out;
}

BitmapPtr ResampleTo(Bitmap& source, int32_t width, int32_t height, ResamplePath path,
                     int threads = 1, FilterFunction filter = Lanczos3Kernel,
                     float support = 3.0f) {
  BitmapPtr dest = Bitmap::Create(width, height);
  ResampleOptions options;
  options.Path = path;
  options.Threads = threads;
  const bool filled = Resample(source, *dest, filter, support, SafePoint{}, options);
  EXPECT_EQ(filled, width > 0 && height > 0 && !source.IsEmpty());
  return dest;
}

using rowfixtures::Random;

BitmapPtr RandomPicture(Random& random, int32_t width, int32_t height) {
  return MakePicture(width, height, [&](int32_t, int32_t, int) { return random.Next() >> 56; });
}

// The vector paths this processor runs (the reference is what they are compared to).
std::vector<ResamplePath> VectorPaths() {
  std::vector<ResamplePath> paths;
  for (ResamplePath p : {ResamplePath::Sse2, ResamplePath::Avx2, ResamplePath::Streamed})
    if (ResamplePathAvailable(p)) paths.push_back(p);
  return paths;
}

std::string NameOf(ResamplePath path) {
  switch (path) {
    case ResamplePath::Fastest: return "Fastest";
    case ResamplePath::Reference: return "Reference";
    case ResamplePath::Sse2: return "Sse2";
    case ResamplePath::Avx2: return "Avx2";
    case ResamplePath::Streamed: return "Streamed";
  }
  return "?";
}

// ---------------------------------------------------------------------------------------
// The filter and the integer helpers

TEST(ResamplerKernelTest, SampleValuesAreExactSingles) {
  const struct {
    float x, expected;
  } cases[] = {
      {0.0f, 1.0f},           {0.5f, 0.607927084f},   {1.5f, -0.135094911f},
      {2.5f, 0.0243170857f},  {-0.5f, 0.607927084f},  {-2.5f, 0.0243170857f},
      {3.0f, 0.0f},           {-3.0f, 0.0f},          {3.5f, 0.0f},
      {1000.0f, 0.0f},
  };
  for (const auto& c : cases) EXPECT_EQ(Lanczos3Kernel(c.x), c.expected) << "x = " << c.x;
}

TEST(ResamplerKernelTest, SincIsOneAtZeroAndTinyButNotZeroAtWholeNumbers) {
  EXPECT_EQ(NormalizedSinc(0.0f), 1.0f);
  for (float x : {1.0f, 2.0f, -1.0f, 3.0f}) {
    const float v = NormalizedSinc(x);
    EXPECT_NE(v, 0.0f) << x;
    EXPECT_LT(std::fabs(v), 4e-8f) << x;
  }
  // About 2.8e-8 in magnitude at 1, from pi rounded to single: sin(t) / t with t > pi.
  EXPECT_NEAR(NormalizedSinc(1.0f), -2.7827534e-8f, 1e-14f);
}

// Our own sine against the C runtime's: never more than one unit of the single apart
// (they may differ only where the double lands next to a rounding boundary).
TEST(ResamplerKernelTest, SincFollowsTheRuntimeSineEverywhere) {
  const double pi = 3.14159265358979323846;
  for (int n = -40000; n <= 40000; ++n) {
    const float x = float(n) / 1000.0f;
    if (x == 0.0f) continue;
    const float t = float(double(x) * pi);
    const float expected = float(std::sin(double(t)) / double(t));
    const float got = NormalizedSinc(x);
    ASSERT_LE(std::fabs(got - expected), std::fabs(std::nextafter(expected, 2.0f) - expected))
        << "x = " << x;
  }
}

TEST(ResamplerKernelTest, FloorAndCeilToInt) {
  const struct {
    double x;
    int32_t floor, ceil;
  } cases[] = {
      {2.5, 2, 3},   {-2.5, -3, -2}, {3.0, 3, 3}, {-3.0, -3, -3}, {-0.0, 0, 0},
      {0.25, 0, 1},  {-0.25, -1, 0}, {1e20, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max()},
      {-1e20, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::min()},
      {std::nan(""), 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FloorToInt(c.x), c.floor) << c.x;
    EXPECT_EQ(CeilToInt(c.x), c.ceil) << c.x;
  }
}

// ---------------------------------------------------------------------------------------
// Tap lists

std::vector<int32_t> IndicesOf(const TapList& list) {
  std::vector<int32_t> out;
  for (const Tap& t : list.Taps) out.push_back(t.SourceIndex);
  return out;
}

TEST(ResamplerTapTest, FourToSevenHalfwayTaps) {
  const std::vector<TapList> lists = BuildTapLists(4, 7, Lanczos3Kernel, 3.0f);
  ASSERT_EQ(lists.size(), 7u);
  const TapList& one = lists[1];
  ASSERT_EQ(one.Count, 6);
  ASSERT_EQ(one.Taps.size(), 6u);
  EXPECT_EQ(IndicesOf(one), (std::vector<int32_t>{2, 1, 0, 1, 2, 3}));
  const float expected[] = {0.0243170857f, -0.135094911f, 0.607927084f,
                            0.607927084f,  -0.135094911f, 0.0243170857f};
  for (int t = 0; t < 6; ++t) EXPECT_EQ(one.Taps[t].Weight, expected[t]) << "tap " << t;
}

// Whole-number centres (every even output of 4 -> 7, every output of a same-size axis):
// weight 1 on the own pixel and only tiny weights elsewhere.
TEST(ResamplerTapTest, WholeNumberCentresHaveWeightOneOnTheirPixel) {
  const struct {
    int32_t source, dest, step;
  } cases[] = {{4, 7, 2}, {9, 9, 1}, {3, 3, 1}};
  for (const auto& c : cases) {
    const std::vector<TapList> lists = BuildTapLists(c.source, c.dest, Lanczos3Kernel, 3.0f);
    ASSERT_EQ(int(lists.size()), c.dest);
    for (int32_t i = 0; i < c.dest; i += c.step) {
      int ones = 0;
      for (const Tap& t : lists[i].Taps) {
        if (t.Weight == 1.0f) {
          ++ones;
          EXPECT_EQ(t.SourceIndex, i / c.step);
        } else {
          EXPECT_LT(std::fabs(t.Weight), 1e-7f);
        }
      }
      EXPECT_EQ(ones, 1) << c.source << " -> " << c.dest << " output " << i;
    }
  }
}

// The left edge pixel is not repeated, the right one is; taps keep the unfolded order.
TEST(ResamplerTapTest, EdgesFoldDifferently) {
  const std::vector<TapList> lists = BuildTapLists(6, 11, Lanczos3Kernel, 3.0f);
  ASSERT_EQ(lists.size(), 11u);
  EXPECT_EQ(IndicesOf(lists[0]), (std::vector<int32_t>{2, 1, 0, 1, 2}));
  EXPECT_EQ(IndicesOf(lists[10]), (std::vector<int32_t>{3, 4, 5, 5, 4}));
}

TEST(ResamplerTapTest, ShortAxesClampFoldedIndicesIntoTheAxis) {
  EXPECT_EQ(IndicesOf(BuildTapLists(2, 3, Lanczos3Kernel, 3.0f)[0]),
            (std::vector<int32_t>{1, 1, 0, 1, 1}));
  for (int32_t s = 1; s <= 4; ++s)
    for (int32_t d = 1; d <= 9; ++d) {
      const std::vector<TapList> lists = BuildTapLists(s, d, Lanczos3Kernel, 3.0f);
      for (const TapList& list : lists) {
        EXPECT_EQ(list.Count, int32_t(list.Taps.size()));
        for (const Tap& t : list.Taps) {
          EXPECT_GE(t.SourceIndex, 0) << s << " -> " << d;
          EXPECT_LT(t.SourceIndex, s) << s << " -> " << d;
          EXPECT_NE(t.Weight, 0.0f);
        }
      }
    }
}

TEST(ResamplerTapTest, AveragedAndEmptyAxesHaveNoLists) {
  EXPECT_TRUE(BuildTapLists(5, 1, Lanczos3Kernel, 3.0f).empty());
  EXPECT_TRUE(BuildTapLists(0, 4, Lanczos3Kernel, 3.0f).empty());
  EXPECT_TRUE(BuildTapLists(4, 0, Lanczos3Kernel, 3.0f).empty());
  EXPECT_EQ(BuildTapLists(1, 1, Lanczos3Kernel, 3.0f).size(), 1u);
}

// ---------------------------------------------------------------------------------------
// Pixels, on every path

class ResamplerPathTest : public ::testing::TestWithParam<ResamplePath> {
 protected:
  void SetUp() override {
    if (!ResamplePathAvailable(GetParam())) GTEST_SKIP() << "processor lacks this path";
  }
};

INSTANTIATE_TEST_SUITE_P(AllPaths, ResamplerPathTest,
                         ::testing::Values(ResamplePath::Reference, ResamplePath::Sse2,
                                           ResamplePath::Avx2, ResamplePath::Streamed,
                                           ResamplePath::Fastest),
                         [](const auto& info) { return NameOf(info.param); });

const struct RowCase {
  const char* name;
  std::vector<int> source;
  std::vector<int> expected;
} RowCases[] = {
    {"ramp 4 to 7", {10, 20, 30, 40}, {10, 13, 20, 25, 30, 35, 40}},
    {"uniform 200 4 to 7", {200, 200, 200, 200}, {200, 199, 200, 199, 200, 199, 200}},
    {"uniform 255 4 to 7", {255, 255, 255, 255}, {255, 254, 255, 254, 255, 254, 255}},
    {"uniform 200 10 to 4", std::vector<int>(10, 200), {199, 199, 199, 199}},
    {"ramp 10 to 4", {0, 25, 50, 75, 100, 125, 150, 175, 200, 225}, {14, 72, 151, 219}},
    {"edge 6 to 11", {0, 0, 0, 255, 255, 255}, {0, 6, 0, 0, 0, 127, 255, 255, 255, 247, 255}},
};

// Each row as the rows of a 3-high picture (horizontal pass) and as the columns of a
// 3-wide one (vertical pass); the three channels carry it shifted differently, so a mixed
// up channel shows.
TEST_P(ResamplerPathTest, RowExamples) {
  for (const RowCase& c : RowCases) {
    const int32_t n = int32_t(c.source.size()), m = int32_t(c.expected.size());
    BitmapPtr wide = MakePicture(n, 3, [&](int32_t x, int32_t, int) { return c.source[x]; });
    BitmapPtr rows = ResampleTo(*wide, m, 3, GetParam());
    BitmapPtr tall = MakePicture(3, n, [&](int32_t, int32_t y, int) { return c.source[y]; });
    BitmapPtr columns = ResampleTo(*tall, 3, m, GetParam());
    for (int ch = 0; ch < 3; ++ch)
      for (int32_t k = 0; k < 3; ++k) {
        EXPECT_EQ(RowOf(*rows, k, ch), c.expected) << c.name << ", row " << k << " channel " << ch;
        EXPECT_EQ(ColumnOf(*columns, k, ch), c.expected) << c.name << ", column " << k;
      }
  }
}

TEST_P(ResamplerPathTest, ChannelsAreFilteredIndependently) {
  // Blue carries 10 20 30 40, green a uniform 200, red a uniform 255.
  const int values[3][4] = {{10, 20, 30, 40}, {200, 200, 200, 200}, {255, 255, 255, 255}};
  BitmapPtr source = MakePicture(4, 3, [&](int32_t x, int32_t, int c) { return values[c][x]; });
  BitmapPtr dest = ResampleTo(*source, 7, 3, GetParam());
  EXPECT_EQ(RowOf(*dest, 1, 0), (std::vector<int>{10, 13, 20, 25, 30, 35, 40}));
  EXPECT_EQ(RowOf(*dest, 1, 1), (std::vector<int>{200, 199, 200, 199, 200, 199, 200}));
  EXPECT_EQ(RowOf(*dest, 1, 2), (std::vector<int>{255, 254, 255, 254, 255, 254, 255}));
}

TEST_P(ResamplerPathTest, SameSizeIsIdentity) {
  Random random(7);
  for (auto size : {std::pair<int32_t, int32_t>{17, 13}, {3, 3}, {64, 5}, {1, 1}}) {
    BitmapPtr source = RandomPicture(random, size.first, size.second);
    BitmapPtr dest = ResampleTo(*source, size.first, size.second, GetParam());
    EXPECT_EQ(PixelsOf(*dest), PixelsOf(*source)) << size.first << "x" << size.second;
  }
}

// Filters that make sums of exact halves and sums outside 0 .. 255. A same-size axis puts
// the filter's value at 0 on the own pixel and at -1 on the next one; the pictures are one
// row high, so the vertical pass applies the filter once more to the single row (its
// taps all fold onto it): twice the value twice over, a half and a half of the same.
float HalfAndHalf(float x) { return (x == 0.0f || x == -1.0f) ? 0.5f : 0.0f; }
float Double(float x) { return x == 0.0f ? 2.0f : 0.0f; }
float Negate(float x) { return x == 0.0f ? -1.0f : 0.0f; }
float NotANumber(float) { return std::numeric_limits<float>::quiet_NaN(); }
// Sums past the largest single (which become infinite there) and below the smallest
// normal one, minus the neighbour.
float Huge(float x) { return x == 0.0f ? 1e37f : (x == -1.0f ? -1e37f : 0.0f); }
float Tiny(float x) { return x == 0.0f ? 3e-39f : (x == -1.0f ? -1e-39f : 0.0f); }
float Infinite(float x) { return x == 0.0f ? std::numeric_limits<float>::infinity() : 0.0f; }

TEST_P(ResamplerPathTest, SumsRoundHalvesToEvenAndClamp) {
  const struct {
    const char* name;
    FilterFunction filter;
    std::vector<int> source, expected;
  } cases[] = {
      // 126.5 -> 126, 127 -> 127, 127.5 -> 128, 128 (the right edge repeats itself)
      {"halves", HalfAndHalf, {126, 127, 127, 128}, {126, 127, 128, 128}},
      // 4 x 63 = 252; 64 and 100 clamp in the vertical pass, 255 in both
      {"above 255", Double, {0, 50, 63, 64, 100, 255}, {0, 200, 252, 255, 255, 255}},
      {"below 0", Negate, {0, 1, 50, 255}, {0, 0, 0, 0}},
      {"not a number", NotANumber, {0, 1, 50, 255}, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    const int32_t n = int32_t(c.source.size());
    BitmapPtr source = MakePicture(n, 1, [&](int32_t x, int32_t, int) { return c.source[x]; });
    BitmapPtr dest = ResampleTo(*source, n, 1, GetParam(), 1, c.filter, 1.0f);
    for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(RowOf(*dest, 0, ch), c.expected) << c.name;
  }
}

// The ringing of the Lanczos filter at a hard edge pushes sums past both ends.
TEST_P(ResamplerPathTest, RingingAtHardEdgesClamps) {
  const std::vector<int> edge = {0, 0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 0};
  const int32_t n = int32_t(edge.size()), m = 3 * n;
  const std::vector<TapList> lists = BuildTapLists(n, m, Lanczos3Kernel, 3.0f);
  BitmapPtr source = MakePicture(n, 3, [&](int32_t x, int32_t, int) { return edge[x]; });
  BitmapPtr dest = ResampleTo(*source, m, 3, GetParam());
  int above = 0, below = 0;
  for (int32_t i = 0; i < m; ++i) {
    double sum = 0;
    for (const Tap& t : lists[i].Taps) sum += edge[t.SourceIndex] * double(t.Weight);
    const int got = dest->Row(1)[3 * i];
    if (sum > 255.5) {
      ++above;
      EXPECT_EQ(got, 255) << i;
    }
    if (sum < -0.5) {
      ++below;
      EXPECT_EQ(got, 0) << i;
    }
  }
  EXPECT_GT(above, 0);
  EXPECT_GT(below, 0);
}

// An axis reduced to one pixel gets its mean, halves to even.
TEST_P(ResamplerPathTest, OnePixelSideIsTheMeanOfTheAxis) {
  const int rows[3][4] = {{10, 20, 30, 40}, {126, 127, 126, 127}, {127, 128, 127, 128}};
  BitmapPtr wide = MakePicture(4, 3, [&](int32_t x, int32_t y, int) { return rows[y][x]; });
  BitmapPtr column = ResampleTo(*wide, 1, 3, GetParam());
  EXPECT_EQ(ColumnOf(*column, 0, 0), (std::vector<int>{25, 126, 128}));

  BitmapPtr tall = MakePicture(3, 4, [&](int32_t x, int32_t y, int) { return rows[x][y]; });
  BitmapPtr row = ResampleTo(*tall, 3, 1, GetParam());
  EXPECT_EQ(RowOf(*row, 0, 2), (std::vector<int>{25, 126, 128}));

  // Both axes: the mean of the row means (25, 126.5 -> 126, 127.5 -> 128): 93.
  BitmapPtr one = ResampleTo(*wide, 1, 1, GetParam());
  EXPECT_EQ(PixelsOf(*one), (std::vector<uint8_t>{93, 93, 93}));
}

// A single source pixel spreads over any size; weights are not normalised, so the values
// stay within a step of it without being equal everywhere.
TEST_P(ResamplerPathTest, OnePixelSourceFillsAnySize) {
  BitmapPtr source = MakePicture(1, 1, [](int32_t, int32_t, int c) { return 100 + 50 * c; });
  for (auto size : {std::pair<int32_t, int32_t>{1, 1}, {5, 3}, {2, 9}, {40, 1}}) {
    BitmapPtr dest = ResampleTo(*source, size.first, size.second, GetParam());
    const std::vector<uint8_t> pixels = PixelsOf(*dest);
    ASSERT_EQ(pixels.size(), size_t(3 * size.first * size.second));
    for (size_t k = 0; k < pixels.size(); ++k) EXPECT_NEAR(pixels[k], 100 + 50 * (k % 3), 2);
  }
  BitmapPtr same = ResampleTo(*source, 1, 1, GetParam());
  EXPECT_EQ(PixelsOf(*same), (std::vector<uint8_t>{100, 150, 200}));
}

TEST_P(ResamplerPathTest, EmptySourceOrDestinationChangesNothing) {
  BitmapPtr dest = MakePicture(4, 4, [](int32_t x, int32_t y, int c) { return x + 4 * y + 16 * c; });
  const std::vector<uint8_t> before = PixelsOf(*dest);
  for (auto size : {std::pair<int32_t, int32_t>{0, 5}, {5, 0}, {0, 0}}) {
    BitmapPtr empty = Bitmap::Create(size.first, size.second);
    ResampleOptions options;
    options.Path = GetParam();
    EXPECT_FALSE(Resample(*empty, *dest, Lanczos3Kernel, 3.0f, SafePoint{}, options));
    EXPECT_EQ(PixelsOf(*dest), before);
  }
  BitmapPtr source = MakePicture(3, 3, [](int32_t, int32_t, int) { return 9; });
  for (auto size : {std::pair<int32_t, int32_t>{0, 5}, {5, 0}}) {
    BitmapPtr emptyDest = ResampleTo(*source, size.first, size.second, GetParam());
    EXPECT_TRUE(emptyDest->IsEmpty());
    EXPECT_EQ(emptyDest->Encoding(), PixelEncoding::Device);
  }
}

// The work picture (target width x source height) needs more rows than a bitmap may
// have: nothing is filled and the caller is told.
TEST(ResamplerMemoryTest, WorkPictureThatCannotBeMadeFillsNothing) {
  BitmapPtr source = MakePicture(1, 1 << 20, [](int32_t, int32_t y, int) { return y % 251; });
  BitmapPtr dest = Bitmap::Create(400, 1);
  EXPECT_FALSE(Resample(*source, *dest, Lanczos3Kernel, 3.0f));
}

TEST_P(ResamplerPathTest, BothBitmapsEndInRgb24) {
  BitmapPtr source = Bitmap::Create(5, 4);  // device form, content undefined
  BitmapPtr dest = ResampleTo(*source, 3, 7, GetParam());
  EXPECT_EQ(source->Encoding(), PixelEncoding::Rgb24);
  EXPECT_EQ(dest->Encoding(), PixelEncoding::Rgb24);
  EXPECT_EQ(dest->Width(), 3);
  EXPECT_EQ(dest->Height(), 7);
}

// Filters whose sums leave the normal range of singles still give the reference bytes.
TEST_P(ResamplerPathTest, ExtremeFiltersGiveTheReferenceBytes) {
  Random random(13);
  BitmapPtr source = RandomPicture(random, 33, 5);
  for (int32_t y = 0; y < 5; ++y)  // equal neighbours too
    for (int32_t x = 0; x < 99; x += 7) source->Row(y)[x + 3 < 99 ? x + 3 : x] = source->Row(y)[x];
  for (FilterFunction filter : {Huge, Tiny, Infinite}) {
    BitmapPtr reference = ResampleTo(*source, 33, 5, ResamplePath::Reference, 1, filter, 1.0f);
    BitmapPtr dest = ResampleTo(*source, 33, 5, GetParam(), 1, filter, 1.0f);
    EXPECT_EQ(PixelsOf(*dest), PixelsOf(*reference));
  }
}

// Every combination of short sides, reduced and enlarged: no read outside a row (the
// sanitizer build watches) and the vector paths agree with the reference.
TEST_P(ResamplerPathTest, ShortSidesAgreeWithTheReference) {
  Random random(11);
  const int32_t sides[] = {1, 2, 3, 4, 5, 7};
  for (int32_t sw : sides)
    for (int32_t sh : {1, 2, 3})
      for (int32_t dw : sides)
        for (int32_t dh : {1, 2, 3, 6}) {
          BitmapPtr source = RandomPicture(random, sw, sh);
          BitmapPtr reference = ResampleTo(*source, dw, dh, ResamplePath::Reference);
          BitmapPtr dest = ResampleTo(*source, dw, dh, GetParam());
          ASSERT_EQ(PixelsOf(*dest), PixelsOf(*reference))
              << sw << "x" << sh << " -> " << dw << "x" << dh;
        }
}

// ---------------------------------------------------------------------------------------
// Vector paths against the reference over many random sizes, and the same bytes in both
// builds: the checksum of every output is recorded here.

constexpr uint32_t RandomSizesChecksum = 0x60A44ABAu;

TEST(ResamplerAgreementTest, RandomSizesGiveTheReferenceBytesAndTheRecordedChecksum) {
  Random random(20240601);
  const std::vector<ResamplePath> paths = VectorPaths();
  uLong crc = crc32(0L, Z_NULL, 0);
  for (int n = 0; n < 160; ++n) {
    const int32_t sw = random.Between(1, 300), sh = random.Between(1, 300);
    const int32_t dw = random.Between(1, 300), dh = random.Between(1, 300);
    BitmapPtr source = RandomPicture(random, sw, sh);
    BitmapPtr reference = ResampleTo(*source, dw, dh, ResamplePath::Reference);
    const std::vector<uint8_t> expected = PixelsOf(*reference);
    for (ResamplePath path : paths) {
      BitmapPtr dest = ResampleTo(*source, dw, dh, path);
      ASSERT_EQ(PixelsOf(*dest), expected)
          << NameOf(path) << ": " << sw << "x" << sh << " -> " << dw << "x" << dh;
    }
    const int32_t sizes[4] = {sw, sh, dw, dh};
    crc = crc32(crc, reinterpret_cast<const Bytef*>(sizes), sizeof sizes);
    crc = crc32(crc, expected.data(), uInt(expected.size()));
  }
  EXPECT_EQ(uint32_t(crc), RandomSizesChecksum);
}

// Large enough for the passes to be split across threads: any count gives the same bytes.
TEST(ResamplerAgreementTest, ThreadCountsGiveTheSameBytes) {
  Random random(5);
  BitmapPtr source = RandomPicture(random, 611, 403);
  for (auto size : {std::pair<int32_t, int32_t>{977, 651}, {250, 161}}) {
    const std::vector<uint8_t> expected =
        PixelsOf(*ResampleTo(*source, size.first, size.second, ResamplePath::Reference));
    for (ResamplePath path : VectorPaths())
      for (int threads : {1, 2, 3, 8, 0}) {
        BitmapPtr dest = ResampleTo(*source, size.first, size.second, path, threads);
        ASSERT_EQ(PixelsOf(*dest), expected) << NameOf(path) << ", " << threads << " threads";
      }
  }
}

// The read-ahead turns pictures while the worker resamples: calls on several threads at
// once share the helper threads and each gives its own bytes.
TEST(ResamplerAgreementTest, CallsOnSeveralThreadsAtOnceGiveTheirOwnBytes) {
  Random random(9);
  BitmapPtr source = RandomPicture(random, 401, 307);
  const std::pair<int32_t, int32_t> sizes[] = {{977, 651}, {250, 161}, {123, 500}, {640, 90}};
  std::vector<std::vector<uint8_t>> expected;
  for (auto size : sizes) expected.push_back(PixelsOf(*ResampleTo(*source, size.first, size.second, ResamplePath::Fastest, 1)));
  std::vector<std::vector<std::vector<uint8_t>>> seen(std::size(sizes));
  std::vector<std::thread> callers;
  for (size_t c = 0; c < std::size(sizes); ++c)
    callers.emplace_back([&, c] {
      for (int round = 0; round < 6; ++round)
        seen[c].push_back(PixelsOf(*ResampleTo(*source, sizes[c].first, sizes[c].second, ResamplePath::Fastest, 0)));
    });
  for (std::thread& t : callers) t.join();
  for (size_t c = 0; c < std::size(sizes); ++c)
    for (size_t round = 0; round < seen[c].size(); ++round)
      ASSERT_EQ(seen[c][round], expected[c]) << "caller " << c << ", round " << round;
}

// ---------------------------------------------------------------------------------------
// Windows: the destination is a window of the cover size.

// The window of a picture (and of its opacity), as its bytes.
std::vector<uint8_t> WindowOf(const Bitmap& b, int32_t left, int32_t top, int32_t width, int32_t height) {
  std::vector<uint8_t> out;
  for (int32_t y = top; y < top + height; ++y) {
    out.insert(out.end(), b.Row(y) + 3 * left, b.Row(y) + 3 * (left + width));
    if (b.HasAlpha()) out.insert(out.end(), b.AlphaRow(y) + left, b.AlphaRow(y) + left + width);
  }
  return out;
}

TEST(ResamplerWindowTest, AWindowHasTheBytesOfTheCoverCutOut) {
  Random random(31);
  const struct {
    int32_t sw, sh, cw, ch, left, top, width, height;
  } cases[] = {
      {40, 30, 23, 17, 0, 0, 23, 17},   // the whole cover
      {40, 30, 23, 17, 5, 3, 11, 9},    // inside, reduced
      {13, 11, 50, 41, 37, 0, 13, 41},  // a band at the right, enlarged
      {13, 11, 50, 41, 0, 40, 50, 1},   // the last row
      {60, 7, 1, 20, 0, 4, 1, 9},       // an averaged axis
      {9, 60, 2, 3, 1, 1, 1, 2},        // reductions to 2 and 3
      {1, 1, 6, 5, 2, 2, 3, 3},         // one source pixel
  };
  std::vector<ResamplePath> paths = VectorPaths();
  paths.push_back(ResamplePath::Reference);
  for (const auto& c : cases)
    for (int alpha = 0; alpha < 3; ++alpha) {
      BitmapPtr source = RandomPicture(random, c.sw, c.sh);
      if (alpha) {
        ASSERT_TRUE(source->MakeAlpha(0));
        for (uint8_t& a : source->Alpha) a = uint8_t(random.Next() >> 56);
      }
      ResampleOptions options;
      options.FlattenOnto = alpha == 2;
      options.Background = {10, 200, 90};
      BitmapPtr cover = Bitmap::Create(c.cw, c.ch);
      ASSERT_TRUE(Resample(*source, *cover, Lanczos3Kernel, 3.0f, SafePoint{}, options));
      const std::vector<uint8_t> expected = WindowOf(*cover, c.left, c.top, c.width, c.height);
      options.CoverWidth = c.cw;
      options.CoverHeight = c.ch;
      options.WindowLeft = c.left;
      options.WindowTop = c.top;
      for (ResamplePath path : paths) {
        options.Path = path;
        BitmapPtr window = Bitmap::Create(c.width, c.height);
        ASSERT_TRUE(Resample(*source, *window, Lanczos3Kernel, 3.0f, SafePoint{}, options));
        EXPECT_EQ(WindowOf(*window, 0, 0, c.width, c.height), expected)
            << NameOf(path) << ", alpha " << alpha << ": " << c.sw << "x" << c.sh << " -> " << c.cw << "x" << c.ch
            << " at " << c.left << "," << c.top;
      }
    }
}

// ---------------------------------------------------------------------------------------
// Safe points

struct PassWatch {
  const Bitmap* Dest = nullptr;
  int BeforeOutput = 0;   // calls while the destination is still blank
  int DuringOutput = 0;   // calls while it is partly written
};

bool AnyWritten(const Bitmap& b) {
  for (int32_t y = 0; y < b.Height(); ++y)
    for (int32_t x = 0; x < 3 * b.Width(); ++x)
      if (b.Row(y)[x]) return true;
  return false;
}
bool AllWritten(const Bitmap& b) {
  for (int32_t y = 0; y < b.Height(); ++y)
    for (int32_t x = 0; x < 3 * b.Width(); ++x)
      if (!b.Row(y)[x]) return false;
  return true;
}

void WatchPass(void* context) {
  PassWatch& w = *static_cast<PassWatch*>(context);
  if (!AnyWritten(*w.Dest))
    ++w.BeforeOutput;
  else if (!AllWritten(*w.Dest))
    ++w.DuringOutput;
}

// A blank Rgb24 destination (zero bytes), so that written pixels show.
BitmapPtr BlankPicture(int32_t width, int32_t height) {
  return MakePicture(width, height, [](int32_t, int32_t, int) { return 0; });
}

TEST_P(ResamplerPathTest, SafePointIsPassedBetweenRowsOfBothPasses) {
  const int32_t sw = 40, sh = 30, dw = 23, dh = 200;
  BitmapPtr source = MakePicture(sw, sh, [](int32_t, int32_t, int) { return 200; });
  BitmapPtr dest = BlankPicture(dw, dh);
  PassWatch watch;
  watch.Dest = dest.get();
  ResampleOptions options;
  options.Path = GetParam();
  options.Threads = 1;
  Resample(*source, *dest, Lanczos3Kernel, 3.0f, SafePoint{&WatchPass, &watch}, options);
  ASSERT_TRUE(AllWritten(*dest));
  if (GetParam() == ResamplePath::Reference) {
    // Every source row, then every column but the first once output has begun.
    EXPECT_GE(watch.BeforeOutput, sh);
    EXPECT_GE(watch.DuringOutput, dw - 1);
  } else if (GetParam() == ResamplePath::Streamed) {
    // Every output column of each band of 64 source rows, then every destination row
    // but the first.
    EXPECT_GE(watch.BeforeOutput, dw * ((sh + 63) / 64));
    EXPECT_GE(watch.DuringOutput, dh - 1);
  } else {
    // Every group of 4 source rows, then every band of at most 32 destination rows.
    EXPECT_GE(watch.BeforeOutput, (sh + 3) / 4);
    EXPECT_GE(watch.DuringOutput, (dh + 31) / 32 - 1);
  }
}

// While the calling thread waits in its safe point, the helper threads stop too.
struct HoldWatch {
  const Bitmap* Dest = nullptr;
  bool Held = false;
  size_t WrittenAtStart = 0, WrittenAtEnd = 0;
};

size_t CountWritten(const Bitmap& b) {
  size_t n = 0;
  for (int32_t y = 0; y < b.Height(); ++y)
    for (int32_t x = 0; x < 3 * b.Width(); ++x) n += b.Row(y)[x] != 0;
  return n;
}

void HoldOnce(void* context) {
  HoldWatch& w = *static_cast<HoldWatch*>(context);
  // The first sign of output: the vertical pass runs. (Reading a byte a helper may be
  // writing at that moment is harmless here: bytes are only ever set once.)
  if (w.Held || !static_cast<volatile const uint8_t*>(w.Dest->Row(0))[0]) return;
  w.Held = true;
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // rows in flight finish
  w.WrittenAtStart = CountWritten(*w.Dest);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  w.WrittenAtEnd = CountWritten(*w.Dest);
}

TEST(ResamplerSafePointTest, HelperThreadsHoldWhileTheCallerWaits) {
  BitmapPtr source = MakePicture(1200, 800, [](int32_t, int32_t, int) { return 90; });
  BitmapPtr dest = BlankPicture(1500, 1000);
  HoldWatch watch;
  watch.Dest = dest.get();
  ResampleOptions options;
  options.Threads = 4;
  Resample(*source, *dest, Lanczos3Kernel, 3.0f, SafePoint{&HoldOnce, &watch}, options);
  ASSERT_TRUE(watch.Held);
  EXPECT_GT(watch.WrittenAtStart, 0u);
  EXPECT_EQ(watch.WrittenAtEnd, watch.WrittenAtStart);
  EXPECT_TRUE(AllWritten(*dest));
}

// A window must lie inside its cover.
TEST(ResamplerWindowTest, AWindowOutsideTheCoverFillsNothing) {
  BitmapPtr source = MakePicture(8, 8, [](int32_t, int32_t, int) { return 50; });
  const struct {
    int32_t left, top;
  } cases[] = {{-1, 0}, {0, -1}, {3, 0}, {0, 5}};
  for (const auto& c : cases) {
    BitmapPtr window = BlankPicture(4, 3);
    ResampleOptions options;
    options.CoverWidth = 6;
    options.CoverHeight = 7;
    options.WindowLeft = c.left;
    options.WindowTop = c.top;
    EXPECT_FALSE(Resample(*source, *window, Lanczos3Kernel, 3.0f, SafePoint{}, options)) << c.left << "," << c.top;
    EXPECT_FALSE(AnyWritten(*window));
  }
}

}  // namespace
