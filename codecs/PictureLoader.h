#pragma once
// Loads a picture file with the decoder its first bytes call for, the same code in every
// build: our BMP and GIF readers, our PNG decoder, libjpeg-turbo for JPEG, libheif for
// HEIF, libwebp for WebP, libtiff for TIFF.
#include <cstddef>
#include <cstdint>
#include <string>

#include "codecs/JpegDecoder.h"
#include "codecs/PictureHeader.h"
#include "image/Bitmap.h"
#include "image/RowSink.h"
#include "platform/ReadStream.h"

// A new Bitmap of the file's picture, or nullptr when it cannot be read. Shows nothing.
BitmapPtr LoadPicture(const std::string& fileName);
// The same for a file's bytes, which the caller holds; a CMYK JPEG's or TIFF's inks
// through `inks` when given. A format whose decoder turns the picture by the file's own
// transforms (HEIF) keeps the stored pixels without `applyTransforms` (a HEIF grid in rows
// keeps them either way: its header's Orientation turns it, as a JPEG's). With `keepAlpha` a
// picture with transparency keeps its opacity (Bitmap::Alpha); one that is opaque
// everywhere comes without, as it does without `keepAlpha`, and its colours are the same
// either way (but where colours stored multiplied by their opacity are divided back).
BitmapPtr DecodePicture(const uint8_t* bytes, size_t size, const InkConversion* inks = nullptr,
                        bool applyTransforms = true, bool keepAlpha = false);

// Whether the decoder of the file's format gives its picture in rows (DecodePictureRows):
// BMP, PNG without interlace, JPEG, TIFF and a HEIF grid whose tiles give its very bytes
// (HeifRows); the others are decoded whole.
bool GivesRows(const PictureHeader& header);
// Decodes the picture of `header`'s file from the stream's position (its start) into
// `sink`, row by row, reading the file a piece at a time; CMYK inks through `inks` when
// given. With `keepAlpha` rows of a picture with opacity samples come with them. False
// when the picture cannot be read (also when that is found late) or the sink stopped.
bool DecodePictureRows(ReadStream& file, const PictureHeader& header, RowSink& sink, const InkConversion* inks,
                       bool keepAlpha);
// The most memory a row decode of this header holds beside the sink's rows and the
// stream; the maximum of uint64_t for a picture that does not come in rows.
uint64_t RowDecodeBytes(const PictureHeader& header);

// Files decoded whole beyond this are refused before anything is read: no picture the
// program can convert comes in a larger one. Files decoded in rows are not held, and
// have no such limit.
uint64_t MaxPictureFileBytes();

// The most memory that loading a file of `fileBytes` with this header holds at once: its
// bytes, the decoder's own buffers and the picture it makes, then the picture's Rgb24 copy
// where the decoder gives another form, or the two copies of a quarter turn (`turned`).
// With `keepsAlpha` the opacity of a format that can have one is counted too: a byte a
// pixel, twice while it turns.
uint64_t LoadPeakBytes(const PictureHeader& header, uint64_t fileBytes, bool turned, bool keepsAlpha = false);
