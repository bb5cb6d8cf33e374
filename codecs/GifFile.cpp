#include "codecs/GifFile.h"

#include <cstring>

#include "codecs/ByteOrder.h"

namespace {

// Bytes of the colour table that a packed field announces (its top bit set).
size_t TableBytes(uint8_t packed) { return (packed & 0x80) ? 3u * (2u << (packed & 0x07)) : 0; }

// Passes over a sequence of data sub-blocks ended by an empty one; false when it is cut.
bool SkipSubBlocks(const uint8_t* data, size_t size, size_t& p) {
  for (;;) {
    if (p >= size) return false;
    const size_t length = data[p++];
    if (length == 0) return true;
    if (size - p < length) return false;
    p += length;
  }
}

}  // namespace

bool ParseGif(const uint8_t* data, size_t size, GifLayout& layout) {
  layout = GifLayout{};
  if (size < 13 || (std::memcmp(data, "GIF87a", 6) != 0 && std::memcmp(data, "GIF89a", 6) != 0))
    return false;
  layout.ScreenWidth = LittleEndian16(data + 6);
  layout.ScreenHeight = LittleEndian16(data + 8);
  const uint8_t screenPacked = data[10];
  layout.HasGlobalTable = (screenPacked & 0x80) != 0;
  size_t p = 13;
  if (size - p < TableBytes(screenPacked)) return false;
  p += TableBytes(screenPacked);

  bool haveImage = false;
  while (p < size) {
    const uint8_t introducer = data[p++];
    if (introducer == 0x3B) break;  // trailer
    if (introducer == 0x21) {       // extension: label, then sub-blocks
      if (p >= size) return false;
      ++p;
      if (!SkipSubBlocks(data, size, p)) return false;
    } else if (introducer == 0x2C) {  // image: descriptor, table, code size, sub-blocks
      if (size - p < 9) return false;
      const uint32_t width = LittleEndian16(data + p + 4), height = LittleEndian16(data + p + 6);
      const uint8_t packed = data[p + 8];
      p += 9;
      if (size - p < TableBytes(packed)) return false;
      p += TableBytes(packed);
      if (p >= size) return false;
      ++p;  // the smallest code size
      if (!SkipSubBlocks(data, size, p)) return false;
      if (!haveImage) {
        haveImage = true;
        layout.ImageWidth = width;
        layout.ImageHeight = height;
        layout.ImageHasLocalTable = (packed & 0x80) != 0;
      }
    } else {
      return false;
    }
  }
  return haveImage && layout.ScreenWidth > 0 && layout.ScreenHeight > 0 && layout.ImageWidth > 0 &&
         layout.ImageHeight > 0;
}
