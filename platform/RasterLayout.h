#pragma once
// The sizes of pixel rasters, in one place: the row stride, the bytes of a raster, the
// most memory the program gives to rasters, and the 40-byte info header that describes
// rows in memory and in every BMP file written.
#include <cstdint>
#include <limits>

namespace platform {

// Same layout as BITMAPINFOHEADER.
struct BitmapInfoHeader {
  uint32_t Size;
  int32_t Width;
  int32_t Height;
  uint16_t Planes;
  uint16_t BitCount;
  uint32_t Compression;
  uint32_t SizeImage;
  int32_t XPelsPerMeter;
  int32_t YPelsPerMeter;
  uint32_t ClrUsed;
  uint32_t ClrImportant;
};
static_assert(sizeof(BitmapInfoHeader) == 40, "BITMAPINFOHEADER layout");

// Every stored row is a whole number of 32-bit words.
constexpr uint64_t RowStride(uint64_t width, unsigned bitsPerPixel) {
  return (width * bitsPerPixel + 31) / 32 * 4;
}

// Bytes of `height` rows of `width` pixels; the largest number there is when that
// does not fit 64 bits (never for 32-bit sides).
constexpr uint64_t RasterBytes(uint64_t width, uint64_t height, unsigned bitsPerPixel) {
  const uint64_t stride = RowStride(width, bitsPerPixel);
  if (stride != 0 && height > std::numeric_limits<uint64_t>::max() / stride)
    return std::numeric_limits<uint64_t>::max();
  return stride * height;
}

// The most the rasters of one conversion may take together, and so the largest single
// raster any part of the program makes: what a 32-bit process can hold next to its
// code, its decoders' own buffers and the system's copies of a picture.
constexpr uint64_t RasterBudgetBytes = uint64_t(1) << 30;

constexpr bool RasterFits(uint64_t width, uint64_t height, unsigned bitsPerPixel) {
  return RasterBytes(width, height, bitsPerPixel) <= RasterBudgetBytes;
}

// The header of bottom-up rows: size 40, the size, 1 plane, the bit count and 0 in
// every other field.
constexpr BitmapInfoHeader InfoHeaderFor(int32_t width, int32_t height, uint16_t bitsPerPixel) {
  return BitmapInfoHeader{40, width, height, 1, bitsPerPixel, 0, 0, 0, 0, 0, 0};
}

}  // namespace platform
