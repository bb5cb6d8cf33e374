// What the row path's resize holds: every heap block counted (tests/HeapCount.cpp), its
// peak within RowResampler::PeakBytes and not far below it, and the same whatever the
// number of rows that pass through.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "image/RowResampler.h"
#include "tests/HeapCount.h"
#include "tests/resampler/RowFixtures.h"

namespace {

using namespace rowfixtures;

struct MemoryCase {
  int32_t Width, Height, TargetWidth, TargetHeight;
  int Orientation;
  Opacity Alpha;
  bool Flatten;
  int Threads;
  int32_t WindowTop = 0, WindowHeight = 0;
  // The streamed path: the picture held whole and resized at the end.
  bool Whole = false;
};

RowResize PlanOf(const MemoryCase& c) {
  RowResize plan;
  plan.Stored.Width = c.Width;
  plan.Stored.Height = c.Height;
  plan.Stored.Alpha = c.Alpha != Opacity::None;
  plan.Orientation = c.Orientation;
  plan.TargetWidth = c.TargetWidth;
  plan.TargetHeight = c.TargetHeight;
  plan.WindowTop = c.WindowTop;
  plan.WindowHeight = c.WindowHeight;
  plan.Options.Threads = c.Threads;
  plan.Options.FlattenOnto = c.Flatten;
  if (c.Whole) plan.Options.Path = ResamplePath::Streamed;
  plan.OpaqueColours = OpaqueTint;
  plan.AlphaColours = AlphaTint;
  return plan;
}

std::string Describe(const MemoryCase& c) {
  return std::to_string(c.Width) + "x" + std::to_string(c.Height) + " -> " + std::to_string(c.TargetWidth) + "x" +
         std::to_string(c.TargetHeight) + ", orientation " + std::to_string(c.Orientation) + ", opacity " +
         std::to_string(int(c.Alpha)) + (c.Flatten ? ", flattened" : "") + ", " + std::to_string(c.Threads) + " threads" +
         (c.Whole ? ", held whole" : "");
}

// The peak of one resize, from its making to its result (held), which must match the
// whole-picture path's bytes.
long long PeakOf(const MemoryCase& c, const Bitmap& stored) {
  const RowResize plan = PlanOf(c);
  BitmapPtr result;
  long long peak = 0;
  {
    const HeapPeak heap;
    {
      RowResampler resize(plan);
      EXPECT_TRUE(Feed(stored, resize, false));
      result = resize.Finish();
    }
    peak = heap.Bytes();
  }
  EXPECT_TRUE(result) << Describe(c);
  if (result) {
    EXPECT_EQ(BytesOf(*result), BytesOf(*Reference(stored, plan, ResamplePath::Fastest))) << Describe(c);
  }
  return peak;
}

// Within the count, and the count not far above: an eighth and 256 KB (for a picture held
// whole, whose resize at the end is counted by bounds, twice the peak and a megabyte).
// Results stay below
// the megabyte from which the row memory keeps freed blocks for the next picture (which the
// heap would not see again).
TEST(RowResamplerMemoryTest, PeakIsWithinItsCount) {
  const MemoryCase cases[] = {
      {3000, 2000, 300, 200, 1, Opacity::None, false, 1},
      {3000, 2000, 300, 200, 1, Opacity::None, false, 4},
      {3000, 2000, 300, 200, 3, Opacity::AllOpaque, false, 4},
      {3000, 2000, 300, 200, 1, Opacity::MiddleRow, false, 4},
      {3000, 2000, 300, 200, 2, Opacity::FirstRow, true, 1},
      {3000, 2000, 200, 300, 6, Opacity::None, false, 1},
      {3000, 2000, 200, 300, 6, Opacity::None, false, 4},
      {3000, 2000, 200, 300, 8, Opacity::AllOpaque, false, 4},
      {3000, 2000, 200, 300, 5, Opacity::LastRow, true, 4},
      {300, 200, 600, 400, 1, Opacity::None, false, 4},
      {200, 300, 400, 600, 7, Opacity::Everywhere, false, 4},
      {3000, 2000, 1, 200, 6, Opacity::None, false, 4},
      {300, 200, 120, 80, 1, Opacity::None, false, 1, 0, 0, true},
      {300, 200, 80, 120, 6, Opacity::MiddleRow, false, 4, 0, 0, true},
  };
  for (const MemoryCase& c : cases) {
    const BitmapPtr stored = StoredPicture(7, c.Width, c.Height, c.Alpha);
    const long long peak = PeakOf(c, *stored);
    const long long counted = static_cast<long long>(RowResampler::PeakBytes(PlanOf(c)));
    std::printf("%s: peak %.2f MB, counted %.2f MB\n", Describe(c).c_str(), peak / 1048576.0, counted / 1048576.0);
    EXPECT_LE(peak, counted) << Describe(c);
    const long long above = c.Whole ? peak + (1 << 20) : peak / 8 + (256 << 10);
    EXPECT_LE(counted, peak + above) << Describe(c) << ": counted far above the peak";
  }
}

// Rows that go through the resize are not kept: 20 000 rows hold what 1 000 rows do. The
// taller picture is resized to twenty times the height with the same window, so both
// work on the same taps.
TEST(RowResamplerMemoryTest, MoreRowsHoldNoMore) {
  for (int orientation : {1, 3})
    for (int threads : {1, 4}) {
      const MemoryCase shortCase{1000, 1000, 200, 100, orientation, Opacity::None, false, threads};
      const MemoryCase tallCase{1000, 20000, 200, 2000, orientation, Opacity::None, false, threads, 1000, 100};
      const BitmapPtr shortPicture = StoredPicture(8, 1000, 1000, Opacity::None);
      const BitmapPtr tallPicture = StoredPicture(9, 1000, 20000, Opacity::None);
      const long long shortPeak = PeakOf(shortCase, *shortPicture);
      const long long tallPeak = PeakOf(tallCase, *tallPicture);
      std::printf("orientation %d, %d threads: 1000 rows %.2f MB, 20000 rows %.2f MB\n", orientation, threads,
                  shortPeak / 1048576.0, tallPeak / 1048576.0);
      // The ring: the taps' rows (31) and at most three batches of 256 rows, 600 bytes each.
      EXPECT_LE(tallPeak, shortPeak + (31 + 3 * 256) * 600) << orientation << ", " << threads << " threads";
    }
}

}  // namespace
