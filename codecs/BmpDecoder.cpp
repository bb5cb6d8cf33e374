/*
 * Turns the bytes of a BMP file into a 24-bit bitmap. The layout is parsed and the pixels'
 * presence checked first, because the row loops then read by the layout's offsets without a test
 * of their own. Palette, run-length, 24-bit and masked pixels each take their own path into the
 * result's rows; a failed check, allocation or expansion gives nullptr.
 */
#include "codecs/BmpDecoder.h"

#include <cstring>

#include "codecs/BmpFile.h"
#include "codecs/ByteOrder.h"
#include "codecs/Rgb24Raster.h"
#include "platform/PixelRules.h"

BitmapPtr DecodeBmp(const uint8_t* data, size_t size) {
  BmpLayout layout;
  if (!ParseBmp(data, size, layout) || !BmpPixelsPresent(layout, data, size)) return nullptr;
  BitmapPtr result = MakeRgb24Bitmap(layout.Width, layout.Height);
  if (!result) return nullptr;

  platform::PaletteEntry palette[256] = {};
  for (uint32_t i = 0; i < layout.PaletteEntries; ++i) {
    const uint8_t* e = data + layout.PaletteOffset + i * layout.PaletteEntrySize;
    palette[i] = {e[0], e[1], e[2], 0};
  }
  // The mask keeps the index within the 256 entries; one past PaletteEntries finds a zeroed entry
  // and gives black.
  auto putIndex = [&](uint8_t* row, int32_t x, unsigned index) {
    const platform::PaletteEntry& p = palette[index & 0xFF];
    PutPixel(row, x, p.Red, p.Green, p.Blue);
  };
  // Row y of the file (0 = the first row stored) is picture row height-1-y, unless the
  // rows are stored top-down.
  auto outputRow = [&](int32_t stored) { return result->Row(layout.TopDown ? stored : layout.Height - 1 - stored); };

  const int32_t w = layout.Width;
  if (layout.Compression == BmpRle8 || layout.Compression == BmpRle4) {
    auto set = [&](int32_t x, int32_t y, uint8_t index) { putIndex(outputRow(y), x, index); };
    return ExpandRle(layout, data, size, set) ? std::move(result) : nullptr;
  }

  const platform::MaskChannel red(layout.Masks[0]), green(layout.Masks[1]), blue(layout.Masks[2]);
  for (int32_t y = 0; y < layout.Height; ++y) {
    const uint8_t* in = data + layout.PixelOffset + layout.RowBytes * static_cast<size_t>(y);
    uint8_t* row = outputRow(y);
    switch (layout.BitCount) {
      case 1:
      case 4:
      case 8:
        for (int32_t x = 0; x < w; ++x) putIndex(row, x, platform::IndexAt(in, x, layout.BitCount));
        break;
      case 24:
        // Copies the pixels without the padding that fills stored rows to a multiple of 4: a width
        // of 5 takes 15 of 16 bytes.
        std::memcpy(row, in, 3 * static_cast<size_t>(w));
        break;
      case 16:
      case 32:
        for (int32_t x = 0; x < w; ++x) {
          const uint32_t v = layout.BitCount == 16 ? LittleEndian16(in + 2 * x) : LittleEndian32(in + 4 * x);
          PutPixel(row, x, red.Widen(v), green.Widen(v), blue.Widen(v));
        }
        break;
    }
  }
  return result;
}
