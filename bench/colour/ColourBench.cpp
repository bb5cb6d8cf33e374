// What converting a tagged photo's colours costs: making the transform of a profile, and
// converting a 1600 x 1200 picture with it on one thread and on the shared threads, next to
// resampling a 4000 x 3000 picture to that size (the conversion's share of a photo's work).
//   pictrim_colour_bench PROFILE.icc [RUNS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "colour/SrgbConversion.h"
#include "image/Resampler.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point since) { return std::chrono::duration<double, std::milli>(Clock::now() - since).count(); }

BitmapPtr Picture(int32_t width, int32_t height) {
  BitmapPtr b = Bitmap::Create(width, height);
  b->SetEncoding(PixelEncoding::Rgb24);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < 3 * width; ++x) b->Row(y)[x] = uint8_t(x * 7 + y * 3);
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: pictrim_colour_bench PROFILE.icc [RUNS]\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<uint8_t> profile((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  // Each run a profile not seen before (its last byte changed), so the transform is made.
  double make = 1e9;
  ProfileConversion conversion;
  for (int i = 0; i < runs; ++i) {
    std::vector<uint8_t> fresh(profile);
    fresh.push_back(uint8_t(i));
    const auto start = Clock::now();
    conversion = ConversionToSrgb(fresh, PictureColours::Rgb);
    make = std::min(make, Ms(start));
  }
  if (!conversion.Conversion) {
    std::fprintf(stderr, "the profile makes no conversion\n");
    return 1;
  }
  BitmapPtr output = Picture(1600, 1200);
  double convert = 1e9;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    conversion.Conversion->ConvertPicture(*output);
    convert = std::min(convert, Ms(start));
  }
  // A picture small enough for one thread, as many times as make 1600 x 1200.
  BitmapPtr band = Picture(1600, 100);
  double alone = 1e9;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    for (int k = 0; k < 12; ++k) conversion.Conversion->ConvertPicture(*band);
    alone = std::min(alone, Ms(start));
  }
  BitmapPtr source = Picture(4000, 3000);
  double resample = 1e9;
  for (int i = 0; i < runs; ++i) {
    BitmapPtr target = Bitmap::Create(1600, 1200);
    const auto start = Clock::now();
    Resample(*source, *target, Lanczos3Kernel, 3.0f, SafePoint{});
    resample = std::min(resample, Ms(start));
  }
  std::printf("transform made: %.2f ms\nconverting 1600x1200: %.2f ms (on one thread %.2f ms)\n"
              "resampling 4000x3000 to it: %.2f ms (conversion / resample %.2f)\n",
              make, convert, alone, resample, convert / resample);
  return 0;
}
