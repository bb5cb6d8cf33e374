#pragma once
// The first directory of a TIFF file, read without libtiff and without decoding: its
// size, its sample layout, its orientation, and the pages that follow it. Every offset,
// count and type is checked against the file, which may be hostile.
#include <cstdint>

#include "codecs/PictureMetadata.h"
#include "platform/ReadStream.h"

struct TiffLayout {
  int64_t Width = 0;
  int64_t Height = 0;
  int Orientation = 1;   // the tag's 1 to 8; 1 without one or out of range
  int Photometric = -1;  // -1 without the tag
  int Compression = 1;
  int BitsPerSample = 1;
  int SamplesPerPixel = 1;
  int Planar = 1;        // 1 chunky, 2 one plane a sample
  bool Tiled = false;
  uint64_t RowsPerStrip = UINT32_MAX;
  uint64_t TileWidth = 0, TileLength = 0;
  uint64_t Blocks = 0;   // the strips' or tiles' offsets
  int64_t Pages = 1;     // the directories in the file's chain, counted up to a limit
};

// Reads the directory of the TIFF ("II*\0", "MM\0*", or BigTIFF's "II+\0", "MM\0+") that
// starts at the stream's position; the position is left anywhere. False when there is no
// such directory or it lacks a size. With `metadata`, the ICC profile (tag 34675) and the
// XMP packet (tag 700) are read too; a profile that cannot be had whole is marked broken.
bool ReadTiffLayout(ReadStream& stream, TiffLayout& layout, PictureMetadata* metadata);

// Whether TiffDecoder converts this form through libtiff's RGBA interface rather than
// from the samples it decodes: YCbCr that is no new-style JPEG, and old-style JPEG.
bool TiffConvertsToRgba(int photometric, int compression);

// The bytes a decode of this layout holds beside the file and the Rgb24 picture: the
// strip or row of tiles it decodes into, the plane it reads for separate planes, the
// tables of block offsets libtiff keeps, or the RGBA raster and libtiff's own strip.
uint64_t TiffDecodeBytes(const TiffLayout& layout);
