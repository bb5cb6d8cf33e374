/*
 * Turns the headers of a BMP into a BmpLayout, then checks or walks the pixel data it describes.
 * ParseBmp has to succeed first: the other functions use its offsets without testing them again,
 * and rely on a positive height and a pixel offset no larger than the size. BmpPixelsPresent
 * either computes where the last uncompressed row ends or, for run-length data, runs ExpandRle
 * with an empty callback, so checking and decoding share one walk of the stream.
 */
#include "codecs/BmpFile.h"

#include <algorithm>
#include <limits>

#include "codecs/ByteOrder.h"

namespace {

constexpr size_t FileHeaderSize = 14;
constexpr uint32_t CoreHeaderSize = 12;  // the old OS/2 header: 16-bit sizes, 3-byte colours
constexpr uint32_t InfoHeaderSize = 40;
constexpr uint32_t LargestHeaderSize = 124;  // BITMAPV5HEADER

}  // namespace

bool ParseBmp(const uint8_t* data, size_t size, BmpLayout& layout) {
  layout = BmpLayout{};
  // Eighteen bytes cover the file header and the header-size field after it, so both 32-bit reads
  // below stay inside the data.
  if (size < FileHeaderSize + 4 || data[0] != 'B' || data[1] != 'M') return false;
  const uint32_t offBits = LittleEndian32(data + 10);
  const uint32_t headerSize = LittleEndian32(data + FileHeaderSize);
  // Headers between the old one and the 40-byte one are OS/2 variants GDI does not read.
  if (headerSize != CoreHeaderSize && (headerSize < InfoHeaderSize || headerSize > LargestHeaderSize))
    return false;
  // The header size is at most 124 here, so the sum cannot wrap; past this check the fixed header
  // fields need no further tests.
  if (size < FileHeaderSize + headerSize) return false;
  const uint8_t* h = data + FileHeaderSize;

  int64_t width = 0;
  int64_t height = 0;
  uint32_t colorsUsed = 0;
  if (headerSize == CoreHeaderSize) {
    width = LittleEndian16(h + 4);
    height = LittleEndian16(h + 6);
    layout.BitCount = LittleEndian16(h + 10);
    layout.PaletteEntrySize = 3;
  } else {
    width = static_cast<int32_t>(LittleEndian32(h + 4));
    height = static_cast<int32_t>(LittleEndian32(h + 8));
    layout.BitCount = LittleEndian16(h + 14);
    layout.Compression = LittleEndian32(h + 16);
    colorsUsed = LittleEndian32(h + 32);
  }
  if (width <= 0 || height == 0) return false;
  layout.TopDown = height < 0;
  // Negating in 64 bits keeps a stored height of -2147483648 well defined: it becomes 2147483648,
  // which the next check refuses.
  if (height < 0) height = -height;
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
      const uint8_t* m = h + InfoHeaderSize;
      const size_t masksEnd = FileHeaderSize + InfoHeaderSize + 12;
      if (size < masksEnd) return false;
      // After a 40-byte header the masks push the colour table from 54 to 66; a 108-byte header
      // already ends beyond them, at 122.
      paletteOffset = std::max(paletteOffset, masksEnd);
      for (int i = 0; i < 3; ++i) layout.Masks[i] = LittleEndian32(m + 4 * i);
      break;
    }
    default:
      return false;
  }

  // Rounds up to whole 32-bit words: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4 words,
  // 16 bytes.
  const uint64_t rowBytes = ((static_cast<uint64_t>(layout.Width) * bits + 31) / 32) * 4;
  if (rowBytes > std::numeric_limits<uint32_t>::max()) return false;
  layout.RowBytes = static_cast<size_t>(rowBytes);

  // The lower bound keeps the subtraction for `room` from wrapping, the upper one `size - p` in
  // ExpandRle.
  if (offBits < paletteOffset || offBits > size) return false;
  layout.PixelOffset = offBits;
  layout.PaletteOffset = paletteOffset;
  if (bits <= 8) {
    const uint32_t full = 1u << bits;
    const uint32_t wanted = colorsUsed != 0 && colorsUsed < full ? colorsUsed : full;
    // A colour table that runs into the pixel data is cut where the pixels begin.
    const size_t room = (offBits - paletteOffset) / layout.PaletteEntrySize;
    layout.PaletteEntries = static_cast<uint32_t>(std::min<size_t>(wanted, room));
  }
  return true;
}

namespace {

// Every row of uncompressed pixels is there; the last row's padding may be missing.
bool RowsPresent(const BmpLayout& layout, uint64_t size) {
  // Without padding: 15 bytes for 5 pixels of 24 bits, where the stride is 16.
  const uint64_t lastRow = (static_cast<uint64_t>(layout.Width) * layout.BitCount + 7) / 8;
  const uint64_t needed =
      layout.PixelOffset + static_cast<uint64_t>(layout.RowBytes) * (layout.Height - 1) + lastRow;
  return needed <= size;
}

bool IsRunLength(const BmpLayout& layout) {
  return layout.Compression == BmpRle8 || layout.Compression == BmpRle4;
}

}  // namespace

bool BmpPixelsPresent(const BmpLayout& layout, const uint8_t* data, size_t size) {
  if (IsRunLength(layout)) return ExpandRle(layout, data, size, {});
  return RowsPresent(layout, size);
}

bool ExpandRle(const BmpLayout& layout, const uint8_t* data, size_t size,
               const std::function<void(int32_t x, int32_t y, uint8_t index)>& set) {
  const int64_t width = layout.Width;
  const int64_t height = layout.Height;
  const bool four = layout.Compression == BmpRle4;
  // Clipping x is enough: y changes only in escape codes, and the loop tests it again before more
  // pixels are set.
  auto put = [&](int64_t x, int64_t y, int value) {
    if (set && x < width) set(static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<uint8_t>(value));
  };

  size_t p = layout.PixelOffset;
  int64_t x = 0;
  int64_t y = 0;
  while (y < height) {
    if (size - p < 2) return false;
    const uint8_t count = data[p];
    const uint8_t code = data[p + 1];
    p += 2;
    if (count > 0) {
      // In 4-bit data the two halves of the code alternate: count 5 with code 0x3A sets 3, A, 3,
      // A, 3.
      for (int i = 0; i < count; ++i, ++x)
        put(x, y, four ? (i % 2 == 0 ? code >> 4 : code & 0x0F) : code);
      continue;
    }
    switch (code) {
      case 0:  // end of line
        x = 0;
        ++y;
        break;
      case 1:  // end of picture
        return true;
      case 2:  // move right and up
        if (size - p < 2) return false;
        x += data[p];
        y += data[p + 1];
        p += 2;
        break;
      default: {  // literal pixels, padded to a 16-bit boundary
        const size_t bytes = four ? (code + 1u) / 2 : code;
        if (size - p < bytes) return false;
        for (int i = 0; i < code; ++i, ++x) {
          const uint8_t b = data[p + (four ? i / 2 : i)];
          put(x, y, four ? (i % 2 == 0 ? b >> 4 : b & 0x0F) : b);
        }
        // Five 4-bit literals take 3 bytes and skip 4. The minimum stops p at the end when the pad
        // byte is absent; past it, `size - p` would wrap and the length checks would pass.
        p += std::min(size - p, (bytes + 1) & ~size_t(1));
      }
    }
  }
  return true;
}
