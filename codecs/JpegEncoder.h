#pragma once
// JPEG files written through libjpeg-turbo, the same library in both builds: baseline,
// Huffman tables made for the picture, accurate integer DCT.
#include <cstdint>
#include <limits>
#include <vector>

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

enum class JpegEncode {
  Encoded,
  OverLimit,    // the file would be longer than the limit: stopped there
  Failed,       // the picture has no rows
  OutOfMemory,  // the encoder or the file's bytes could not have their memory
};

// The same file's bytes into `file`, the bytes WriteJpeg writes. The encoding stops as soon
// as they are more than `limit`, so a file that does not fit costs no more than its memory
// up to the limit; `file` is left empty unless Encoded.
JpegEncode EncodeJpeg(Bitmap& picture, const JpegOptions& options, const PictureMetadata& metadata,
                      std::vector<uint8_t>& file, uint64_t limit = std::numeric_limits<uint64_t>::max());

// The bytes the metadata's segments take in the file of a picture of the size.
uint64_t JpegMetadataBytes(const PictureMetadata& metadata, int32_t width, int32_t height);

// The most heap that EncodeJpeg of a picture of the size holds at once, beyond the picture
// and the file's bytes: the coefficients of the whole picture, which the Huffman tables
// made for it are counted from, and libjpeg's rows and tables.
uint64_t JpegEncodePeakBytes(int32_t width, int32_t height, const JpegOptions& options);
