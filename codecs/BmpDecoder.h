#pragma once
// Our reader of Windows BMP files: every header from the old OS/2 one to version 5,
// 1 to 32 bits per pixel, bit fields and run-length coding.
#include <cstddef>
#include <cstdint>

#include "image/Bitmap.h"

// An Rgb24 picture of the file's bytes, or none when they are no BMP this reader takes or
// lack pixel data the headers promise. Colour-table entries the file does not hold, and
// pixels a run-length stream skips, are black.
BitmapPtr DecodeBmp(const uint8_t* data, size_t size);
