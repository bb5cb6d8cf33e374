#pragma once
// JPEG files through libjpeg-turbo, the same library and settings in both builds:
// accurate integer inverse DCT, smooth (fancy) upsampling.
#include <cstddef>
#include <cstdint>
#include <functional>

#include "image/Bitmap.h"

// Turns `count` pixels of inks (cyan, magenta, yellow, black; 0 is no ink) into blue,
// green, red: a colour profile's conversion.
using InkConversion = std::function<void(const uint8_t* inks, uint8_t* bgr, int32_t count)>;

// An Rgb24 picture of the file's bytes, or none. CMYK and YCCK frames are shown by their
// inks (Adobe's inverted form recognised), through `inks` when given, else by plain
// arithmetic. A file whose data is missing or damaged, which libjpeg only warns about and
// fills with grey, gives none, as does a frame larger than the raster budget, before
// libjpeg sizes anything by it.
BitmapPtr DecodeJpeg(const uint8_t* data, size_t size, const InkConversion* inks = nullptr);
