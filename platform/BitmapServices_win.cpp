#include <windows.h>

#include "platform/BitmapServices.h"
#include "platform/RowMemory.h"
#include "platform/Gdi_win.h"

#include <cstring>
#include <vector>

namespace platform {
namespace {

// Wine reports a top-down section's height as positive. GDI itself knows the order:
// fetch scan lines counted from the bottom and see which end of the memory holds them
// (a picture whose rows read the same both ways needs no answer).
bool StoredTopDown(HBITMAP handle, const DIBSECTION& ds) {
  if (ds.dsBmih.biHeight < 0) return true;
  const LONG height = ds.dsBm.bmHeight;
  const size_t stride = static_cast<size_t>(ds.dsBm.bmWidthBytes);
  const size_t used = (static_cast<size_t>(ds.dsBm.bmWidth) * ds.dsBmih.biBitCount + 7) / 8;
  if (height < 2 || !ds.dsBm.bmBits) return false;
  struct {
    BITMAPINFOHEADER Header;
    RGBQUAD Colours[256];
  } info{};
  info.Header = ds.dsBmih;
  info.Header.biHeight = height;
  if (info.Header.biCompression == BI_BITFIELDS)
    std::memcpy(info.Colours, ds.dsBitfields, sizeof ds.dsBitfields);
  const MemoryDc dc;
  if (!dc) return false;
  std::vector<uint8_t> line(stride);
  const auto* bits = static_cast<const uint8_t*>(ds.dsBm.bmBits);
  bool topDown = false;
  for (LONG y = 0; y < height / 2; ++y) {
    if (GetDIBits(dc.Get(), handle, static_cast<UINT>(y), 1, line.data(),
                  reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS) != 1)
      break;
    const bool atStart = std::memcmp(line.data(), bits + stride * y, used) == 0;
    const bool atEnd = std::memcmp(line.data(), bits + stride * (height - 1 - y), used) == 0;
    if (atStart != atEnd) {
      topDown = atEnd;
      break;
    }
  }
  return topDown;
}

}  // namespace

BitmapHandle CreateScreenBitmap(int32_t width, int32_t height) {
  const WindowDc screen;
  return CreateCompatibleBitmap(screen.Get(), width, height);
}

bool DescribeHandle(BitmapHandle handle, HandleDescription& d) {
  d = HandleDescription{};
  if (!handle || GetObjectType(handle) != OBJ_BITMAP) return false;
  DIBSECTION ds{};
  int got = GetObjectA(handle, sizeof ds, &ds);
  if (got == static_cast<int>(sizeof ds)) {
    d.IsDibSection = true;
    d.Width = ds.dsBm.bmWidth;
    d.Height = ds.dsBm.bmHeight;
    d.BitsPerPixel = ds.dsBmih.biBitCount;
    for (int i = 0; i < 3; ++i) d.Masks[i] = ds.dsBitfields[i];
    d.Bits = ds.dsBm.bmBits;
    d.ImageSize = ds.dsBmih.biSizeImage;
    d.TopDown = StoredTopDown(static_cast<HBITMAP>(handle), ds);
    return true;
  }
  BITMAP bm{};
  if (GetObjectA(handle, sizeof bm, &bm) != static_cast<int>(sizeof bm)) return false;
  d.Width = bm.bmWidth;
  d.Height = bm.bmHeight;
  d.BitsPerPixel = bm.bmBitsPixel;
  return true;
}

// Converts in bands of rows: Wine holds its GDI lock for the length of one call, and
// the window thread must not wait behind a whole large picture.
bool ConvertToRows(BitmapHandle handle, BitmapInfo& info, void* rows) {
  constexpr LONG BandRows = 128;
  const LONG height = info.Header.Height;
  const size_t stride = static_cast<size_t>(RowStride(static_cast<uint32_t>(info.Header.Width), info.Header.BitCount));
  const MemoryDc dc;
  if (!dc) return false;
  bool converted = true;
  for (LONG start = 0; start < height && converted; start += BandRows) {
    const LONG count = height - start < BandRows ? height - start : BandRows;
    converted = GetDIBits(dc.Get(), static_cast<HBITMAP>(handle), static_cast<UINT>(start),
                          static_cast<UINT>(count), static_cast<uint8_t*>(rows) + stride * start,
                          reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS) == count;
  }
  return converted;
}

BitmapHandle CreateDibSection(const BitmapInfo& info, void** bits) {
  void* pixels = nullptr;
  HBITMAP b = CreateDIBSection(nullptr, reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS,
                               &pixels, nullptr, 0);
  if (b && !pixels) {
    DeleteObject(b);
    b = nullptr;
  }
  if (bits) *bits = b ? pixels : nullptr;
  return b;
}

void DeleteHandle(BitmapHandle handle) {
  if (handle) DeleteObject(handle);
}

void* SystemZeroedBlock(size_t bytes) { return GlobalAlloc(GPTR, bytes); }
void SystemFreeBlock(void* block) { GlobalFree(block); }

namespace {

// Wine answers GetGuiResources with 0; there the GDI objects are counted in the
// process's handle table, which Wine keeps at the PEB's GdiSharedHandleTable with
// 24-byte entries whose type byte is nonzero while the handle is in use. Device
// contexts, with the region and surface each one holds, are left out: Wine keeps the
// screen DCs that GetDC hands out in a cache that grows when threads ask at once.
long CountWineGdiObjects() {
  constexpr uint8_t DcType = 1, RegionType = 4, SurfaceType = 5;
  struct WineHandleEntry {
    uint64_t Object;
    uint32_t Owner;
    uint16_t Unique;
    uint8_t Type;
    uint8_t Flags;
    uint64_t UserPointer;
  };
  static_assert(sizeof(WineHandleEntry) == 24, "Wine handle entry");
  constexpr int MaxHandles = 0x10000;
  // The 32-bit TEB holds the PEB's address at fs:[0x30].
  uintptr_t pebAddress;
  __asm__("movl %%fs:0x30, %0" : "=r"(pebAddress));
  const auto* peb = reinterpret_cast<const uint8_t*>(pebAddress);
  const auto* table = *reinterpret_cast<const WineHandleEntry* const*>(peb + 0x94);
  if (!table) return 0;
  long count = 0;
  for (int i = 0; i < MaxHandles; ++i)
    if (table[i].Type && table[i].Type != DcType && table[i].Type != RegionType && table[i].Type != SurfaceType)
      ++count;
  return count;
}

bool RunsUnderWine() {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

}  // namespace

// The GDI objects of the process: leaks of bitmaps show here, and so would leaks of
// the fonts and brushes used around them.
long LiveBitmapObjects() {
  static const bool wine = RunsUnderWine();
  if (wine) return CountWineGdiObjects();
  return static_cast<long>(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS));
}

}  // namespace platform
