#include <windows.h>

#include "platform/BitmapServices.h"

namespace platform {

BitmapHandle CreateScreenBitmap(int32_t width, int32_t height) {
  HDC screen = GetDC(nullptr);
  HBITMAP b = CreateCompatibleBitmap(screen, width, height);
  ReleaseDC(nullptr, screen);
  return b;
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
    d.TopDown = ds.dsBmih.biHeight < 0;
    return true;
  }
  BITMAP bm{};
  if (GetObjectA(handle, sizeof bm, &bm) != static_cast<int>(sizeof bm)) return false;
  d.Width = bm.bmWidth;
  d.Height = bm.bmHeight;
  d.BitsPerPixel = bm.bmBitsPixel;
  return true;
}

bool ConvertToRows(BitmapHandle handle, BitmapInfo& info, void* rows) {
  HDC dc = CreateCompatibleDC(nullptr);
  if (!dc) return false;
  int lines = GetDIBits(dc, static_cast<HBITMAP>(handle), 0, static_cast<UINT>(info.Header.Height),
                        rows, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS);
  DeleteDC(dc);
  return lines == info.Header.Height;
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

void* AllocateRows(size_t bytes) { return GlobalAlloc(GMEM_FIXED, bytes ? bytes : 1); }
void FreeRows(void* rows) {
  if (rows) GlobalFree(rows);
}

namespace {

// Wine answers GetGuiResources with 0; there the GDI objects are counted in the
// process's handle table, which Wine keeps at the PEB's GdiSharedHandleTable with
// 24-byte entries whose type byte is nonzero while the handle is in use.
long CountWineGdiObjects() {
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
    if (table[i].Type) ++count;
  return count;
}

bool RunsUnderWine() {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

}  // namespace

// All GDI objects of the process: leaks of bitmaps show here, and so would leaks of
// the DCs and fonts used around them.
long LiveBitmapObjects() {
  static const bool wine = RunsUnderWine();
  if (wine) return CountWineGdiObjects();
  return static_cast<long>(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS));
}

}  // namespace platform
