#pragma once
// The block structure of a GIF file, walked with every length checked against the bytes
// at hand; the compressed pixels are not decoded.
#include <cstddef>
#include <cstdint>

struct GifLayout {
  uint32_t ScreenWidth = 0;
  uint32_t ScreenHeight = 0;
  // Where a global colour table would go: right after the logical screen descriptor.
  size_t GlobalTableOffset = 13;
  bool HasGlobalTable = false;
  // The first image.
  uint32_t ImageWidth = 0;
  uint32_t ImageHeight = 0;
  bool ImageHasLocalTable = false;
};

// True for a GIF whose screen and first image have a size and whose blocks are whole up to
// the trailer, or up to the end of the bytes between two blocks (a file that only lacks its
// trailer). False for anything else: no GIF, a cut block, no image, a side of 0.
bool ParseGif(const uint8_t* data, size_t size, GifLayout& layout);
