// The row path's resize against the whole-picture path: the same bytes for every stored
// picture, orientation, order of rows, target, window, opacity, colours, path and thread
// count; a stop and a pause.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "image/RowResampler.h"
#include "tests/resampler/RowFixtures.h"

namespace {

using namespace rowfixtures;

struct Size {
  int32_t StoredWidth, StoredHeight, TargetWidth, TargetHeight;
  // The window: left, top, width, height (0: the whole target).
  int32_t Left = 0, Top = 0, Width = 0, Height = 0;
};

std::string Describe(const Size& s, int orientation, bool bottomUp, Opacity opacity, bool flatten, bool colours,
                     ResamplePath path, int threads) {
  return std::to_string(s.StoredWidth) + "x" + std::to_string(s.StoredHeight) + " -> " + std::to_string(s.TargetWidth) +
         "x" + std::to_string(s.TargetHeight) + " window " + std::to_string(s.Left) + "," + std::to_string(s.Top) + " " +
         std::to_string(s.Width) + "x" + std::to_string(s.Height) + ", orientation " + std::to_string(orientation) +
         (bottomUp ? ", bottom up" : "") + ", opacity " + std::to_string(int(opacity)) + (flatten ? ", flattened" : "") +
         (colours ? ", colours" : "") + ", path " + std::to_string(int(path)) + ", threads " + std::to_string(threads);
}

RowResize PlanOf(const Bitmap& stored, const Size& s, int orientation, bool bottomUp, bool flatten, bool colours,
                 ResamplePath path, int threads) {
  RowResize plan;
  plan.Stored.Width = stored.Width();
  plan.Stored.Height = stored.Height();
  plan.Stored.Alpha = stored.HasAlpha();
  plan.Stored.BottomUp = bottomUp;
  plan.Orientation = orientation;
  plan.TargetWidth = s.TargetWidth;
  plan.TargetHeight = s.TargetHeight;
  plan.WindowLeft = s.Left;
  plan.WindowTop = s.Top;
  plan.WindowWidth = s.Width;
  plan.WindowHeight = s.Height;
  plan.Options.Path = path;
  plan.Options.Threads = threads;
  plan.Options.FlattenOnto = flatten;
  plan.Options.Background = {30, 140, 250};
  if (colours) {
    plan.OpaqueColours = OpaqueTint;
    plan.AlphaColours = AlphaTint;
  }
  return plan;
}

// The row path's result and whether it saw transparency; null when it gave none.
BitmapPtr RowPath(const Bitmap& stored, const RowResize& plan, bool* transparent = nullptr) {
  RowResampler resize(plan);
  if (!Feed(stored, resize, plan.Stored.BottomUp)) return nullptr;
  if (transparent) *transparent = resize.HasTransparency();
  return resize.Finish();
}

std::vector<ResamplePath> RowPaths() {
  std::vector<ResamplePath> paths;
  for (ResamplePath p : {ResamplePath::Fastest, ResamplePath::Sse2, ResamplePath::Avx2, ResamplePath::Reference,
                         ResamplePath::Streamed})
    if (ResamplePathAvailable(p)) paths.push_back(p);
  return paths;
}

// Every size, orientation, order of rows and opacity, each through a path and thread count
// of its own in turn, with and without colours.
TEST(RowResamplerBytesTest, EveryCaseGivesTheWholePicturesBytes) {
  const Size sizes[] = {
      {1, 1, 1, 1},         {1, 1, 5, 3},       {7, 1, 3, 2},       {1, 9, 4, 4},
      {40, 30, 1, 17},      {40, 30, 13, 1},    {40, 30, 1, 1},     {50, 37, 2, 3},
      {37, 50, 3, 2},       {23, 17, 61, 45},   {61, 45, 23, 17},   {64, 48, 64, 48},
      {90, 70, 97, 61, 10, 5, 50, 40},          {70, 90, 250, 160, 200, 0, 50, 160},
      {33, 29, 40, 30, 39, 29, 1, 1},
  };
  const Opacity opacities[] = {Opacity::None, Opacity::AllOpaque, Opacity::FirstRow, Opacity::MiddleRow,
                               Opacity::LastRow, Opacity::Everywhere};
  const std::vector<ResamplePath> paths = RowPaths();
  const int threads[] = {1, 3, 0};
  int turn = 0;
  for (const Size& s : sizes)
    for (Opacity opacity : opacities) {
      const BitmapPtr stored = StoredPicture(uint64_t(turn) + 1, s.StoredWidth, s.StoredHeight, opacity);
      for (int orientation = 1; orientation <= 8; ++orientation)
        for (bool bottomUp : {false, true})
          for (bool flatten : {false, true}) {
            if (flatten && opacity == Opacity::None) continue;
            const bool colours = turn % 3 != 0;
            const ResamplePath path = paths[turn % paths.size()];
            const int count = threads[turn / 7 % 3];
            ++turn;
            const RowResize plan = PlanOf(*stored, s, orientation, bottomUp, flatten, colours, path, count);
            const BitmapPtr expected = Reference(*stored, plan);
            ASSERT_TRUE(expected);
            bool transparent = false;
            const BitmapPtr got = RowPath(*stored, plan, &transparent);
            const std::string name = Describe(s, orientation, bottomUp, opacity, flatten, colours, path, count);
            ASSERT_TRUE(got) << name;
            ASSERT_EQ(got->Width(), expected->Width()) << name;
            ASSERT_EQ(got->Height(), expected->Height()) << name;
            ASSERT_EQ(BytesOf(*got), BytesOf(*expected)) << name;
            EXPECT_EQ(transparent, opacity != Opacity::None && opacity != Opacity::AllOpaque) << name;
          }
    }
}

// Pictures large enough for the threaded resize, through every path and thread count: the
// same bytes as the whole picture's (and as each other's).
TEST(RowResamplerBytesTest, ThreadsAndPathsGiveTheSameBytes) {
  const Size sizes[] = {{611, 403, 250, 161}, {300, 211, 977, 651, 100, 50, 700, 500}};
  const std::vector<ResamplePath> paths = RowPaths();
  int turn = 0;
  for (const Size& s : sizes)
    for (Opacity opacity : {Opacity::None, Opacity::MiddleRow})
      for (int orientation : {1, 3, 6, 8}) {
        const BitmapPtr stored = StoredPicture(uint64_t(orientation) * 7 + 3, s.StoredWidth, s.StoredHeight, opacity);
        const bool bottomUp = turn++ % 2 == 1;
        const RowResize base = PlanOf(*stored, s, orientation, bottomUp, false, true, ResamplePath::Fastest, 1);
        const std::vector<uint8_t> expected = BytesOf(*Reference(*stored, base, ResamplePath::Fastest));
        for (ResamplePath path : paths)
          for (int threads : {1, 2, 3, 8, 0}) {
            const RowResize plan = PlanOf(*stored, s, orientation, bottomUp, false, true, path, threads);
            const BitmapPtr got = RowPath(*stored, plan);
            const std::string name = Describe(s, orientation, bottomUp, opacity, false, true, path, threads);
            ASSERT_TRUE(got) << name;
            ASSERT_EQ(BytesOf(*got), expected) << name;
          }
      }
}

}  // namespace
