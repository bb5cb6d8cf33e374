#pragma once
// The few bitmap services that Bitmap rests on. The windows build calls GDI; the
// host build keeps pixels in memory with the same semantics (a device bitmap is
// 32-bit and its content is undefined until converted; indexed rows convert through
// their palette).
#include <cstddef>
#include <cstdint>

#include "platform/RasterLayout.h"

namespace platform {

// Opaque platform bitmap handle: an HBITMAP in the windows build.
using BitmapHandle = void*;

// Blue, green, red, reserved: the layout of RGBQUAD.
struct PaletteEntry {
  uint8_t Blue, Green, Red, Reserved;
};

// A header block with room for 256 palette entries; the three bit-field masks of a
// compression-3 header occupy the first 12 bytes after the header (Palette[0..2]).
struct BitmapInfo {
  BitmapInfoHeader Header;
  PaletteEntry Palette[256];
  uint32_t* Masks() { return reinterpret_cast<uint32_t*>(Palette); }
  const uint32_t* Masks() const { return reinterpret_cast<const uint32_t*>(Palette); }
};
static_assert(sizeof(BitmapInfo) == 40 + 256 * 4, "header block layout");

struct HandleDescription {
  int32_t Width = 0;
  int32_t Height = 0;
  bool IsDibSection = false;
  bool TopDown = false;       // DIB sections whose rows are stored top row first
  uint16_t BitsPerPixel = 0;
  uint32_t Masks[3] = {0, 0, 0};
  void* Bits = nullptr;       // DIB sections: the section's pixel memory (bottom-up rows)
  uint32_t ImageSize = 0;     // DIB sections: bytes of pixel memory
};

// A device bitmap compatible with the screen, content undefined; none on failure.
BitmapHandle CreateScreenBitmap(int32_t width, int32_t height);

// False when the handle is not a bitmap.
bool DescribeHandle(BitmapHandle handle, HandleDescription& description);

// Converts the handle's picture into rows laid out as `info` says (GetDIBits).
// `info` may receive the palette of an indexed target. False on failure.
bool ConvertToRows(BitmapHandle handle, BitmapInfo& info, void* rows);

// A DIB section described by `info` (with its colour table); `bits` receives its
// pixel memory. None on failure.
BitmapHandle CreateDibSection(const BitmapInfo& info, void** bits);

void DeleteHandle(BitmapHandle handle);

// Zero-filled row memory that is not a section's (GlobalAlloc in the windows build). Large
// blocks given back are kept a while for rows of about their size, and let go whenever an
// allocation would otherwise fail.
void* AllocateZeroedRows(size_t bytes);
void FreeRows(void* rows);

// Live bitmap handles of this process: GDI objects in the windows build, stand-in
// bitmaps on the host. Lets tests check that nothing leaks.
long LiveBitmapObjects();

}  // namespace platform
