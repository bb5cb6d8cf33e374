#pragma once
// The blocks of a written file that state things about its picture, made right for it:
// every writer that carries the source's Exif block or XMP packet takes them from here.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "codecs/ExifBlock.h"
#include "codecs/PictureMetadata.h"

struct WrittenBlocks {
  std::vector<uint8_t> Exif;  // the TIFF block, or none
  std::vector<uint8_t> Xmp;   // the packet, or none
};

// What a format allows of the blocks.
struct BlockRules {
  size_t XmpLimit = SIZE_MAX;  // the longest packet that is to change its length
  FirstIfdSizes FirstIfd = FirstIfdSizes::Set;
};

// The source's Exif block and XMP packet for a file of the upright picture of `width` x
// `height` pixels (ExifForWrittenPicture, XmpForWrittenPicture): sizes the written ones,
// orientation 1, no thumbnail. A block that cannot be made so safely is left out, and so
// is a packet that would change its length and still be longer than the rules allow.
WrittenBlocks BlocksForWrittenPicture(const PictureMetadata& source, uint32_t width, uint32_t height,
                                      const BlockRules& rules);
