/*
 * Turns the headers at the stream's position into one BmpLayout, whichever header form the file
 * uses. The header is read in steps into one buffer, each length checked before the bytes it
 * covers are fetched, so the reads must keep their order. Size, bit count and compression are then
 * checked together, and from them come the masks, the row stride and the place of the colour
 * table. The colour table comes last, as its length depends on all of these.
 */
#include "codecs/BmpFile.h"

#include <algorithm>
#include <limits>

#include "codecs/ByteOrder.h"
#include "platform/ReadStream.h"

namespace {

constexpr size_t FileHeaderSize = 14;
constexpr uint32_t CoreHeaderSize = 12;  // the old OS/2 header: 16-bit sizes, 3-byte colours
constexpr uint32_t InfoHeaderSize = 40;
constexpr uint32_t LargestHeaderSize = 124;  // BITMAPV5HEADER

}  // namespace

bool ParseBmp(ReadStream& file, BmpLayout& layout) {
  // Palette entries and masks not set below stay zero from here. After a false the layout may be
  // partly filled.
  layout = BmpLayout{};
  const uint64_t begin = file.Position();
  const uint64_t size = file.Size() - begin;
  // The file header and the largest info header, which the 40-byte one's masks fit in.
  uint8_t head[FileHeaderSize + LargestHeaderSize];
  if (size < FileHeaderSize + 4 || !file.Read(head, FileHeaderSize + 4) || head[0] != 'B' || head[1] != 'M')
    return false;
  const uint32_t offBits = LittleEndian32(head + 10);
  const uint32_t headerSize = LittleEndian32(head + FileHeaderSize);
  // Headers between the old one and the 40-byte one are OS/2 variants GDI does not read.
  if (headerSize != CoreHeaderSize && (headerSize < InfoHeaderSize || headerSize > LargestHeaderSize))
    return false;
  // The upper limit on headerSize checked above keeps this read inside `head`.
  if (size < FileHeaderSize + headerSize || !file.Read(head + FileHeaderSize + 4, headerSize - 4)) return false;
  const uint8_t* h = head + FileHeaderSize;

  int64_t width = 0;
  int64_t height = 0;
  uint32_t colorsUsed = 0;
  uint32_t paletteEntrySize = 4;
  if (headerSize == CoreHeaderSize) {
    width = LittleEndian16(h + 4);
    height = LittleEndian16(h + 6);
    layout.BitCount = LittleEndian16(h + 10);
    paletteEntrySize = 3;
  } else {
    // The sign must survive the widening to 64 bits, since a negative height marks rows stored top
    // first.
    width = static_cast<int32_t>(LittleEndian32(h + 4));
    height = static_cast<int32_t>(LittleEndian32(h + 8));
    layout.BitCount = LittleEndian16(h + 14);
    layout.Compression = LittleEndian32(h + 16);
    colorsUsed = LittleEndian32(h + 32);
  }
  if (width <= 0 || height == 0) return false;
  layout.TopDown = height < 0;
  if (height < 0) height = -height;
  // A stored height of -2147483648 becomes 2147483648 here, one more than Height can hold.
  if (height > std::numeric_limits<int32_t>::max()) return false;
  layout.Width = static_cast<int32_t>(width);
  layout.Height = static_cast<int32_t>(height);

  const uint16_t bits = layout.BitCount;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
  size_t paletteOffset = FileHeaderSize + headerSize;
  switch (layout.Compression) {
    case BmpRgb:
      if (bits == 16) {
        layout.Masks[0] = 0x7C00, layout.Masks[1] = 0x03E0, layout.Masks[2] = 0x001F;
      } else if (bits == 32) {
        layout.Masks[0] = 0xFF0000, layout.Masks[1] = 0x00FF00, layout.Masks[2] = 0x0000FF;
      }
      break;
    case BmpRle8:
    case BmpRle4:
      if (bits != (layout.Compression == BmpRle8 ? 8 : 4) || layout.TopDown) return false;
      break;
    case BmpBitFields: {
      if (bits != 16 && bits != 32) return false;
      // The 40-byte header is followed by the masks; later headers hold them.
      const size_t masksEnd = FileHeaderSize + InfoHeaderSize + 12;
      if (size < masksEnd) return false;
      // The stream stands just past the header, so this appends the missing bytes: 12 of them
      // after a 40-byte header, from 54 to 66.
      if (paletteOffset < masksEnd && !file.Read(head + paletteOffset, masksEnd - paletteOffset)) return false;
      paletteOffset = std::max(paletteOffset, masksEnd);
      const uint8_t* m = h + InfoHeaderSize;
      for (int i = 0; i < 3; ++i) layout.Masks[i] = LittleEndian32(m + 4 * i);
      break;
    }
    default:
      return false;
  }

  // Rounds up to whole 32-bit words: 3 pixels of 24 bits are 72 bits, so 12 bytes.
  const uint64_t rowBytes = ((static_cast<uint64_t>(layout.Width) * bits + 31) / 32) * 4;
  if (rowBytes > std::numeric_limits<uint32_t>::max()) return false;
  layout.RowBytes = static_cast<size_t>(rowBytes);

  // Also keeps the subtraction for `room` from wrapping below zero.
  if (offBits < paletteOffset || offBits > size) return false;
  if (bits <= 8) {
    const uint32_t full = 1u << bits;
    // A count of 0 or one too large means the full table, so `entries` never exceeds 256.
    const uint32_t wanted = colorsUsed != 0 && colorsUsed < full ? colorsUsed : full;
    // A colour table that runs into the pixel data is cut where the pixels begin.
    const size_t room = (offBits - paletteOffset) / paletteEntrySize;
    const size_t entries = std::min<size_t>(wanted, room);
    uint8_t table[256 * 4];
    if (!file.Seek(begin + paletteOffset) || !file.Read(table, entries * paletteEntrySize)) return false;
    for (size_t i = 0; i < entries; ++i)
      for (int c = 0; c < 3; ++c) layout.Palette[i][c] = table[i * paletteEntrySize + c];
  }
  return file.Seek(begin + offBits);
}
