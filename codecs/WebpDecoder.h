#pragma once
// WebP files through libwebp, the same library and settings in both builds: lossy
// (VP8, with the smooth "fancy" upsampling of its chroma), lossless (VP8L), extended
// (VP8X) and animated files.
#include <cstddef>
#include <cstdint>

#include "image/Bitmap.h"

// An Rgb24 picture of the file's bytes, or none. Alpha is dropped unless `keepAlpha`
// (then a picture with alpha has it in Bitmap::Alpha); every pixel keeps the colour
// stored under it either way. An animation gives its first frame on its canvas, which starts
// black (libwebp's animation decoder starts it transparent and leaves the background
// colour to the viewer). A file cut short or damaged where libwebp notices gives none, as
// does a picture whose rasters (the canvases of an animation) each break the raster
// budget, before libwebp sizes anything by it. libwebp runs on the calling thread only.
BitmapPtr DecodeWebp(const uint8_t* data, size_t size, bool keepAlpha = false);
