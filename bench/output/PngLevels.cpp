// The zlib level of PNG outputs, chosen from this: each picture resized as a batch resizes
// it, then written at every level; time and size per level, next to level 6.
//   pictrim_png_levels WIDTH HEIGHT FILE...
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "codecs/PictureLoader.h"
#include "codecs/PngEncoder.h"
#include "image/Resampler.h"
#include "platform/Files.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: pictrim_png_levels WIDTH HEIGHT FILE...\n");
    return 2;
  }
  const int32_t width = std::atoi(argv[1]), height = std::atoi(argv[2]);
  double ms[10] = {}, bytes[10] = {};
  for (int i = 3; i < argc; ++i) {
    BitmapPtr source = LoadPicture(argv[i]);
    if (!source) {
      std::fprintf(stderr, "cannot load %s\n", argv[i]);
      return 1;
    }
    BitmapPtr target = Bitmap::Create(width, height);
    if (!Resample(*source, *target, Lanczos3Kernel, 3.0f)) return 1;
    for (int level = 1; level <= 9; ++level) {
      platform::OutputFile file;
      if (!file.Create("png-levels-output.png")) return 1;
      const auto start = std::chrono::steady_clock::now();
      if (!WritePng(*target, PictureMetadata{}, file, level)) return 1;
      ms[level] += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      bytes[level] += static_cast<double>(file.Position());
    }
  }
  const int files = argc - 3;
  std::printf("level  ms/file  KB/file  time/level6  size/level6\n");
  for (int level = 1; level <= 9; ++level)
    std::printf("%5d %8.1f %8.1f %12.2f %12.3f\n", level, ms[level] / files, bytes[level] / files / 1024,
                ms[level] / ms[6], bytes[level] / bytes[6]);
  std::remove("png-levels-output.png");
  return 0;
}
