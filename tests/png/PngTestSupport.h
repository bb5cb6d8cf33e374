#pragma once
// Helpers of the PNG decoder tests: decoding bytes, reading the decoded picture back,
// and small PNG files assembled in code.
#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "codecs/PngDecoder.h"

namespace pngtest {

using Bytes = std::vector<uint8_t>;

Bytes ReadFileBytes(const std::string& path);
uint32_t Crc(const Bytes& bytes);
// Calls `read` with the fields of each line of a table file that is neither empty nor a
// comment.
void ForEachTableLine(const std::string& path, const std::function<void(std::istringstream&)>& read);
// Calls `round(i)` 20 times for each i below `count`, each i on a thread of its own, all
// at once: how many rounds of each i gave false.
std::vector<int> FailedRoundsOnThreads(size_t count, const std::function<bool(size_t)>& round);

struct Decoded {
  int Status = -1;
  BitmapPtr Picture;
  uint64_t PositionAfter = 0;
  uint64_t StartPosition = 0;
};

// Decodes `png` from a stream that holds `lead` junk bytes before it (and is positioned
// after them).
Decoded DecodeBytes(const Bytes& png, size_t lead = 5, bool keepAlpha = false);

// A sink that keeps every row it is given: the colours top-down as blue, green, red, and
// the opacity when the form has one. It refuses a form of more than MaxPixels (Refused),
// as a whole picture beyond the budget would be, and says stop at the Commit of row
// StopAt.
class RowRecorder final : public RowSink {
 public:
  bool Begin(const RowForm& form) override;
  uint8_t* ColourRow() override;
  uint8_t* OpacityRow() override;
  bool Commit() override;
  bool KeepGoing() override { return true; }
  // Room for the rows of a picture of this size made beforehand (the allocation test).
  void Reserve(size_t width, size_t height);

  uint64_t MaxPixels = uint64_t(1) << 24;
  long StopAt = -1;
  int Begins = 0;
  bool Refused = false;
  long Commits = 0;
  // A row committed beyond the form's height, or an opacity row of a form without one.
  bool Overrun = false;
  RowForm Form;
  Bytes Colours, Opacity;

 private:
  Bytes Row, OpacityOfRow;
};

struct DecodedRows {
  int Status = -1;
  RowRecorder Rows;
  uint64_t PositionAfter = 0;
  uint64_t StartPosition = 0;
};
// DecodePngRows of `png` as DecodeBytes decodes it.
DecodedRows DecodeRowsBytes(const Bytes& png, bool keepAlpha = false, size_t lead = 5,
                            PngInflateThread where = PngInflateThread::Automatic);

// The picture's rows as a RowRecorder keeps them: top-down blue, green, red (made Rgb24
// through the platform's conversion, which it converts).
Bytes BgrRowsOf(Bitmap& picture);
// Whether DecodePngRows, inflating on the calling thread and beside the rows alike, agrees
// with DecodePng on `png`: the same status, or the interlace status exactly for an
// interlaced picture whose header chunk is good; on status 0 every row once, as the picture
// made Rgb24, with its opacity; the stream restored. A picture larger than the recorder
// takes is refused by it (status 8), whatever DecodePng makes of it. Empty when it agrees,
// else what differs.
std::string RowsDisagreement(const Bytes& png, bool keepAlpha);

// Counts what a decoder asks of the stream: reads and skips, and the largest read.
class CountingStream final : public ReadStream {
 public:
  explicit CountingStream(Bytes bytes) : Inner(std::move(bytes)) {}
  uint64_t Size() const override { return Inner.Size(); }
  uint64_t Position() const override { return Inner.Position(); }
  bool Read(void* buffer, size_t count) override;
  bool Skip(uint64_t count) override;
  bool Seek(uint64_t position) override { return Inner.Seek(position); }
  int Reads = 0;
  size_t LargestRead = 0;

 private:
  MemoryStream Inner;
};

// The picture as top-down R,G,B bytes, read through the platform's conversion to
// Rgb24 (so an indexed picture shows its colour table). Converts the Bitmap.
Bytes RgbOf(Bitmap& picture);
// Live bitmap handles after one decode and conversion, so that objects the platform
// makes once on first use (Wine's GDI does) are not counted as leaks later.
long SettledLiveObjects();

// The index plane of an Indexed8 picture, top-down, width bytes per row.
Bytes IndicesOf(const Bitmap& picture);

// --- assembling PNG files ---------------------------------------------------------

Bytes Zlib(const Bytes& raw, int level = 6);
Bytes Header(uint32_t width, uint32_t height, uint8_t depth, uint8_t colourType,
             uint8_t interlace = 0, uint8_t compression = 0, uint8_t filter = 0);

class PngFile {
 public:
  PngFile& Signature();
  // A chunk with its length and CRC; `damageCrc` stores a wrong CRC.
  PngFile& Chunk(const std::string& type, const Bytes& data, bool damageCrc = false);
  PngFile& Raw(const Bytes& bytes);
  Bytes Build() const { return Data; }

 private:
  Bytes Data;
};

// The usual file: signature, IHDR, optional PLTE, one IDAT of `zlib`, IEND.
Bytes SimplePng(const Bytes& ihdr, const Bytes& zlib, const Bytes& palette = {});

// --- pictures made of samples -----------------------------------------------------

// A picture as PNG samples: Samples[(y * width + x) * channels + k], each below
// 2^depth. Encoded with the given filter type per row (cycling through `filters`).
struct SampleImage {
  uint32_t Width = 0, Height = 0;
  uint8_t Depth = 8, ColourType = 2;
  std::vector<uint16_t> Samples;
  Bytes Palette;  // R,G,B triples for colour type 3
};

int ChannelsOf(uint8_t colourType);
// Fills the samples from a seeded generator.
SampleImage RandomImage(uint32_t width, uint32_t height, uint8_t depth, uint8_t colourType,
                        uint32_t seed);
// The uncompressed image data (filter-type bytes and filtered scanlines, passes in
// order when interlaced).
Bytes EncodeScanlines(const SampleImage& image, bool interlaced, const std::vector<uint8_t>& filters);
Bytes EncodePng(const SampleImage& image, bool interlaced, const std::vector<uint8_t>& filters);
// What the decoder shows for the image: top-down R,G,B, by its reduction rules worked
// out here from the samples.
Bytes ExpectedRgb(const SampleImage& image);

}  // namespace pngtest
