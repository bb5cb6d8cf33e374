#pragma once
// Dots per inch of the screens the windows are on. The windows are designed in pixels at
// 96 DPI; on any other DPI every place, size, font height and painted line is that value
// scaled by DPI / 96 with the one rounding rule of ScaleToDpi. The functions that know a
// window's or a monitor's own DPI come with Windows 10; before it every window has the
// system's.
#include <windows.h>

namespace ui {

constexpr UINT DesignDpi = 96;

// A length of the design at `dpi`: MulDiv's rounding, to the nearest pixel and halves
// away from zero, so 17 at 144 DPI (25.5) is 26 and -12 is -18.
inline int ScaleToDpi(int value, UINT dpi) { return MulDiv(value, static_cast<int>(dpi), static_cast<int>(DesignDpi)); }

// The DPI of the system (of the primary screen when the program started).
UINT SystemDpi();
// The DPI of the monitor the window is on, for a window that is aware of each monitor's
// DPI; the system's otherwise.
UINT DpiOfWindow(HWND window);
// A system metric (icon sizes, frame widths) at `dpi`.
int SystemMetricForDpi(int index, UINT dpi);
// The window rectangle for a client rectangle, with the frame at `dpi`.
void AdjustFrameForDpi(RECT& rect, DWORD style, DWORD exStyle, UINT dpi);
// Lets the system scale a top-level window's caption and frame with its monitor's DPI
// (needed before Windows 10 1703's per-monitor version 2, which does it by itself). For
// WM_NCCREATE.
void EnableFrameScaling(HWND window);

}  // namespace ui
