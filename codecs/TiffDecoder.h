#pragma once
// TIFF files through libtiff, the same library and settings in both builds: the first
// page, in strips or tiles, uncompressed, LZW, Deflate, PackBits, CCITT or JPEG.
#include <cstddef>
#include <cstdint>

#include "codecs/JpegDecoder.h"
#include "image/Bitmap.h"

// An Rgb24 picture of the first page of the file's bytes as stored (the orientation tag
// is the caller's), or none. Grey of 1, 2, 4, 8 and 16 bits (either way round), palette
// of up to 8 bits, RGB and CMYK of 8 and 16 bits, YCbCr; samples of 16 bits give their
// high byte, as a PNG's do, and extra samples (alpha) are dropped unless `keepAlpha`:
// then the first alpha sample of 8 or 16 bits, associated or not, is the picture's
// opacity (Bitmap::Alpha), and associated (premultiplied) colours are divided back by it;
// the forms libtiff converts itself (subsampled YCbCr, old-style JPEG) keep none. CMYK inks go through
// `inks` when given, else through the plain arithmetic of the JPEG decoder. None for a
// compression that is not built in, samples that are no unsigned integers, any other
// form, and damaged data that libtiff reports.
BitmapPtr DecodeTiff(const uint8_t* data, size_t size, const InkConversion* inks = nullptr, bool keepAlpha = false);
