#include "ui/Dpi.h"

namespace ui {
namespace {

// A function of user32 that older Windows versions lack, or null.
template <class Function>
Function User32(const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("user32.dll"), name)));
}

}  // namespace

UINT SystemDpi() {
  static const UINT dpi = [] {
    if (const auto forSystem = User32<UINT(WINAPI*)()>("GetDpiForSystem")) return forSystem();
    HDC screen = GetDC(nullptr);
    const int logical = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 0;
    if (screen) ReleaseDC(nullptr, screen);
    return logical > 0 ? static_cast<UINT>(logical) : DesignDpi;
  }();
  return dpi;
}

UINT DpiOfWindow(HWND window) {
  static const auto forWindow = User32<UINT(WINAPI*)(HWND)>("GetDpiForWindow");
  const UINT dpi = forWindow && window ? forWindow(window) : 0;
  return dpi ? dpi : SystemDpi();
}

int SystemMetricForDpi(int index, UINT dpi) {
  static const auto forDpi = User32<int(WINAPI*)(int, UINT)>("GetSystemMetricsForDpi");
  if (forDpi) return forDpi(index, dpi);
  // Without it the metrics are the system's DPI; scaled from there to the one asked for.
  return MulDiv(GetSystemMetrics(index), static_cast<int>(dpi), static_cast<int>(SystemDpi()));
}

void AdjustFrameForDpi(RECT& rect, DWORD style, DWORD exStyle, UINT dpi) {
  static const auto forDpi = User32<BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT)>("AdjustWindowRectExForDpi");
  if (!forDpi || !forDpi(&rect, style, FALSE, exStyle, dpi)) AdjustWindowRectEx(&rect, style, FALSE, exStyle);
}

void EnableFrameScaling(HWND window) {
  static const auto enable = User32<BOOL(WINAPI*)(HWND)>("EnableNonClientDpiScaling");
  if (enable) enable(window);
}

}  // namespace ui
