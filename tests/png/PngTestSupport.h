#pragma once
// Helpers of the PNG decoder tests: decoding bytes, reading the decoded picture back,
// and small PNG files assembled in code.
#include <cstdint>
#include <string>
#include <vector>

#include "codecs/PngDecoder.h"

namespace pngtest {

using Bytes = std::vector<uint8_t>;

Bytes ReadFileBytes(const std::string& path);
uint32_t Crc(const Bytes& bytes);

struct Decoded {
  int Status = -1;
  BitmapPtr Picture;
  uint64_t PositionAfter = 0;
  uint64_t StartPosition = 0;
};

// Decodes `png` from a stream that holds `lead` junk bytes before it (and is positioned
// after them).
Decoded DecodeBytes(const Bytes& png, size_t lead = 5);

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
