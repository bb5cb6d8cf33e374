#include "codecs/WrittenMetadata.h"

#include "codecs/ExifBlock.h"
#include "codecs/XmpPacket.h"

WrittenBlocks BlocksForWrittenPicture(const PictureMetadata& source, uint32_t width, uint32_t height,
                                      size_t xmpLimit) {
  WrittenBlocks blocks{source.Exif, source.Xmp};
  if (!blocks.Exif.empty() && !ExifForWrittenPicture(blocks.Exif, width, height)) blocks.Exif.clear();
  if (!blocks.Xmp.empty() && !XmpForWrittenPicture(blocks.Xmp, width, height, xmpLimit)) blocks.Xmp.clear();
  return blocks;
}
