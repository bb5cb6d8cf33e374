#pragma once
// Layout of a Windows BMP file: headers, colour table and where the pixels are, read
// with every offset and size checked against the bytes at hand.
#include <cstddef>
#include <cstdint>
#include <functional>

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
  size_t PaletteOffset = 0;
  uint32_t PaletteEntries = 0;    // entries present in the file, at most 256
  uint32_t PaletteEntrySize = 4;  // 3 in the old OS/2 header
  size_t PixelOffset = 0;
  size_t RowBytes = 0;            // uncompressed rows: 4-byte aligned stride
};

// Reads the headers of a "BM" file. False when they are not a BMP this program can
// read (unknown header or compression, bit count, zero or negative width, sizes that
// overflow); the pixel data is not looked at.
bool ParseBmp(const uint8_t* data, size_t size, BmpLayout& layout);

// True when the file holds all the pixel data the headers promise: every row of an
// uncompressed picture, or a run-length stream that ends (end of picture, or its last
// line) before the bytes do.
bool BmpPixelsPresent(const BmpLayout& layout, const uint8_t* data, size_t size);

// Walks a run-length stream and calls `put(x, y, index)` for every pixel it sets, with
// y counted from the first row stored (the bottom one); runs are clipped to the
// picture, and pixels the stream skips (delta codes, early end of line or picture) get
// no call. An empty `put` only checks the stream. False when the bytes end first.
bool ExpandRle(const BmpLayout& layout, const uint8_t* data, size_t size,
               const std::function<void(int32_t x, int32_t y, uint8_t index)>& put);
