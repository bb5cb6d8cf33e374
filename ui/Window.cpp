/*
 * Implements top-level windows and their timers. Create works out the outer size from the client
 * size in the settings, makes the window and lays it out again if its monitor has another DPI.
 * From then on HandleMessage turns window messages into callbacks and leaves the rest to Control.
 * The settings keep the unscaled client size, and FrameSize derives the outer size from it anew
 * when the DPI changes or the size is fixed.
 */
#include "ui/Window.h"

#include <shellapi.h>

#include "platform/DroppedFiles_win.h"
#include "ui/Dpi.h"

namespace ui {
namespace {

constexpr const char* WindowClass = "PICTRIM_WINDOW";

DWORD StyleFor(const WindowSettings& s) {
  // WS_CLIPCHILDREN keeps the background fill in WM_ERASEBKGND from painting over the child
  // controls.
  DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
  if (s.MinimizeBox) style |= WS_MINIMIZEBOX;
  if (s.MaximizeBox) style |= WS_MAXIMIZEBOX;
  if (s.Sizable) style |= WS_THICKFRAME;
  return style;
}

}  // namespace

void Timer::SetEnabled(bool enabled) {
  // Enabling a timer that already runs does not start its interval over.
  if (enabled == enabled_) return;
  enabled_ = enabled;
  if (!window_.Handle()) return;
  if (enabled) {
    SetTimer(window_.Handle(), id_, interval_, nullptr);
  } else {
    KillTimer(window_.Handle(), id_);
  }
}

void Timer::SetInterval(UINT milliseconds) {
  interval_ = milliseconds;
  // SetTimer with the same id replaces the running timer, so the new interval counts from now.
  if (enabled_ && window_.Handle()) SetTimer(window_.Handle(), id_, interval_, nullptr);
}

Window::Window(const WindowSettings& settings) : Control(nullptr), settings_(settings) {}

Window* Window::Create(const WindowSettings& settings) {
  RegisterOwnClass(WindowClass, nullptr);
  auto* window = new Window(settings);
  const DWORD style = StyleFor(settings);
  const DWORD exStyle =
      (settings.TaskbarButton ? WS_EX_APPWINDOW : 0) | (settings.AcceptsFiles ? WS_EX_ACCEPTFILES : 0);
  // Made at the system's DPI, where a new window opens, and laid out again below when its
  // monitor has another.
  window->PresetDpi(SystemDpi());
  RECT frame{0, 0, window->Scaled(settings.ClientWidth), window->Scaled(settings.ClientHeight)};
  AdjustFrameForDpi(frame, style, exStyle, window->Dpi());
  // The adjusted rectangle need not start at 0, so the outer size is the difference of its edges.
  Bounds bounds{CW_USEDEFAULT, CW_USEDEFAULT, frame.right - frame.left, frame.bottom - frame.top};
  window->PresetFont(settings.Font);
  if (!window->CreateOwnClass(WindowClass, settings.Caption, style, exStyle, bounds, settings.Owner)) {
    delete window;
    return nullptr;
  }
  const UINT dpi = DpiOfWindow(window->Handle());
  if (dpi != window->Dpi()) window->ApplyDpi(dpi);
  return window;
}

SIZE Window::FrameSize() const {
  // Starts from the settings, not from the present window, so rounding does not add up over
  // several DPI changes. The styles are read live because they can change after creation.
  RECT frame{0, 0, Scaled(settings_.ClientWidth), Scaled(settings_.ClientHeight)};
  AdjustFrameForDpi(frame, static_cast<DWORD>(GetWindowLongA(Handle(), GWL_STYLE)),
                    static_cast<DWORD>(GetWindowLongA(Handle(), GWL_EXSTYLE)), Dpi());
  return {frame.right - frame.left, frame.bottom - frame.top};
}

void Window::ApplyDpi(UINT dpi) {
  Control::ApplyDpi(dpi);
  if (!Handle()) return;
  const SIZE frame = FrameSize();
  // Comes before the resize: SetWindowPos can raise WM_GETMINMAXINFO, which would hold the window
  // to the old size.
  if (fixedSize_) fixedWindowSize_ = frame;
  SetWindowPos(Handle(), nullptr, 0, 0, frame.cx, frame.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  if (iconResource_) SetIconFromResource(iconResource_);
}

namespace {

BOOL CALLBACK ApplyDpiToControl(HWND child, LPARAM dpi) {
  // The enumeration reaches nested children too. Windows that are not controls of this layer are
  // passed over, and TRUE keeps it going.
  if (Control* control = Control::FromHandle(child)) control->ApplyDpi(static_cast<UINT>(dpi));
  return TRUE;
}

}  // namespace

void Window::MoveToDpi(UINT dpi, const RECT& suggested) {
  ApplyDpi(dpi);
  EnumChildWindows(Handle(), ApplyDpiToControl, static_cast<LPARAM>(dpi));
  // Only the position is taken from the suggestion; ApplyDpi has already set the size from the
  // settings.
  SetWindowPos(Handle(), nullptr, suggested.left, suggested.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Window::Show() {
  if (!Handle()) return;
  ShowWindow(Handle(), SW_SHOW);
  SetForegroundWindow(Handle());
  SetFocus(Handle());
}

void Window::Hide() {
  if (Handle()) ShowWindow(Handle(), SW_HIDE);
}

void Window::PostClose() {
  // Posted, so the call returns before the window closes, and OnCloseQuery can still refuse.
  if (Handle()) PostMessageA(Handle(), WM_CLOSE, 0, 0);
}

void Window::SetIcon(HICON big, HICON small) {
  if (!Handle()) return;
  SendMessageA(Handle(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
  SendMessageA(Handle(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
}

void Window::SetIconFromResource(int resource) {
  // Remembered so that ApplyDpi can load the icons again in the size for the new DPI.
  iconResource_ = resource;
  // Shared icons belong to the system's cache: nothing to release.
  const auto load = [this, resource](int side) {
    const int size = SystemMetricForDpi(side, Dpi());
    return static_cast<HICON>(
        LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(resource), IMAGE_ICON, size, size, LR_SHARED));
  };
  SetIcon(load(SM_CXICON), load(SM_CXSMICON));
}

HICON Window::Icon() const {
  if (!Handle()) return nullptr;
  return reinterpret_cast<HICON>(SendMessageA(Handle(), WM_GETICON, ICON_BIG, 0));
}

HICON Window::SmallIcon() const {
  if (!Handle()) return nullptr;
  return reinterpret_cast<HICON>(SendMessageA(Handle(), WM_GETICON, ICON_SMALL, 0));
}

namespace {

void ChangeStyle(HWND handle, DWORD bits, bool present) {
  LONG style = GetWindowLongA(handle, GWL_STYLE);
  LONG changed = present ? (style | static_cast<LONG>(bits)) : (style & ~static_cast<LONG>(bits));
  if (changed == style) return;
  SetWindowLongA(handle, GWL_STYLE, changed);
  // Windows keeps using the old frame after a style change until SWP_FRAMECHANGED makes it work
  // the frame out again.
  SetWindowPos(handle, nullptr, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

}  // namespace

void Window::SetMaximizeBox(bool present) {
  if (Handle()) ChangeStyle(Handle(), WS_MAXIMIZEBOX, present);
}

void Window::SetMinimizeBox(bool present) {
  if (Handle()) ChangeStyle(Handle(), WS_MINIMIZEBOX, present);
}

void Window::RemoveCloseCommand() {
  if (!Handle()) return;
  // FALSE gives this window's own copy of the system menu, so other windows keep their Close
  // command. PostClose still works, as it does not go through the menu.
  HMENU menu = GetSystemMenu(Handle(), FALSE);
  if (menu) DeleteMenu(menu, SC_CLOSE, MF_BYCOMMAND);
  DrawMenuBar(Handle());
}

SIZE Window::ClientSize() const {
  RECT rect{};
  if (Handle()) GetClientRect(Handle(), &rect);
  return {rect.right - rect.left, rect.bottom - rect.top};
}

void Window::CenterOnScreen() {
  if (!Handle()) return;
  RECT rect{};
  GetWindowRect(Handle(), &rect);
  int width = rect.right - rect.left;
  int height = rect.bottom - rect.top;
  // These metrics are the primary monitor's: a window 800 wide on a screen of 1920 goes to 560.
  int left = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
  int top = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
  SetWindowPos(Handle(), nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Window::MakeFixedSize() {
  if (!Handle()) return;
  // The styles go first because FrameSize reads them from the window. fixedSize_ is set only once
  // the size is known, since WM_GETMINMAXINFO relies on both.
  ChangeStyle(Handle(), WS_THICKFRAME | WS_MAXIMIZEBOX, false);
  // Taking the sizing border away changes the frame; the client area stays the settings'.
  fixedWindowSize_ = FrameSize();
  fixedSize_ = true;
  SetWindowPos(Handle(), nullptr, 0, 0, fixedWindowSize_.cx, fixedWindowSize_.cy,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

Timer* Window::CreateTimer(UINT milliseconds) {
  // Ids run from 1, as the first timer finds the list empty, and WM_TIMER uses them to find its
  // timer. The window owns the timer; the pointer returned is valid until HandleDestroyed.
  timers_.push_back(std::unique_ptr<Timer>(new Timer(*this, timers_.size() + 1, milliseconds)));
  return timers_.back().get();
}

LRESULT Window::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  // Registered by the taskbar under this name; 0 where the system gives none.
  static const UINT taskbarButtonCreated = RegisterWindowMessageA("TaskbarButtonCreated");
  // Without the test for 0, a failed registration would make message 0 look like this one.
  if (message == taskbarButtonCreated && taskbarButtonCreated != 0) {
    if (OnTaskbarButtonCreated) OnTaskbarButtonCreated();
    return 0;
  }
  switch (message) {
    case WM_NCCREATE:
      EnableFrameScaling(Handle());
      // Does not return here: a result of 0 for WM_NCCREATE would stop the window from being
      // created.
      break;
    case WM_DPICHANGED:
      MoveToDpi(HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
      return 0;
    case WM_DROPFILES:
      TakeDroppedFiles(wParam);
      return 0;
    case WM_CLOSE:
      // Without a handler the window simply closes; a handler that returns false keeps it open.
      if (OnCloseQuery && !OnCloseQuery()) return 0;
      DestroyWindow(Handle());
      return 0;
    case WM_ENDSESSION:
      if (wParam && OnEndSession) OnEndSession();
      return 0;
    case WM_DESTROY:
      // The handler runs first, while the child windows and timers still exist.
      if (OnDestroy) OnDestroy();
      for (auto& timer : timers_) {
        if (timer->enabled_) KillTimer(Handle(), timer->id_);
        timer->enabled_ = false;
      }
      // Only the main window ends the message loop; closing another one leaves the program
      // running.
      if (settings_.IsMainWindow) PostQuitMessage(0);
      return 0;
    case WM_TIMER:
      for (auto& timer : timers_) {
        if (timer->id_ == wParam) {
          // A WM_TIMER already in the queue can arrive after KillTimer, so the flag is checked
          // again. Returning right after the tick also keeps the loop away from timers_, which the
          // handler may have extended.
          if (timer->enabled_ && timer->OnTick) timer->OnTick();
          return 0;
        }
      }
      break;
    case WM_GETMINMAXINFO:
      if (fixedSize_) {
        auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
        // Equal lower and upper limits leave no other size to drag to.
        info->ptMinTrackSize = {fixedWindowSize_.cx, fixedWindowSize_.cy};
        info->ptMaxTrackSize = {fixedWindowSize_.cx, fixedWindowSize_.cy};
        return 0;
      }
      break;
    case WM_NCHITTEST:
      if (fixedSize_) {
        LRESULT hit = DefaultHandling(message, wParam, lParam);
        // The edges offer no sizing cursors.
        if (hit >= HTLEFT && hit <= HTBOTTOMRIGHT) return HTBORDER;
        return hit;
      }
      break;
    case WM_ERASEBKGND: {
      RECT rect;
      GetClientRect(Handle(), &rect);
      // A system colour brush belongs to Windows and must not be deleted. The 1 returned says the
      // background is done.
      FillRect(reinterpret_cast<HDC>(wParam), &rect, GetSysColorBrush(COLOR_BTNFACE));
      return 1;
    }
    default:
      break;
  }
  return Control::HandleMessage(message, wParam, lParam);
}

void Window::TakeDroppedFiles(WPARAM dropHandle) {
  const auto drop = reinterpret_cast<HDROP>(dropHandle);
  // The names are copied out before DragFinish, which makes the handle invalid; the handler gets
  // only the copies.
  const std::vector<std::string> paths = platform::DroppedFileNames(drop);
  // The drop's memory is the system's to free, whatever the handler does.
  DragFinish(drop);
  if (OnDropFiles && !paths.empty()) OnDropFiles(paths);
}

// Takes kept_ apart from the back, so what was added last goes first; a plain clear() need not
// keep that order. Pointers from CreateTimer are invalid afterwards.
void Window::HandleDestroyed() {
  while (!kept_.empty()) kept_.pop_back();
  timers_.clear();
}

}  // namespace ui
