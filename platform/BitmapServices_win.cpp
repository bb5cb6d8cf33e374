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

long LiveBitmapObjects() { return static_cast<long>(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS)); }

}  // namespace platform
