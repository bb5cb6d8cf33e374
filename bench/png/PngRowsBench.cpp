// The row decode's time inflating on the calling thread against inflating on a helper
// thread beside the rows, and what DecodePngRows chooses by itself, in both builds (under
// Wine too, where starting a thread and handing blocks over cost more). Each file is read
// into memory first and decoded into a sink of one row, as the resize takes them; runs are
// interleaved, the median of each reported, with the ratio helper / calling.
//   png_rows_bench [--runs N] FILE...
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/png/BenchRuns.h"
#include "codecs/PictureHeader.h"
#include "codecs/PngDecoder.h"

namespace {

using Clock = std::chrono::steady_clock;

class OneRow final : public RowSink {
 public:
  bool Begin(const RowForm& form) override {
    Row.assign(3 * size_t(form.Width), 0);
    Opacity.assign(size_t(form.Width), 255);
    return true;
  }
  uint8_t* ColourRow() override { return Row.data(); }
  uint8_t* OpacityRow() override { return Opacity.data(); }
  bool Commit() override { return true; }
  bool KeepGoing() override { return true; }

 private:
  std::vector<uint8_t> Row, Opacity;
};

}  // namespace

int main(int argc, char** argv) {
  BenchRuns args;
  if (!ReadBenchRuns(argc, argv, args)) return 2;
  const int runs = args.Runs;
  const std::vector<std::string>& files = args.Files;
  std::printf("%-14s %11s %12s %10s %10s %10s %13s\n", "file", "picture", "scanline MB", "calling ms", "helper ms",
              "auto ms", "helper/calling");
  const PngInflateThread ways[3] = {PngInflateThread::Calling, PngInflateThread::Helper, PngInflateThread::Automatic};
  for (const std::string& path : files) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> png(std::istreambuf_iterator<char>(in), {});
    MemoryStream stream(png);
    PictureHeader header;
    if (!ReadPictureHeader(stream, header) || header.Format != PictureFormat::Png || header.PngInterlaced) {
      std::fprintf(stderr, "%s: not a PNG that gives rows\n", path.c_str());
      return 1;
    }
    std::vector<double> t[3];
    for (int r = 0; r < runs; ++r)
      for (int w = 0; w < 3; ++w) {
        OneRow sink;
        const auto start = Clock::now();
        if (DecodePngRows(stream, sink, false, ways[w]) != PngOk) {
          std::fprintf(stderr, "%s: the decode failed\n", path.c_str());
          return 1;
        }
        t[w].push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      }
    const double calling = Median(t[0]), helper = Median(t[1]), automatic = Median(t[2]);
    const int bits = (header.PngColourType == 2 ? 3 : header.PngColourType == 4 ? 2 : header.PngColourType == 6 ? 4 : 1) *
                     header.PngBitDepth;
    const double scanlines = double((header.Width * bits + 7) / 8 + 1) * double(header.Height) / 1e6;
    const std::string name = path.substr(path.find_last_of("/\\") + 1);
    char size[32];
    std::snprintf(size, sizeof size, "%lldx%lld", static_cast<long long>(header.Width),
                  static_cast<long long>(header.Height));
    std::printf("%-14s %11s %12.1f %10.1f %10.1f %10.1f %13.3f%s\n", name.c_str(), size, scanlines, calling, helper,
                automatic, helper / calling, PngInflatesBeside(header) ? "   (auto: helper)" : "");
  }
  return 0;
}
