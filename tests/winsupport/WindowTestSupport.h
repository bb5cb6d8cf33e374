#pragma once
// What the window suites share: pumping the GUI thread's messages with a deadline,
// finding, reading and answering the dialogs of this process from a watcher thread,
// and reading back what a control paints.
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace ui {
class Control;
}

namespace wintest {

// Dispatches messages on this (the GUI) thread until `done` holds or the time is up;
// false on timeout.
bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs);
// Dispatches messages for the given time.
void PumpFor(DWORD milliseconds);

// A length, place or rectangle of the windows' design (pixels at 96 DPI) at the DPI of
// `window`, by the layer's one rule: left, top, width and height each scaled. At 96 DPI
// the design itself.
int AtDpiOf(HWND window, int design);
RECT AtDpiOf(HWND window, const RECT& design);

std::string ClassOf(HWND window);
std::string TextOf(HWND window);

// Wine lists the windows of every process on the desktop, and the window suites share
// one desktop: a watcher acts only on windows for which this holds.
bool IsOwnWindow(HWND window);

// Visible dialogs (#32770) of this process; with a thread, only those it created.
std::vector<HWND> OwnDialogs(DWORD thread = 0);

// The first window below `parent`, at any depth, for which `match` holds; or null.
HWND FindDescendant(HWND parent, const std::function<bool(HWND)>& match);
// The texts of the static controls below `dialog`, empty ones included, in the order
// of EnumChildWindows.
std::vector<std::string> StaticTexts(HWND dialog);

// The edit in which the open-file dialog takes a file name: the edit of its combo box
// 0x47C, or the plain edit 0x480 of dialogs without the combo box; null if neither.
HWND FileNameField(HWND dialog);

// A click on `button` of a dialog of this process, as the button notifies it. Post
// returns at once; Send waits up to `timeoutMs` for the dialog to take it. Both are
// false for a window of another process (nothing is sent) or when it did not answer.
bool PostButton(HWND dialog, int button);
bool SendButton(HWND dialog, int button, UINT timeoutMs);

// Waits until `dialog` is gone or hidden; false when the time is up first.
bool WaitGone(HWND dialog, DWORD timeoutMs);

// The colour at (x, y) of what `control` paints into its client area (WM_PRINTCLIENT
// into a bitmap of its size).
COLORREF PixelOf(ui::Control& control, int x, int y);

}  // namespace wintest
