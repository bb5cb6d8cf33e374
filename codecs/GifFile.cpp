#include "codecs/GifFile.h"

#include <cstring>

#include "codecs/ByteOrder.h"

namespace {

// The colour table that a packed field announces (its top bit set), at `offset`.
GifColourTable TableAt(uint8_t packed, size_t offset) {
  GifColourTable table;
  if (packed & 0x80) {
    table.Offset = offset;
    table.Entries = 2u << (packed & 0x07);
  }
  return table;
}

size_t TableBytes(const GifColourTable& table) { return 3u * table.Entries; }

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
  layout.BackgroundIndex = data[11];
  size_t p = 13;
  layout.GlobalTable = TableAt(data[10], p);
  if (size - p < TableBytes(layout.GlobalTable)) return false;
  p += TableBytes(layout.GlobalTable);

  bool haveImage = false;
  while (p < size) {
    const uint8_t introducer = data[p++];
    if (introducer == 0x3B) break;  // trailer
    if (introducer == 0x21) {       // extension: label, then sub-blocks
      if (p >= size) return false;
      const uint8_t label = data[p++];
      // A graphic control block: size 4, flags (bit 0: a transparent index), delay, index.
      if (label == 0xF9 && !haveImage && size - p >= 5 && data[p] == 4)
        layout.TransparentIndex = (data[p + 1] & 1) ? data[p + 4] : -1;
      if (!SkipSubBlocks(data, size, p)) return false;
    } else if (introducer == 0x2C) {  // image: descriptor, table, code size, sub-blocks
      if (size - p < 9) return false;
      const uint8_t* d = data + p;
      p += 9;
      const GifColourTable table = TableAt(d[8], p);
      if (size - p < TableBytes(table)) return false;
      p += TableBytes(table);
      if (!haveImage) {
        haveImage = true;
        layout.ImageLeft = LittleEndian16(d);
        layout.ImageTop = LittleEndian16(d + 2);
        layout.ImageWidth = LittleEndian16(d + 4);
        layout.ImageHeight = LittleEndian16(d + 6);
        layout.Interlaced = (d[8] & 0x40) != 0;
        layout.LocalTable = table;
        layout.PixelDataOffset = p;
      }
      if (p >= size) return false;
      ++p;  // the smallest code size
      if (!SkipSubBlocks(data, size, p)) return false;
    } else {
      return false;
    }
  }
  return haveImage && layout.ScreenWidth > 0 && layout.ScreenHeight > 0 && layout.ImageWidth > 0 &&
         layout.ImageHeight > 0;
}
