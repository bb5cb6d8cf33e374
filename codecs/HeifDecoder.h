#pragma once
// HEIF files through libheif: HEIC (HEVC through libde265), AVIF (AV1 through dav1d), a
// camera's HIF, the same library and settings in both builds.
#include <cstddef>
#include <cstdint>

#include "image/Bitmap.h"

// An Rgb24 picture of the file's primary image (a grid's tiles put together), or none.
// With `applyTransforms` the file's rotation, mirror and clean aperture are applied as
// libheif applies them; without, the stored pixels come as they are. Samples deeper than
// 8 bits are rounded to the nearest 8-bit level (a 10-bit v to (255 v + 511) / 1023);
// alpha is dropped unless `keepAlpha`: then an image with an alpha plane (libheif's
// auxiliary alpha image) is decoded as RGBA, its alpha rounded alike into Bitmap::Alpha
// and colours stored multiplied by it (premultiplied alpha) divided back. A damaged file gives none, as does an image larger than the raster
// budget, before libheif decodes anything of it.
BitmapPtr DecodeHeif(const uint8_t* data, size_t size, bool applyTransforms, bool keepAlpha = false);
