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
