#pragma once
// The picture our readers hand out: Rgb24 rows (blue, green, red) of the Bitmap's own.
#include <cstdint>

#include "image/Bitmap.h"

// A picture of the given size whose rows start black, or none when the size breaks the
// raster budget or the rows cannot be had.
BitmapPtr MakeRgb24Bitmap(int64_t width, int64_t height);

inline void PutPixel(uint8_t* row, int32_t x, uint8_t red, uint8_t green, uint8_t blue) {
  row[3 * x] = blue;
  row[3 * x + 1] = green;
  row[3 * x + 2] = red;
}

// Blue, green, red of `count` pixels of CMYK inks (0 is no ink) by plain arithmetic, for
// inks without a profile; `inverted` inks store 255 for no ink, as Adobe's CMYK JPEGs do.
inline void InksToBgrPlain(const uint8_t* inks, uint8_t* row, int32_t count, bool inverted) {
  for (int32_t x = 0; x < count; ++x, inks += 4) {
    int c = inks[0], m = inks[1], y = inks[2], k = inks[3];
    if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
    PutPixel(row, x, static_cast<uint8_t>((c * k + 127) / 255), static_cast<uint8_t>((m * k + 127) / 255),
             static_cast<uint8_t>((y * k + 127) / 255));
  }
}
