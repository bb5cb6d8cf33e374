#pragma once
// JPEG files through libjpeg-turbo, the same library and settings in both builds:
// accurate integer inverse DCT, smooth (fancy) upsampling.
#include <cstddef>
#include <cstdint>

#include "image/Bitmap.h"

// An Rgb24 picture of the file's bytes, or none. CMYK and YCCK frames are shown by their
// inks (Adobe's inverted form recognised). A file whose data is missing or damaged,
// which libjpeg only warns about and fills with grey, gives none, as does a frame larger
// than the raster budget, before libjpeg sizes anything by it.
BitmapPtr DecodeJpeg(const uint8_t* data, size_t size);
