// What turning a 4000 x 3000 photo upright costs, as a share of its conversion: a 24-bit
// BMP of that size is loaded, turned, reduced to 1600 x 1200 (1200 x 1600 when turned a
// quarter) and written, and each step is timed; the median of several runs is printed.
//   pictrim_orientation_bench [RUNS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "convert/Pipeline.h"
#include "image/Orientation.h"
#include "image/Resampler.h"

namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const std::string source = "orientation-bench-source.bmp", output = "orientation-bench-output.bmp";
  {
    BitmapPtr photo = Bitmap::Create(4000, 3000);
    photo->SetEncoding(PixelEncoding::Rgb24);
    for (int32_t y = 0; y < 3000; ++y)
      for (int32_t x = 0; x < 3 * 4000; ++x) photo->Row(y)[x] = uint8_t((x / 3 + y) * 255 / 7000 + (x * y % 7));
    if (!photo->SaveBmp(source)) return 1;
  }
  ProcessState state;
  state.ZoomMode = true;
  state.Zoom = 0.4;
  std::printf("orientation  load ms  turn ms  resample ms  write ms  turn share\n");
  for (int orientation : {1, 2, 3, 6, 8}) {
    std::vector<double> load, turn, resample, write;
    for (int r = 0; r < runs; ++r) {
      const auto t0 = Clock::now();
      SourcePicture loaded = LoadSourcePicture(source, state);
      if (!loaded.Picture) return 1;
      const auto t1 = Clock::now();
      if (!TurnUpright(loaded.Picture, orientation)) return 1;
      const auto t2 = Clock::now();
      BitmapPtr target = Bitmap::Create(loaded.Picture->Width() * 2 / 5, loaded.Picture->Height() * 2 / 5);
      if (!Resample(*loaded.Picture, *target, Lanczos3Kernel, 3.0f)) return 1;
      const auto t3 = Clock::now();
      if (!target->SaveBmp(output)) return 1;
      const auto t4 = Clock::now();
      load.push_back(Milliseconds(t0, t1));
      turn.push_back(Milliseconds(t1, t2));
      resample.push_back(Milliseconds(t2, t3));
      write.push_back(Milliseconds(t3, t4));
    }
    const double total = Median(load) + Median(turn) + Median(resample) + Median(write);
    std::printf("%11d  %7.1f  %7.1f  %11.1f  %8.1f  %9.1f%%\n", orientation, Median(load), Median(turn),
                Median(resample), Median(write), 100.0 * Median(turn) / total);
  }
  std::remove(source.c_str());
  std::remove(output.c_str());
  return 0;
}
