// The row path's resize beside the whole-picture path it replaces, on pictures in memory:
//   pictrim_row_resample_bench [RUNS] [NS_PER_PIXEL]
// Whole: the rows put together in a picture as a decoder gives them, turned upright, then
// Resample. Rows: each row handed to a RowResampler as it comes. Each is timed from the
// first row to the result (the best of RUNS), and its heap peak counted in a process of its
// own (every block, the result included, the source picture not; a fresh process, since
// the row memory keeps the blocks of one picture for the next). Both run unpaced (rows
// copied as fast as memory goes) and paced like a decoder that works NS_PER_PIXEL
// nanoseconds a pixel on the committing thread (4 by default, about libjpeg-turbo's pace
// on one core), where the row path's threads work beside it. Ratios below 1: the row path
// is faster or smaller.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/resample/SyntheticPicture.h"
#include "image/Orientation.h"
#include "image/Resampler.h"
#include "image/RowResampler.h"
#include "image/RowSink.h"
#include "tests/HeapCount.h"

namespace {

using Clock = std::chrono::steady_clock;


// A decoder's work on one row: busy for `pixels` pixels' worth of time.
void Pace(double pixels, double nsPerPixel) {
  const auto due = Clock::now() + std::chrono::nanoseconds(static_cast<int64_t>(pixels * nsPerPixel));
  while (Clock::now() < due) {
  }
}

struct Measure {
  double Ms = 0;
  long long Peak = 0;
};

// The rows into a sink at the decoder's pace.
bool Feed(const Bitmap& picture, RowSink& sink, double nsPerPixel) {
  RowForm form;
  form.Width = picture.Width();
  form.Height = picture.Height();
  if (!sink.Begin(form)) return false;
  for (int32_t y = 0; y < form.Height; ++y) {
    if (nsPerPixel > 0) Pace(form.Width, nsPerPixel);
    std::memcpy(sink.ColourRow(), picture.Row(y), 3 * size_t(form.Width));
    if (!sink.Commit()) return false;
  }
  return true;
}

// The whole picture of the rows, as codecs/BitmapRowSink makes it.
class WholeSink final : public RowSink {
 public:
  bool Begin(const RowForm& form) override {
    Picture = Bitmap::Create(form.Width, form.Height);
    Picture->SetEncoding(PixelEncoding::Rgb24);
    return Picture->Encoding() == PixelEncoding::Rgb24;
  }
  uint8_t* ColourRow() override { return Picture->Row(Next); }
  uint8_t* OpacityRow() override { return nullptr; }
  bool Commit() override { return ++Next > 0; }
  bool KeepGoing() override { return true; }
  BitmapPtr Picture;
  int32_t Next = 0;
};

RowResize PlanOf(const Bitmap& source, int orientation, int32_t width, int32_t height, int threads) {
  RowResize plan;
  plan.Stored.Width = source.Width();
  plan.Stored.Height = source.Height();
  plan.Orientation = orientation;
  plan.TargetWidth = width;
  plan.TargetHeight = height;
  plan.Options.Threads = threads;
  return plan;
}

Measure Whole(const Bitmap& source, const RowResize& plan, double nsPerPixel, uint32_t& check) {
  const HeapPeak heap;
  const auto start = Clock::now();
  BitmapPtr result;
  {
    WholeSink sink;
    Feed(source, sink, nsPerPixel);
    TurnUpright(sink.Picture, plan.Orientation);
    result = Bitmap::Create(plan.TargetWidth, plan.TargetHeight);
    ResampleOptions options = plan.Options;
    Resample(*sink.Picture, *result, Lanczos3Kernel, 3.0f, SafePoint{}, options);
  }
  Measure m{std::chrono::duration<double, std::milli>(Clock::now() - start).count(), heap.Bytes()};
  check = result->Row(result->Height() / 2)[result->Width()];
  return m;
}

Measure Rows(const Bitmap& source, const RowResize& plan, double nsPerPixel, uint32_t& check) {
  const HeapPeak heap;
  const auto start = Clock::now();
  BitmapPtr result;
  {
    RowResampler resize(plan);
    Feed(source, resize, nsPerPixel);
    result = resize.Finish();
  }
  Measure m{std::chrono::duration<double, std::milli>(Clock::now() - start).count(), heap.Bytes()};
  check = result ? result->Row(result->Height() / 2)[result->Width()] : 0;
  return m;
}


struct Case {
  int32_t Width, Height;
  int Orientation;
  int32_t TargetWidth, TargetHeight;
};

// One resize in this process: its heap peak in bytes, printed.
int Once(char** argv) {
  const Case c{std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]), std::atoi(argv[7])};
  const BitmapPtr source = SyntheticPicture(c.Width, c.Height);
  const RowResize plan = PlanOf(*source, c.Orientation, c.TargetWidth, c.TargetHeight, std::atoi(argv[8]));
  uint32_t check = 0;
  const Measure m = std::strcmp(argv[2], "whole") == 0 ? Whole(*source, plan, 0, check) : Rows(*source, plan, 0, check);
  std::printf("%lld\n", m.Peak);
  return 0;
}

// The heap peak of one resize in a process of its own.
long long PeakInChild(const char* self, const char* kind, const Case& c, int threads) {
  const std::string command = std::string(self) + " --once " + kind + " " + std::to_string(c.Width) + " " +
                              std::to_string(c.Height) + " " + std::to_string(c.Orientation) + " " +
                              std::to_string(c.TargetWidth) + " " + std::to_string(c.TargetHeight) + " " +
                              std::to_string(threads);
  FILE* child = popen(command.c_str(), "r");
  long long peak = -1;
  if (child) {
    if (std::fscanf(child, "%lld", &peak) != 1) peak = -1;
    pclose(child);
  }
  return peak;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 8 && std::strcmp(argv[1], "--once") == 0) return Once(argv);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const double pace = argc > 2 ? std::atof(argv[2]) : 4.0;
  const Case cases[] = {{4000, 3000, 1, 1600, 1200}, {4000, 3000, 6, 1200, 1600},
                        {12000, 8500, 1, 1600, 1200}, {12000, 8500, 6, 1200, 1600}};
  std::printf("%-26s %7s %6s %9s %9s %8s %9s %9s %8s %9s\n", "picture", "threads", "paced", "whole ms", "rows ms",
              "rows/wh", "whole MB", "rows MB", "rows/wh", "count MB");
  for (const Case& c : cases) {
    const BitmapPtr source = SyntheticPicture(c.Width, c.Height);
    for (int threads : {1, 0}) {
      const RowResize plan = PlanOf(*source, c.Orientation, c.TargetWidth, c.TargetHeight, threads);
      const long long wholePeak = PeakInChild(argv[0], "whole", c, threads);
      const long long rowsPeak = PeakInChild(argv[0], "rows", c, threads);
      for (double ns : {0.0, pace}) {
        double whole = 1e30, rows = 1e30;
        uint32_t wholeCheck = 0, rowsCheck = 0;
        for (int r = 0; r < runs; ++r) {
          whole = std::min(whole, Whole(*source, plan, ns, wholeCheck).Ms);
          rows = std::min(rows, Rows(*source, plan, ns, rowsCheck).Ms);
        }
        if (wholeCheck != rowsCheck) std::printf("(results differ)\n");
        const std::string name = std::to_string(c.Width) + "x" + std::to_string(c.Height) + " o" +
                                 std::to_string(c.Orientation) + " -> " + std::to_string(c.TargetWidth) + "x" +
                                 std::to_string(c.TargetHeight);
        std::printf("%-26s %7s %6.1f %9.1f %9.1f %8.2f %9.1f %9.1f %8.2f %9.1f\n", name.c_str(), threads == 1 ? "1" : "all",
                    ns, whole, rows, rows / whole, wholePeak / 1048576.0, rowsPeak / 1048576.0,
                    double(rowsPeak) / double(wholePeak), RowResampler::PeakBytes(plan) / 1048576.0);
      }
    }
  }
  return 0;
}
