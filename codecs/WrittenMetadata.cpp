/*
 * Edits copies of the source's two blocks, each on its own, so one that fails is emptied and the
 * other kept.
 */
#include "codecs/WrittenMetadata.h"

#include "codecs/XmpPacket.h"

WrittenBlocks BlocksForWrittenPicture(const PictureMetadata& source, uint32_t width, uint32_t height,
                                      const BlockRules& rules) {
  WrittenBlocks blocks{source.Exif, source.Xmp};
  if (!blocks.Exif.empty() && !ExifForWrittenPicture(blocks.Exif, width, height, rules.FirstIfd)) blocks.Exif.clear();
  // A packet over the limit with corrected values is retried with those properties removed before
  // this gives false.
  if (!blocks.Xmp.empty() && !XmpForWrittenPicture(blocks.Xmp, width, height, rules.XmpLimit)) blocks.Xmp.clear();
  return blocks;
}
