// Decode time of DecodePng against libspng and libpng on the same files, in one run, and
// of DecodePngRows beside DecodePng, inflating on the calling thread and on a helper
// thread beside the rows. Every decoder makes the output DecodePng makes (8-bit RGB, alpha
// dropped, 16-bit samples cut to their high byte) into a fresh buffer, from the file's
// bytes in memory; the row decode gives its rows to a sink of one row, as the resize takes
// them (an interlaced file gives none: "-"). Runs are interleaved; the median of each is
// reported, with ratios.
//   png_bench [--runs N] FILE...
#include <png.h>
#include <spng.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "bench/png/BenchRuns.h"
#include "codecs/PngDecoder.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// Top-down R,G,B rows of a decode, to check that the decoders agree.
struct Picture {
  uint32_t Width = 0, Height = 0;
  Bytes Rgb;
};

bool DecodeOurs(MemoryStream& stream, Picture* out) {
  BitmapPtr b;
  if (DecodePng(stream, b) != PngOk) return false;
  if (out) {
    out->Width = uint32_t(b->Width()), out->Height = uint32_t(b->Height());
    b->SetEncoding(PixelEncoding::Rgb24);
    for (int32_t y = 0; y < b->Height(); ++y)
      for (int32_t x = 0; x < b->Width(); ++x) {
        const uint8_t* p = b->Row(y) + 3 * x;
        out->Rgb.insert(out->Rgb.end(), {p[2], p[1], p[0]});
      }
  }
  return true;
}

// The rows of a row decode: kept when `Out` is given, else each row overwrites the last.
class RowsSink final : public RowSink {
 public:
  explicit RowsSink(Picture* out) : Out(out) {}
  bool Begin(const RowForm& form) override {
    Row.assign(3 * size_t(form.Width), 0);
    if (Out) Out->Width = uint32_t(form.Width), Out->Height = uint32_t(form.Height);
    return true;
  }
  uint8_t* ColourRow() override { return Row.data(); }
  uint8_t* OpacityRow() override { return nullptr; }
  bool Commit() override {
    if (Out)
      for (size_t x = 0; x < Row.size(); x += 3) Out->Rgb.insert(Out->Rgb.end(), {Row[x + 2], Row[x + 1], Row[x]});
    return true;
  }
  bool KeepGoing() override { return true; }

 private:
  Picture* Out;
  Bytes Row;
};

// False for an interlaced file too, which gives no rows.
bool DecodeOurRows(MemoryStream& stream, Picture* out, PngInflateThread where) {
  RowsSink sink(out);
  return DecodePngRows(stream, sink, false, where) == PngOk;
}

bool DecodeSpng(const Bytes& png, int format, Picture* out) {
  spng_ctx* ctx = spng_ctx_new(0);
  spng_ihdr ihdr{};
  size_t size = 0;
  bool ok = spng_set_png_buffer(ctx, png.data(), png.size()) == 0 && spng_get_ihdr(ctx, &ihdr) == 0 &&
            spng_decoded_image_size(ctx, format, &size) == 0;
  uint8_t* pixels = ok ? static_cast<uint8_t*>(std::malloc(size)) : nullptr;
  ok = pixels && spng_decode_image(ctx, pixels, size, format, 0) == 0;
  if (ok && out) {
    out->Width = ihdr.width, out->Height = ihdr.height;
    out->Rgb.assign(pixels, pixels + size);
  }
  std::free(pixels);
  spng_ctx_free(ctx);
  return ok;
}

struct PngSource {
  const Bytes* Data;
  size_t At;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t count) {
  auto* src = static_cast<PngSource*>(png_get_io_ptr(png));
  if (count > src->Data->size() - src->At) png_error(png, "read past end");
  std::memcpy(out, src->Data->data() + src->At, count);
  src->At += count;
}

bool DecodeLibpng(const Bytes& data, Picture* out) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  uint8_t* pixels = nullptr;
  std::vector<png_bytep> rows;
  if (setjmp(png_jmpbuf(png))) {
    std::free(pixels);
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  PngSource src{&data, 0};
  png_set_read_fn(png, &src, ReadFromMemory);
  png_read_info(png, info);
  png_set_strip_16(png);
  png_set_strip_alpha(png);
  png_set_palette_to_rgb(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const uint32_t w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  const size_t rowBytes = png_get_rowbytes(png, info);
  pixels = static_cast<uint8_t*>(std::malloc(rowBytes * h));
  rows.resize(h);
  for (uint32_t y = 0; y < h; ++y) rows[y] = pixels + rowBytes * y;
  png_read_image(png, rows.data());
  if (out) {
    out->Width = w, out->Height = h;
    out->Rgb.assign(pixels, pixels + rowBytes * h);
  }
  std::free(pixels);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  BenchRuns args;
  if (!ReadBenchRuns(argc, argv, args)) return 2;
  const int runs = args.Runs;
  const std::vector<std::string>& files = args.Files;
  int status = 0;
  std::printf("%-12s %10s %10s %10s %10s %10s %10s   %9s %9s %9s %9s %9s\n", "file", "ours ms", "rows ms",
              "helper ms", "spng ms", "spng-raw", "libpng ms", "rows/ours", "helper/rows", "ours/spng", "/spng-raw",
              "/libpng");
  for (const std::string& path : files) {
    std::ifstream in(path, std::ios::binary);
    const Bytes png(std::istreambuf_iterator<char>(in), {});
    MemoryStream stream(png);

    Picture ours, rows, beside, spng, libpng;
    if (!DecodeOurs(stream, &ours) || !DecodeSpng(png, SPNG_FMT_RGB8, &spng) || !DecodeLibpng(png, &libpng)) {
      std::fprintf(stderr, "%s: a decoder failed\n", path.c_str());
      return 1;
    }
    const bool givesRows = DecodeOurRows(stream, &rows, PngInflateThread::Calling);
    const bool besideGivesRows = DecodeOurRows(stream, &beside, PngInflateThread::Helper);
    const bool agree = ours.Rgb == spng.Rgb && ours.Rgb == libpng.Rgb && givesRows == besideGivesRows &&
                       (!givesRows || (rows.Rgb == ours.Rgb && beside.Rgb == ours.Rgb));
    if (!agree) status = 1;

    // rows: inflating on the calling thread; helper: on a helper thread beside the rows.
    // spng-raw: libspng's fastest output, the file's own sample format (no reduction).
    constexpr int Decoders = 6;
    std::vector<double> t[Decoders];
    const std::function<bool()> decoders[Decoders] = {
        [&] { return DecodeOurs(stream, nullptr); },
        [&] { return DecodeOurRows(stream, nullptr, PngInflateThread::Calling); },
        [&] { return DecodeOurRows(stream, nullptr, PngInflateThread::Helper); },
        [&] { return DecodeSpng(png, SPNG_FMT_RGB8, nullptr); },
        [&] { return DecodeSpng(png, SPNG_FMT_PNG, nullptr); },
        [&] { return DecodeLibpng(png, nullptr); },
    };
    for (int r = 0; r < runs; ++r)
      for (int d = 0; d < Decoders; ++d) {
        if ((d == 1 || d == 2) && !givesRows) continue;
        const auto start = Clock::now();
        if (!decoders[d]()) return 1;
        t[d].push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      }
    double m[Decoders];
    for (int d = 0; d < Decoders; ++d) m[d] = t[d].empty() ? 0 : Median(t[d]);
    const std::string name = path.substr(path.find_last_of('/') + 1);
    char rowsMs[16] = "-", besideMs[16] = "-", rowsRatio[16] = "-", besideRatio[16] = "-";
    if (givesRows) {
      std::snprintf(rowsMs, sizeof rowsMs, "%.1f", m[1]);
      std::snprintf(besideMs, sizeof besideMs, "%.1f", m[2]);
      std::snprintf(rowsRatio, sizeof rowsRatio, "%.3f", m[1] / m[0]);
      std::snprintf(besideRatio, sizeof besideRatio, "%.3f", m[2] / m[1]);
    }
    std::printf("%-12s %10.1f %10s %10s %10.1f %10.1f %10.1f   %9s %11s %9.3f %9.3f %9.3f%s\n", name.c_str(), m[0],
                rowsMs, besideMs, m[3], m[4], m[5], rowsRatio, besideRatio, m[0] / m[3], m[0] / m[4], m[0] / m[5],
                agree ? "" : "   OUTPUTS DIFFER");
  }
  return status;
}
