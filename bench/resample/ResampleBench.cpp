// Speed of Resample on large pictures (Google Benchmark), and one resample for memory
// measurement:
//   pictrim_resample_bench [--source=FILE.ppm] [benchmark flags]
//   pictrim_resample_bench --once SW SH DW DH [THREADS]
// Without --source the source is a fixed pseudo-random picture; FILE.ppm (binary P6,
// maxval 255) lets a comparison use the same picture as other programs.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "bench/resample/SyntheticPicture.h"
#include "image/Resampler.h"

namespace {

std::string SourceFile;


// A binary PPM in Rgb24 rows, or none when the file is not one.
BitmapPtr ReadPpm(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return nullptr;
  int width = 0, height = 0, maxval = 0;
  BitmapPtr b;
  if (std::fscanf(f, "P6 %d %d %d", &width, &height, &maxval) == 3 && maxval == 255 &&
      width > 0 && height > 0 && std::fgetc(f) != EOF) {
    b = Bitmap::Create(width, height);
    b->SetEncoding(PixelEncoding::Rgb24);
    for (int32_t y = 0; y < height && b; ++y) {
      uint8_t* row = b->Row(y);
      if (std::fread(row, 3, size_t(width), f) != size_t(width)) b.reset();
      for (int32_t x = 0; b && x < width; ++x) std::swap(row[3 * x], row[3 * x + 2]);
    }
  }
  std::fclose(f);
  return b;
}

Bitmap& SourceOf(int32_t width, int32_t height) {
  static std::map<std::pair<int32_t, int32_t>, BitmapPtr> cache;
  BitmapPtr& b = cache[{width, height}];
  if (!b && !SourceFile.empty()) {
    b = ReadPpm(SourceFile);
    if (!b || b->Width() != width || b->Height() != height) {
      std::fprintf(stderr, "%s: not a %dx%d binary PPM\n", SourceFile.c_str(), width, height);
      std::exit(2);
    }
  }
  if (!b) b = SyntheticPicture(width, height);
  return *b;
}

// Arguments: source width, height, destination width, height, threads (0: all), path.
void BM_Resample(benchmark::State& state) {
  Bitmap& source = SourceOf(int32_t(state.range(0)), int32_t(state.range(1)));
  ResampleOptions options;
  options.Threads = int(state.range(4));
  options.Path = ResamplePath(state.range(5));
  if (!ResamplePathAvailable(options.Path)) {
    state.SkipWithError("path not available on this processor");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    BitmapPtr dest = Bitmap::Create(int32_t(state.range(2)), int32_t(state.range(3)));
    state.ResumeTiming();
    Resample(source, *dest, Lanczos3Kernel, 3.0f, SafePoint{}, options);
    benchmark::DoNotOptimize(dest->Row(0));
    state.PauseTiming();
    dest.reset();
    state.ResumeTiming();
  }
}

void Register() {
  const int64_t sizes[][4] = {{4000, 3000, 1600, 1200}, {4000, 3000, 6000, 4500}};
  const int64_t paths[] = {int64_t(ResamplePath::Fastest), int64_t(ResamplePath::Sse2),
                           int64_t(ResamplePath::Reference)};
  for (int64_t path : paths)
    for (const auto& s : sizes)
      for (int64_t threads : {1, 0}) {
        if (path == int64_t(ResamplePath::Reference) && threads == 0) continue;
        benchmark::RegisterBenchmark("Resample", BM_Resample)
            ->Args({s[0], s[1], s[2], s[3], threads, path})
            ->ArgNames({"sw", "sh", "dw", "dh", "threads", "path"})
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(1.0);
      }
}

int Once(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: %s --once SW SH DW DH [THREADS]\n", argv[0]);
    return 2;
  }
  BitmapPtr source = SyntheticPicture(std::atoi(argv[2]), std::atoi(argv[3]));
  BitmapPtr dest = Bitmap::Create(std::atoi(argv[4]), std::atoi(argv[5]));
  ResampleOptions options;
  options.Threads = argc > 6 ? std::atoi(argv[6]) : 0;
  Resample(*source, *dest, Lanczos3Kernel, 3.0f, SafePoint{}, options);
  uint32_t sum = 0;
  for (int32_t y = 0; y < dest->Height(); ++y) sum += dest->Row(y)[0];
  std::printf("resampled %dx%d -> %dx%d (check %u)\n", source->Width(), source->Height(),
              dest->Width(), dest->Height(), sum);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--once") == 0) return Once(argc, argv);
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--source=", 9) == 0)
      SourceFile = argv[i] + 9;
    else
      argv[kept++] = argv[i];
  }
  argc = kept;
  Register();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
