#include "ui/Control.h"

#include <commctrl.h>

#include <vector>

#include "platform/WideText_win.h"

namespace ui {
namespace {

// Window property that binds a handle to its object, for own and standard classes alike.
constexpr const char* ObjectProperty = "PictrimUiObject";
constexpr UINT_PTR SubclassId = 1;

Bounds ScaledBounds(const Bounds& b, UINT dpi) {
  return {ScaleToDpi(b.Left, dpi), ScaleToDpi(b.Top, dpi), ScaleToDpi(b.Width, dpi), ScaleToDpi(b.Height, dpi)};
}

}  // namespace

Control::Control(Control* parent) : parent_(parent), dpi_(parent ? parent->dpi_ : SystemDpi()) {
  if (parent) fontSpec_ = parent->fontSpec_;
}

Control::~Control() = default;

Control* Control::FromHandle(HWND handle) {
  if (!handle) return nullptr;
  return static_cast<Control*>(GetPropA(handle, ObjectProperty));
}

void Control::RegisterOwnClass(const char* className, HCURSOR cursor) {
  HINSTANCE instance = GetModuleHandleA(nullptr);
  WNDCLASSEXA existing{};
  existing.cbSize = sizeof existing;
  if (GetClassInfoExA(instance, className, &existing)) return;
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = &Control::OwnClassProc;
  wc.hInstance = instance;
  wc.hCursor = cursor ? cursor : LoadCursorA(nullptr, IDC_ARROW);
  wc.lpszClassName = className;
  RegisterClassExA(&wc);
}

void Control::Bind(HWND handle) {
  handle_ = handle;
  SetPropA(handle, ObjectProperty, this);
}

bool Control::CreateOwnClass(const char* className, const std::string& text, DWORD style,
                             DWORD exStyle, const Bounds& bounds, HWND parentOrOwner) {
  Bounds pixels = bounds;
  if (style & WS_CHILD) {
    place_ = bounds;
    placed_ = true;
    pixels = ScaledBounds(bounds, dpi_);
  }
  HWND created = CreateWindowExA(exStyle, className, text.c_str(), style, pixels.Left, pixels.Top,
                                 pixels.Width, pixels.Height, parentOrOwner, nullptr,
                                 GetModuleHandleA(nullptr), this);
  if (!created) return false;
  SetFont(fontSpec_);
  return true;
}

bool Control::CreateStandard(const char* className, const std::string& text, DWORD style,
                             DWORD exStyle, const Bounds& bounds, bool unicode) {
  HWND parent = parent_ ? parent_->Handle() : nullptr;
  place_ = bounds;
  placed_ = true;
  const Bounds b = ScaledBounds(bounds, dpi_);
  HWND created =
      unicode ? CreateWindowExW(exStyle, platform::Widen(className).c_str(), platform::Widen(text).c_str(),
                                style | WS_CHILD, b.Left, b.Top, b.Width, b.Height, parent, nullptr,
                                GetModuleHandleA(nullptr), nullptr)
              : CreateWindowExA(exStyle, className, text.c_str(), style | WS_CHILD, b.Left, b.Top, b.Width,
                                b.Height, parent, nullptr, GetModuleHandleA(nullptr), nullptr);
  if (!created) return false;
  standard_ = true;
  Bind(created);
  SetWindowSubclass(created, &Control::StandardProc, SubclassId, reinterpret_cast<DWORD_PTR>(this));
  SetFont(fontSpec_);
  return true;
}

LRESULT CALLBACK Control::OwnClassProc(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  Control* self = FromHandle(handle);
  if (!self && message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
    self = static_cast<Control*>(create->lpCreateParams);
    if (self) self->Bind(handle);
  }
  if (!self) return DefWindowProcA(handle, message, wParam, lParam);
  return self->Dispatch(message, wParam, lParam);
}

LRESULT CALLBACK Control::StandardProc(HWND handle, UINT message, WPARAM wParam, LPARAM lParam,
                                       UINT_PTR, DWORD_PTR data) {
  auto* self = reinterpret_cast<Control*>(data);
  if (!self || self->handle_ != handle) return DefSubclassProc(handle, message, wParam, lParam);
  return self->Dispatch(message, wParam, lParam);
}

LRESULT Control::Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCDESTROY) {
    LRESULT result = HandleMessage(message, wParam, lParam);
    if (standard_) RemoveWindowSubclass(handle_, &Control::StandardProc, SubclassId);
    RemovePropA(handle_, ObjectProperty);
    HandleDestroyed();
    handle_ = nullptr;
    delete this;
    return result;
  }
  return HandleMessage(message, wParam, lParam);
}

LRESULT Control::DefaultHandling(UINT message, WPARAM wParam, LPARAM lParam) {
  if (standard_) return DefSubclassProc(handle_, message, wParam, lParam);
  return DefWindowProcA(handle_, message, wParam, lParam);
}

bool Control::RouteChildMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  switch (message) {
    case WM_COMMAND: {
      Control* child = FromHandle(reinterpret_cast<HWND>(lParam));
      if (!child || child == this) return false;
      child->HandleCommand(HIWORD(wParam));
      result = 0;
      return true;
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX: {
      Control* child = FromHandle(reinterpret_cast<HWND>(lParam));
      if (!child || child == this) return false;
      HBRUSH brush = child->HandleControlColor(reinterpret_cast<HDC>(wParam));
      if (!brush) return false;
      result = reinterpret_cast<LRESULT>(brush);
      return true;
    }
    default:
      return false;
  }
}

LRESULT Control::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case InvokeMessage: {
      const auto* action = reinterpret_cast<const std::function<void()>*>(lParam);
      if (action && *action) (*action)();
      return 0;
    }
    case WM_GETFONT:
      if (!standard_) return reinterpret_cast<LRESULT>(font_.Handle());
      break;
    case WM_SETCURSOR:
      if (cursor_ && reinterpret_cast<HWND>(wParam) == handle_ && LOWORD(lParam) == HTCLIENT) {
        ::SetCursor(cursor_);
        return TRUE;
      }
      break;
    default: {
      LRESULT result = 0;
      if (RouteChildMessage(message, wParam, lParam, result)) return result;
      break;
    }
  }
  return DefaultHandling(message, wParam, lParam);
}

std::string Control::Text() const {
  if (!handle_) return {};
  int length = GetWindowTextLengthA(handle_);
  std::vector<char> buffer(static_cast<size_t>(length) + 1, '\0');
  int copied = GetWindowTextA(handle_, buffer.data(), length + 1);
  return std::string(buffer.data(), static_cast<size_t>(copied > 0 ? copied : 0));
}

void Control::SetText(const std::string& text) {
  if (handle_) SetWindowTextA(handle_, text.c_str());
}

bool Control::Enabled() const { return handle_ && IsWindowEnabled(handle_); }

void Control::SetEnabled(bool enabled) {
  if (handle_) EnableWindow(handle_, enabled ? TRUE : FALSE);
}

bool Control::Visible() const {
  return handle_ && (GetWindowLongA(handle_, GWL_STYLE) & WS_VISIBLE) != 0;
}

void Control::SetVisible(bool visible) {
  if (handle_) ShowWindow(handle_, visible ? SW_SHOWNA : SW_HIDE);
}

Bounds Control::GetBounds() const {
  RECT rect{};
  if (!handle_) return {};
  GetWindowRect(handle_, &rect);
  HWND parent = GetParent(handle_);
  if (parent && (GetWindowLongA(handle_, GWL_STYLE) & WS_CHILD)) {
    MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&rect), 2);
  }
  return {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

void Control::SetBounds(const Bounds& bounds) {
  place_ = bounds;
  placed_ = true;
  if (handle_) {
    const Bounds b = ScaledBounds(bounds, dpi_);
    SetWindowPos(handle_, nullptr, b.Left, b.Top, b.Width, b.Height, SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

void Control::SetPixelSize(int width, int height) {
  if (handle_) SetWindowPos(handle_, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Control::ApplyDpi(UINT dpi) {
  dpi_ = dpi;
  if (placed_) SetBounds(place_);
  SetFont(fontSpec_);
  Invalidate();
}

void Control::SetFont(const FontSpec& settings) {
  fontSpec_ = settings;
  Font made(settings, dpi_);
  if (handle_) SendMessageA(handle_, WM_SETFONT, reinterpret_cast<WPARAM>(made.Handle()), TRUE);
  // The old font is deleted only after the window has let go of it.
  font_ = std::move(made);
}

void Control::Invalidate() {
  if (handle_) InvalidateRect(handle_, nullptr, FALSE);
}

void Control::Destroy() {
  if (handle_) DestroyWindow(handle_);
}

void Control::Invoke(const std::function<void()>& action) {
  if (!handle_) return;
  if (GetWindowThreadProcessId(handle_, nullptr) == GetCurrentThreadId()) {
    action();
    return;
  }
  SendMessageA(handle_, InvokeMessage, 0, reinterpret_cast<LPARAM>(&action));
}

}  // namespace ui
