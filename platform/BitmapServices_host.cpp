// In-memory stand-in for the GDI bitmap services. A handle points to a HostBitmap.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "platform/BitmapServices.h"
#include "platform/RowMemory.h"
#include "platform/PixelRules.h"

namespace platform {
namespace {

std::atomic<long> LiveObjects{0};

struct HostBitmap {
  bool IsDib = false;
  int32_t Width = 0;
  int32_t Height = 0;
  bool TopDown = false;  // DIB sections made with a negative height
  uint16_t BitsPerPixel = 32;
  uint32_t Masks[3] = {0, 0, 0};
  PaletteEntry Palette[256] = {};
  uint8_t* Bits = nullptr;  // device bitmaps: allocated on first conversion (content undefined)
  uint32_t ImageSize = 0;
};

int32_t StrideOf(int32_t width, uint16_t bits) { return static_cast<int32_t>(RowStride(width, bits)); }

// Size of a raster, or 0 when it is not one the program may make.
uint32_t RasterSize(int32_t width, int32_t height, uint16_t bits) {
  if (width <= 0 || height <= 0 || !RasterFits(width, height, bits)) return 0;
  return static_cast<uint32_t>(RasterBytes(width, height, bits));
}

struct Rgb {
  uint8_t B, G, R;
};

void DefaultMasks(uint16_t bits, uint32_t masks[3]) {
  if (bits == 16) {
    masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
  } else {
    masks[0] = 0xFF0000, masks[1] = 0x00FF00, masks[2] = 0x0000FF;
  }
}

// Reads one row of the source into blue, green, red triples.
void ReadRow(const HostBitmap& b, const uint8_t* row, Rgb* out) {
  const int32_t w = b.Width;
  switch (b.BitsPerPixel) {
    case 1:
    case 4:
    case 8:
      for (int32_t x = 0; x < w; ++x) {
        const PaletteEntry& p = b.Palette[IndexAt(row, x, b.BitsPerPixel)];
        out[x] = {p.Blue, p.Green, p.Red};
      }
      break;
    case 16: {
      const MaskChannel red(b.Masks[0]), green(b.Masks[1]), blue(b.Masks[2]);
      for (int32_t x = 0; x < w; ++x) {
        const uint32_t v = row[2 * x] | (row[2 * x + 1] << 8);
        out[x] = {blue.Widen(v), green.Widen(v), red.Widen(v)};
      }
      break;
    }
    case 24:
      std::memcpy(out, row, 3 * static_cast<size_t>(w));
      break;
    case 32:
      for (int32_t x = 0; x < w; ++x) out[x] = {row[4 * x], row[4 * x + 1], row[4 * x + 2]};
      break;
    default:
      std::memset(out, 0, 3 * static_cast<size_t>(w));
  }
}

void WriteRow(const Rgb* in, int32_t w, uint16_t bits, const uint32_t* masks, uint8_t* row) {
  switch (bits) {
    case 16: {
      const MaskChannel red(masks[0]), green(masks[1]), blue(masks[2]);
      for (int32_t x = 0; x < w; ++x) {
        const uint32_t v = red.Narrow(in[x].R) | green.Narrow(in[x].G) | blue.Narrow(in[x].B);
        row[2 * x] = static_cast<uint8_t>(v), row[2 * x + 1] = static_cast<uint8_t>(v >> 8);
      }
      break;
    }
    case 24:
      std::memcpy(row, in, 3 * static_cast<size_t>(w));
      break;
    case 32:
      for (int32_t x = 0; x < w; ++x) {
        row[4 * x] = in[x].B, row[4 * x + 1] = in[x].G, row[4 * x + 2] = in[x].R, row[4 * x + 3] = 0;
      }
      break;
  }
}

}  // namespace

BitmapHandle CreateScreenBitmap(int32_t width, int32_t height) {
  if (RasterSize(width, height, 32) == 0) return nullptr;
  auto* b = new (std::nothrow) HostBitmap;
  if (!b) return nullptr;
  b->Width = width;
  b->Height = height;
  ++LiveObjects;
  return b;
}

bool DescribeHandle(BitmapHandle handle, HandleDescription& d) {
  if (!handle) return false;
  const auto* b = static_cast<const HostBitmap*>(handle);
  d = HandleDescription{};
  d.Width = b->Width;
  d.Height = b->Height;
  d.IsDibSection = b->IsDib;
  d.TopDown = b->TopDown;
  d.BitsPerPixel = b->BitsPerPixel;
  std::memcpy(d.Masks, b->Masks, sizeof d.Masks);
  d.Bits = b->IsDib ? b->Bits : nullptr;
  d.ImageSize = b->IsDib ? b->ImageSize : 0;
  return true;
}

bool ConvertToRows(BitmapHandle handle, BitmapInfo& info, void* rows) {
  if (!handle || !rows) return false;
  auto* b = static_cast<HostBitmap*>(handle);
  const BitmapInfoHeader& h = info.Header;
  if (h.Width != b->Width || h.Height != b->Height) return false;
  if (h.BitCount != 16 && h.BitCount != 24 && h.BitCount != 32) return false;
  uint32_t masks[3];
  if (h.Compression == 3) {
    std::memcpy(masks, info.Masks(), sizeof masks);
  } else if (h.Compression == 0) {
    DefaultMasks(h.BitCount, masks);
  } else {
    return false;
  }
  const int32_t outStride = StrideOf(h.Width, h.BitCount);
  uint8_t* out = static_cast<uint8_t*>(rows);
  if (!b->Bits) {
    // A device bitmap nobody has drawn on: its content is undefined, show it black.
    std::memset(out, 0, static_cast<size_t>(outStride) * h.Height);
    return true;
  }
  const int32_t inStride = StrideOf(b->Width, b->BitsPerPixel);
  if (h.BitCount == b->BitsPerPixel && h.BitCount == 24 && !b->TopDown) {
    std::memcpy(out, b->Bits, static_cast<size_t>(outStride) * h.Height);
    return true;
  }
  Rgb* line = static_cast<Rgb*>(std::malloc(sizeof(Rgb) * static_cast<size_t>(b->Width)));
  if (!line) return false;
  for (int32_t y = 0; y < h.Height; ++y) {
    const int32_t from = b->TopDown ? h.Height - 1 - y : y;
    ReadRow(*b, b->Bits + static_cast<size_t>(inStride) * from, line);
    WriteRow(line, b->Width, h.BitCount, masks, out + static_cast<size_t>(outStride) * y);
  }
  std::free(line);
  return true;
}

BitmapHandle CreateDibSection(const BitmapInfo& info, void** bits) {
  if (bits) *bits = nullptr;
  const BitmapInfoHeader& h = info.Header;
  const uint16_t bpp = h.BitCount;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return nullptr;
  const int32_t height = h.Height == std::numeric_limits<int32_t>::min() ? 0 : std::abs(h.Height);
  uint32_t size = RasterSize(h.Width, height, bpp);
  if (size == 0) return nullptr;
  auto* b = new (std::nothrow) HostBitmap;
  if (!b) return nullptr;
  b->Bits = static_cast<uint8_t*>(std::calloc(size, 1));
  if (!b->Bits) {
    delete b;
    return nullptr;
  }
  b->IsDib = true;
  b->Width = h.Width;
  b->Height = height;
  b->TopDown = h.Height < 0;
  b->BitsPerPixel = bpp;
  b->ImageSize = size;
  if (h.Compression == 3)
    std::memcpy(b->Masks, info.Masks(), sizeof b->Masks);
  else if (bpp == 16 || bpp == 32)
    DefaultMasks(bpp, b->Masks);
  if (bpp <= 8) std::memcpy(b->Palette, info.Palette, sizeof b->Palette);
  ++LiveObjects;
  if (bits) *bits = b->Bits;
  return b;
}

void DeleteHandle(BitmapHandle handle) {
  if (!handle) return;
  auto* b = static_cast<HostBitmap*>(handle);
  std::free(b->Bits);
  delete b;
  --LiveObjects;
}

void* SystemZeroedBlock(size_t bytes) { return std::calloc(bytes, 1); }
void SystemFreeBlock(void* block) { std::free(block); }

long LiveBitmapObjects() { return LiveObjects.load(); }

}  // namespace platform
