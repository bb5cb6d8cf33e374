// The row path's resize against the whole-picture path: the same bytes for every stored
// picture, orientation, order of rows, target, window, opacity, colours, path and thread
// count; a stop and a pause.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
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
        for (bool bottomUp : {false, true}) {
          // Pictures with opacity flattened or not in turn.
          const bool flatten = opacity != Opacity::None && (orientation + bottomUp + turn) % 2 == 1;
          {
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
}

// Pictures with work enough for the threaded resize (a large reduction, an enlargement),
// each case through two of the paths and thread counts in turn, so that every pair comes:
// the whole picture's bytes.
TEST(RowResamplerBytesTest, ThreadsAndPathsGiveTheSameBytes) {
  const Size sizes[] = {{900, 600, 90, 60}, {400, 300, 1200, 900, 300, 200, 500, 400}};
  std::vector<std::pair<ResamplePath, int>> pairs;
  for (ResamplePath path : RowPaths())
    for (int threads : {2, 3, 8, 0}) pairs.push_back({path, threads});
  size_t turn = 0;
  for (const Size& s : sizes)
    for (Opacity opacity : {Opacity::None, Opacity::MiddleRow})
      for (int orientation : {1, 3, 6, 8}) {
        const BitmapPtr stored = StoredPicture(uint64_t(orientation) * 7 + 3, s.StoredWidth, s.StoredHeight, opacity);
        const bool bottomUp = turn % 3 == 1;
        const RowResize base = PlanOf(*stored, s, orientation, bottomUp, false, true, ResamplePath::Fastest, 1);
        const std::vector<uint8_t> expected = BytesOf(*Reference(*stored, base, ResamplePath::Fastest));
        for (int run = 0; run < 2; ++run, ++turn) {
          const auto [path, threads] = pairs[turn % pairs.size()];
          const RowResize plan = PlanOf(*stored, s, orientation, bottomUp, false, true, path, threads);
          const BitmapPtr got = RowPath(*stored, plan);
          const std::string name = Describe(s, orientation, bottomUp, opacity, false, true, path, threads);
          ASSERT_TRUE(got) << name;
          ASSERT_EQ(BytesOf(*got), expected) << name;
        }
      }
  EXPECT_GE(turn, pairs.size());
}

// What a resize counts is what the 32-bit program can give it: a 40000 x 25000 photo fitted
// into 1600 x 1200, upright or turned, on 16 threads, leaves most of 160 MB to its decoder;
// a turned one with opacity (both resizes while it may prove opaque) stays below 128 MB.
TEST(RowResamplerBytesTest, AHugePhotoCountsLittle) {
  const struct {
    int orientation;
    bool alpha;
    uint64_t most;
  } cases[] = {{1, false, 32}, {6, false, 64}, {3, true, 64}, {8, true, 128}};
  for (const auto& c : cases) {
    RowResize plan;
    plan.Stored.Width = 40000;
    plan.Stored.Height = 25000;
    plan.Stored.Alpha = c.alpha;
    plan.Orientation = c.orientation;
    plan.TargetWidth = c.orientation >= 5 ? 750 : 1600;
    plan.TargetHeight = c.orientation >= 5 ? 1200 : 1000;
    plan.Options.Threads = 16;
    EXPECT_LE(RowResampler::PeakBytes(plan), c.most << 20) << c.orientation << (c.alpha ? ", with opacity" : "");
  }
}

// ---------------------------------------------------------------------------------------
// Stops, pauses and missing rows

// Answers Control: stops at row StopAt, holds the committing thread at row PauseAt.
struct Controller {
  int Rows = 0;
  int StopAt = -1;
  int PauseAt = -1;
  std::function<void()> Pause;
  static bool Go(void* context) {
    Controller& c = *static_cast<Controller*>(context);
    const int row = c.Rows++;
    if (row == c.PauseAt) c.Pause();
    return row != c.StopAt;
  }
};

// Colours that count their calls and take a while when asked: a probe of the work that runs
// beside the committing thread.
std::atomic<int> ColourCalls{0};
std::atomic<bool> SlowColour{false};
void ProbeColours(uint8_t* bgr, int32_t count) {
  if (SlowColour.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  OpaqueTint(bgr, count);
  ColourCalls.fetch_add(1);
}

// Large enough to be resized on several threads, in batches of 256 rows.
RowResize LargePlan(int orientation, int threads) {
  RowResize plan;
  plan.Stored.Width = 1000;
  plan.Stored.Height = 800;
  plan.Orientation = orientation;
  plan.TargetWidth = 500;
  plan.TargetHeight = 400;
  plan.Options.Threads = threads;
  plan.OpaqueColours = ProbeColours;
  return plan;
}

TEST(RowResamplerControlTest, AStopEndsTheResizeAtOnceAndFinishGivesNothing) {
  const BitmapPtr stored = StoredPicture(3, 1000, 800, Opacity::None);
  for (int orientation : {1, 6})
    for (int threads : {1, 4})
      for (int stopAt : {0, 300, 799}) {
        Controller controller;
        controller.StopAt = stopAt;
        RowResize plan = LargePlan(orientation, threads);
        plan.Control = {&Controller::Go, &controller};
        SlowColour = false;
        RowResampler resize(plan);
        RowForm form = plan.Stored;
        ASSERT_TRUE(resize.Begin(form));
        bool stopped = false;
        for (int32_t y = 0; y < 800 && !stopped; ++y) {
          std::memcpy(resize.ColourRow(), stored->Row(y), 3000);
          const auto before = std::chrono::steady_clock::now();
          stopped = !resize.Commit();
          if (stopped) {
            EXPECT_EQ(y, stopAt) << orientation << ", " << threads << " threads";
            EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1));
          }
        }
        EXPECT_TRUE(stopped);
        EXPECT_FALSE(resize.Commit());
        EXPECT_FALSE(resize.Finish()) << orientation << ", " << threads << " threads, stop at " << stopAt;
      }
}

// While the committing thread waits in a pause, nothing of the resize runs on the helpers;
// it goes on after and gives the same bytes. The pause comes as the second batch's job
// starts, whose colours alone would take more than 150 ms.
TEST(RowResamplerControlTest, APauseHoldsTheWorkBesideTheDecoder) {
  const BitmapPtr stored = StoredPicture(4, 1000, 800, Opacity::None);
  for (int orientation : {1, 6}) {
    Controller controller;
    int duringStart = 0, duringEnd = 0;
    controller.PauseAt = 511;
    controller.Pause = [&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));  // units in flight end
      duringStart = ColourCalls.load();
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      duringEnd = ColourCalls.load();
      SlowColour = false;
    };
    RowResize plan = LargePlan(orientation, 4);
    plan.Control = {&Controller::Go, &controller};
    ColourCalls = 0;
    SlowColour = true;
    const BitmapPtr got = RowPath(*stored, plan);
    ASSERT_TRUE(got);
    EXPECT_GT(duringStart, 0);
    EXPECT_EQ(duringEnd, duringStart) << "orientation " << orientation;
    EXPECT_EQ(ColourCalls.load(), 800);
    EXPECT_EQ(BytesOf(*got), BytesOf(*Reference(*stored, plan))) << "orientation " << orientation;
  }
}

TEST(RowResamplerControlTest, MissingRowsAndOtherFormsGiveNothing) {
  const BitmapPtr stored = StoredPicture(5, 40, 30, Opacity::MiddleRow);
  const Size size{40, 30, 17, 13};
  for (int orientation : {1, 5}) {
    const RowResize plan = PlanOf(*stored, size, orientation, false, false, false, ResamplePath::Fastest, 1);
    {
      RowResampler resize(plan);
      ASSERT_TRUE(resize.Begin(plan.Stored));
      for (int32_t y = 0; y < 29; ++y) ASSERT_TRUE(resize.Commit());
      EXPECT_FALSE(resize.Finish());
    }
    {
      // The result is given once.
      RowResampler resize(plan);
      ASSERT_TRUE(Feed(*stored, resize, false));
      EXPECT_TRUE(resize.Finish());
      EXPECT_FALSE(resize.Finish());
      EXPECT_FALSE(resize.Commit());
    }
    for (int change = 0; change < 4; ++change) {
      RowForm form = plan.Stored;
      if (change == 0) form.Width += 1;
      if (change == 1) form.Height -= 1;
      if (change == 2) form.Alpha = false;
      if (change == 3) form.BottomUp = true;
      RowResampler resize(plan);
      EXPECT_FALSE(resize.Begin(form)) << change;
      EXPECT_FALSE(resize.Commit());
      EXPECT_FALSE(resize.Finish());
    }
  }
}

}  // namespace
