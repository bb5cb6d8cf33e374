#pragma once
// Layout of a Windows BMP file: headers and colour table, read from a stream with every
// offset and size checked against the file's.
#include <cstddef>
#include <cstdint>

class ReadStream;

enum BmpCompression : uint32_t {
  BmpRgb = 0,
  BmpRle8 = 1,
  BmpRle4 = 2,
  BmpBitFields = 3,
};

struct BmpLayout {
  int32_t Width = 0;
  int32_t Height = 0;       // always positive; TopDown tells the row order
  bool TopDown = false;
  uint16_t BitCount = 0;
  uint32_t Compression = BmpRgb;
  uint32_t Masks[3] = {0, 0, 0};  // red, green, blue for 16 and 32 bits per pixel
  size_t RowBytes = 0;            // uncompressed rows: 4-byte aligned stride
  // Blue, green, red of every index; those the file's colour table does not hold are
  // black.
  uint8_t Palette[256][3] = {};
};

// Reads the headers and the colour table of the "BM" file that starts at the stream's
// position, and leaves the stream at its pixel data. False when they are not a BMP this
// program can read (unknown header or compression, bit count, zero or negative width,
// sizes that overflow, pixel data said to start beyond the file) or the file ends in
// them; the pixel data is not looked at.
bool ParseBmp(ReadStream& file, BmpLayout& layout);
