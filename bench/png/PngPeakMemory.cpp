// Decodes one PNG file as the pipeline reads it, whole (DecodePng from the file's stream)
// or row by row (--rows: DecodePngRows through the file's window into a sink of one row),
// and prints what the decode should hold at most, so that the peak resident memory
// measured around it (/usr/bin/time -v) can be set against it: the raster and 4 MiB, or
// PngRowDecodeBytes, the window and 4 MiB.
//   png_peak_memory FILE [--rows | --no-decode]
#include <cstdio>
#include <cstring>
#include <vector>

#include "codecs/PictureHeader.h"
#include "codecs/PngDecoder.h"

namespace {

class OneRow final : public RowSink {
 public:
  bool Begin(const RowForm& form) override {
    Row.assign(3 * size_t(form.Width), 0);
    return true;
  }
  uint8_t* ColourRow() override { return Row.data(); }
  uint8_t* OpacityRow() override { return nullptr; }
  bool Commit() override { return true; }
  bool KeepGoing() override { return true; }

 private:
  std::vector<uint8_t> Row;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE [--rows | --no-decode]\n", argv[0]);
    return 2;
  }
  const bool rows = argc > 2 && std::strcmp(argv[2], "--rows") == 0;
  if (argc > 2 && std::strcmp(argv[2], "--no-decode") == 0) return 0;
  std::unique_ptr<ReadStream> stream = rows ? OpenFileWindow(argv[1]) : OpenFileStream(argv[1]);
  PictureHeader header;
  if (!stream || !ReadPictureHeader(*stream, header)) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  const unsigned long long mib = 1 << 20;
  if (rows) {
    OneRow sink;
    const int status = DecodePngRows(*stream, sink);
    if (status != PngOk) {
      std::fprintf(stderr, "row decode failed: %d\n", status);
      return 1;
    }
    const unsigned long long held = PngRowDecodeBytes(header);
    std::printf("row_decode_bytes %llu\nbound_kib %llu\n", held, (held + FileWindowBytes + 4 * mib) / 1024);
    return 0;
  }
  BitmapPtr picture;
  const int status = DecodePng(*stream, picture);
  if (status != PngOk) {
    std::fprintf(stderr, "decode failed: %d\n", status);
    return 1;
  }
  const unsigned long long raster = uint64_t(picture->RowStride()) * uint64_t(picture->Height());
  std::printf("raster_bytes %llu\nbound_kib %llu\n", raster, (raster + 4 * mib) / 1024);
  return 0;
}
