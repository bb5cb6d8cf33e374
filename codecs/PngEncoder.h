#pragma once
// PNG files written by the program's own encoder over zlib: 8-bit truecolour (with
// alpha for a picture with transparency), each row
// with the filter that leaves it smallest by the usual measure.
#include "codecs/PictureMetadata.h"
#include "image/Bitmap.h"
#include "platform/Files.h"

// The zlib level of the image data, from bench/output's pictrim_png_levels on 1600 x 1200
// photos: levels 7 to 9 take 1.4 to 9 times as long for files 2 to 6 % smaller, levels 1
// to 5 make them 2.5 to 24 % larger; at 6 the files are as small as Pillow's PNG of the
// same pixels.
constexpr int PngCompressionLevel = 6;

// Writes the picture (made Rgb24) into the file, as truecolour with alpha when it has an
// opacity that is not 255 everywhere (Bitmap::Alpha), else as truecolour, with the
// metadata's colour profile (iCCP) and Exif block (eXIf, made right for the picture by
// BlocksForWrittenPicture); XMP and comments are not written. False when the picture has no
// rows or a write fails (the file's stop flag included). `level` is zlib's, for the bench.
bool WritePng(Bitmap& picture, const PictureMetadata& metadata, platform::OutputFile& file,
              int level = PngCompressionLevel);
