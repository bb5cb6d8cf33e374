#pragma once
// JPEG files written through libjpeg-turbo, the same library in both builds: baseline,
// Huffman tables made for the picture, accurate integer DCT.
#include "codecs/PictureMetadata.h"
#include "image/Bitmap.h"
#include "platform/Files.h"

struct JpegOptions {
  int Quality = 90;         // 1 to 100
  bool FullChroma = false;  // 4:4:4; 4:2:0 otherwise
};

// Writes the picture (made Rgb24) into the file with the metadata's blocks (the Exif block
// and the XMP packet made right for the picture by BlocksForWrittenPicture, the colour
// profile in APP2 chunks, the comments); a block too large for a segment is left out. False when the picture has no rows or a write fails
// (the file's stop flag included).
bool WriteJpeg(Bitmap& picture, const JpegOptions& options, const PictureMetadata& metadata,
               platform::OutputFile& file);
