#pragma once
// The block structure of a GIF file, walked with every length checked against the bytes
// at hand; the compressed pixels are not decoded.
#include <cstddef>
#include <cstdint>

// Where a colour table lies and how many entries it has (0: none).
struct GifColourTable {
  size_t Offset = 0;
  uint32_t Entries = 0;
};

struct GifLayout {
  uint32_t ScreenWidth = 0;
  uint32_t ScreenHeight = 0;
  GifColourTable GlobalTable;
  uint8_t BackgroundIndex = 0;
  // The first image: its place on the screen, its own table, and its compressed pixels,
  // which start with the smallest code size and go on in sub-blocks.
  uint32_t ImageLeft = 0;
  uint32_t ImageTop = 0;
  uint32_t ImageWidth = 0;
  uint32_t ImageHeight = 0;
  bool Interlaced = false;
  GifColourTable LocalTable;
  size_t PixelDataOffset = 0;
  // The transparent index of the first image's graphic control extension (the last one
  // before it), or -1 without one.
  int TransparentIndex = -1;
};

// True for a GIF whose screen and first image have a size and whose blocks are whole up to
// the trailer, or up to the end of the bytes between two blocks (a file that only lacks its
// trailer). False for anything else: no GIF, a cut block, no image, a side of 0.
bool ParseGif(const uint8_t* data, size_t size, GifLayout& layout);
