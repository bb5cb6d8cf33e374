#pragma once
// TIFF files through libtiff, the same library and settings in both builds: the first
// page, in strips or tiles, uncompressed, LZW, Deflate, PackBits, CCITT or JPEG.
#include <cstddef>
#include <cstdint>

#include "codecs/JpegDecoder.h"
#include "image/Bitmap.h"
#include "image/RowSink.h"
#include "platform/ReadStream.h"

// Gives the rows of the first page of the TIFF file that starts at the stream's position,
// as stored (the orientation tag is the caller's), top row first, to `sink`; false when
// the file is refused or damaged, or the sink refuses or stops. Grey of 1, 2, 4, 8 and
// 16 bits (either way round), palette of up to 8 bits, RGB and CMYK of 8 and 16 bits,
// YCbCr; samples of 16 bits give their high byte, as a PNG's do, and extra samples
// (alpha) are dropped unless `keepAlpha`: then the first alpha sample of 8 or 16 bits,
// associated or not, gives the rows' opacity, and associated (premultiplied) colours are
// divided back by it; the forms libtiff converts itself (subsampled YCbCr, old-style
// JPEG) keep none. CMYK inks go through `inks` when given (called from the decode's
// threads at once, as SrgbConversion::ConvertInks may be), else through the plain
// arithmetic of the JPEG decoder. Refused: a compression that is not built in, samples
// that are no unsigned integers, any other form, and damaged data that libtiff reports.
//
// The file is read through libtiff's client interface a block at a time (strips and
// tiles, a strip of more than TiffWholeStripBytes a few rows at a time), never whole;
// compressed strips and tiles are decoded by a few threads side by side
// (TiffSideBySide), the rows given in order, the same bytes. The sink begins once the
// first rows are decoded. What the decode holds beside the sink's rows is at most
// TiffRowDecodeBytes of the file's directory, and libtiff is held to it.
bool DecodeTiffRows(ReadStream& file, RowSink& sink, const InkConversion* inks = nullptr, bool keepAlpha = false);

// The whole picture of DecodeTiffRows over the file's bytes: an Rgb24 picture with its
// opacity, or none.
BitmapPtr DecodeTiff(const uint8_t* data, size_t size, const InkConversion* inks = nullptr, bool keepAlpha = false);
