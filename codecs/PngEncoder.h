#pragma once
// PNG files written by the program's own encoder over zlib: 8-bit truecolour, each row
// with the filter that leaves it smallest by the usual measure.
#include "codecs/PictureMetadata.h"
#include "image/Bitmap.h"
#include "platform/Files.h"

// The zlib level of the image data, chosen from bench/output: (see README): files within a
// few percent of the smallest for a fraction of the time.
constexpr int PngCompressionLevel = 6;

// Writes the picture (made Rgb24) into the file, with the metadata's colour profile (iCCP)
// and Exif block (eXIf); XMP and comments are not written. False when the picture has no
// rows or a write fails (the file's stop flag included).
bool WritePng(Bitmap& picture, const PictureMetadata& metadata, platform::OutputFile& file);
