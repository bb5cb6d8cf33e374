#include "ui/GradientControls.h"

#include <windowsx.h>

#include <algorithm>

#include "platform/Gdi_win.h"

namespace ui {
namespace {

TRIVERTEX Vertex(int x, int y, COLORREF color) {
  TRIVERTEX v{};
  v.x = x;
  v.y = y;
  v.Red = static_cast<COLOR16>(GetRValue(color) << 8);
  v.Green = static_cast<COLOR16>(GetGValue(color) << 8);
  v.Blue = static_cast<COLOR16>(GetBValue(color) << 8);
  return v;
}

void FillTwoColors(HDC dc, const RECT& r, COLORREF from, COLORREF to, bool vertical) {
  TRIVERTEX v[2] = {Vertex(r.left, r.top, from), Vertex(r.right, r.bottom, to)};
  GRADIENT_RECT g{0, 1};
  GradientFill(dc, v, 2, &g, 1, vertical ? GRADIENT_FILL_RECT_V : GRADIENT_FILL_RECT_H);
}

void FillGradient(HDC dc, const RECT& r, const StateLook& look) {
  if (r.right <= r.left || r.bottom <= r.top) return;
  switch (look.Style) {
    case GradientStyle::Solid: {
      const platform::Brush brush(CreateSolidBrush(look.ColorFrom));
      FillRect(dc, &r, brush.Get());
      break;
    }
    case GradientStyle::TopToBottom:
      FillTwoColors(dc, r, look.ColorFrom, look.ColorTo, true);
      break;
    case GradientStyle::BottomToTop:
      FillTwoColors(dc, r, look.ColorTo, look.ColorFrom, true);
      break;
    case GradientStyle::LeftToRight:
      FillTwoColors(dc, r, look.ColorFrom, look.ColorTo, false);
      break;
    case GradientStyle::VerticalMirror: {
      int middle = r.top + (r.bottom - r.top) / 2;
      FillTwoColors(dc, {r.left, r.top, r.right, middle}, look.ColorFrom, look.ColorTo, true);
      FillTwoColors(dc, {r.left, middle, r.right, r.bottom}, look.ColorTo, look.ColorFrom, true);
      break;
    }
  }
}

void FillSolid(HDC dc, const RECT& r, COLORREF color) {
  const platform::Brush brush(CreateSolidBrush(color));
  FillRect(dc, &r, brush.Get());
}

platform::Region FaceRegion(const RECT& r, const StateLook& look) {
  if (look.RoundWidth > 0 && look.RoundHeight > 0) {
    int w = std::min<int>(look.RoundWidth, r.right - r.left);
    int h = std::min<int>(look.RoundHeight, r.bottom - r.top);
    return platform::Region(CreateRoundRectRgn(r.left, r.top, r.right + 1, r.bottom + 1, w, h));
  }
  return platform::Region(CreateRectRgn(r.left, r.top, r.right, r.bottom));
}

bool ContainsCursor(HWND handle, LPARAM lParam) {
  RECT client;
  GetClientRect(handle, &client);
  POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  return PtInRect(&client, point) != FALSE;
}

}  // namespace

// GradientControl

bool GradientControl::CreateGradient(const char* className, const GradientSettings& settings,
                                     DWORD extraStyle) {
  RegisterOwnClass(className, nullptr);
  DWORD style = WS_CHILD | WS_CLIPSIBLINGS | extraStyle;
  if (settings.Visible) style |= WS_VISIBLE;
  if (!settings.Enabled) style |= WS_DISABLED;
  return CreateOwnClass(className, settings.Text, style, 0, settings.Place,
                        Parent() ? Parent()->Handle() : nullptr);
}

void GradientControl::SetLook(const GradientLook& look) {
  look_ = look;
  Invalidate();
}

void GradientControl::SetOuterColor(COLORREF color) {
  look_.SetOuterColor(color);
  Invalidate();
}

ControlState GradientControl::PaintedState() const {
  if (!Enabled()) return ControlState::Disabled;
  if (pressed_ && hover_) return ControlState::Pressed;
  if (hover_) return ControlState::Hover;
  return ControlState::Normal;
}

StateLook GradientControl::Scaled(const StateLook& state) const {
  StateLook scaled = state;
  scaled.BorderWidth = Scaled(state.BorderWidth);
  scaled.RoundWidth = Scaled(state.RoundWidth);
  scaled.RoundHeight = Scaled(state.RoundHeight);
  return scaled;
}

RECT GradientControl::CaptionRect(const RECT& client) const {
  return {client.left + Scaled(look_.Margins.Left), client.top + Scaled(look_.Margins.Top),
          client.right + Scaled(look_.Margins.Right), client.bottom + Scaled(look_.Margins.Bottom)};
}

void GradientControl::PaintFace(HDC dc, const RECT& face, const StateLook& state) const {
  const platform::Region region = FaceRegion(face, state);
  SelectClipRgn(dc, region.Get());
  FillGradient(dc, face, state);
  SelectClipRgn(dc, nullptr);
  if (state.BorderWidth > 0) {
    const platform::Brush border(CreateSolidBrush(state.BorderColor));
    FrameRgn(dc, region.Get(), border.Get(), state.BorderWidth, state.BorderWidth);
  }
}

void GradientControl::PaintCaption(HDC dc, const RECT& area, const StateLook& state,
                                   UINT format) const {
  std::string text = Text();
  if (text.empty()) return;
  RECT r = area;
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, state.TextColor);
  DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &r,
            format | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_NOCLIP);
}

void GradientControl::PaintBuffered(HDC dc) {
  RECT client;
  GetClientRect(Handle(), &client);
  int width = std::max<int>(client.right, 1);
  int height = std::max<int>(client.bottom, 1);
  // Painted off screen and copied in one go, so nothing flickers.
  const platform::MemoryDc memory(dc);
  const platform::GdiBitmap bitmap(CreateCompatibleBitmap(dc, width, height));
  const platform::Selection bitmapSelected(memory.Get(), bitmap.Get());
  const platform::Selection fontSelected(memory.Get(), FontHandle());
  Paint(memory.Get(), client);
  BitBlt(dc, 0, 0, width, height, memory.Get(), 0, 0, SRCCOPY);
}

LRESULT GradientControl::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(Handle(), &ps);
      PaintBuffered(dc);
      EndPaint(Handle(), &ps);
      return 0;
    }
    case WM_PRINTCLIENT:
      PaintBuffered(reinterpret_cast<HDC>(wParam));
      return 0;
    case WM_SETTEXT:
    case WM_ENABLE: {
      if (message == WM_ENABLE && !wParam) hover_ = pressed_ = false;
      LRESULT result = DefaultHandling(message, wParam, lParam);
      Invalidate();
      return result;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      Invalidate();
      break;
    default:
      break;
  }
  if (TakesClicks()) {
    switch (message) {
      case WM_MOUSEMOVE: {
        bool inside = ContainsCursor(Handle(), lParam);
        if (!pressed_ && !hover_) {
          TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, Handle(), 0};
          TrackMouseEvent(&track);
        }
        if (inside != hover_) {
          hover_ = inside;
          Invalidate();
        }
        return 0;
      }
      case WM_MOUSELEAVE:
        if (!pressed_) {
          hover_ = false;
          Invalidate();
        }
        return 0;
      case WM_LBUTTONDOWN:
        SetFocus(Handle());
        pressed_ = true;
        hover_ = true;
        SetCapture(Handle());
        Invalidate();
        return 0;
      case WM_LBUTTONUP: {
        if (!pressed_) return 0;
        bool inside = ContainsCursor(Handle(), lParam);
        pressed_ = false;
        hover_ = inside;
        ReleaseCapture();
        Invalidate();
        // Last: the handler may destroy this control.
        if (inside) Clicked();
        return 0;
      }
      case WM_CAPTURECHANGED:
        if (pressed_) {
          pressed_ = false;
          Invalidate();
        }
        return 0;
      case WM_KEYDOWN:
        // A control that was disabled while it had the focus still gets keys.
        if (wParam == VK_SPACE || wParam == VK_RETURN) {
          if (Enabled()) Clicked();
          return 0;
        }
        break;
      case BM_CLICK:
        if (Enabled()) Clicked();
        return 0;
      default:
        break;
    }
  }
  return Control::HandleMessage(message, wParam, lParam);
}

// Panel

GradientSettings Panel::Defaults() { return WithLook(GradientLook::DefaultPanel()); }

Panel* Panel::Create(Control& parent, const GradientSettings& settings) {
  return Made(new Panel(parent, settings.Look), PanelClass, settings, WS_CLIPCHILDREN);
}

void Panel::Paint(HDC dc, const RECT& client) {
  const StateLook state = Scaled(look_.State(Enabled() ? ControlState::Normal : ControlState::Disabled));
  FillSolid(dc, client, state.OuterColor);
  PaintFace(dc, client, state);
  PaintCaption(dc, CaptionRect(client), state, DT_CENTER);
}

// Button

GradientSettings Button::Defaults() { return WithLook(GradientLook::DefaultButton()); }

Button* Button::Create(Control& parent, const GradientSettings& settings) {
  return Made(new Button(parent, settings.Look), ButtonClass, settings, WS_TABSTOP);
}

void Button::Click() {
  if (Enabled()) Clicked();
}

void Button::Clicked() {
  if (OnClick) OnClick();
}

void Button::Paint(HDC dc, const RECT& client) {
  const StateLook state = Scaled(look_.State(PaintedState()));
  FillSolid(dc, client, state.OuterColor);
  PaintFace(dc, client, state);
  RECT caption = CaptionRect(client);
  PaintCaption(dc, caption, state, DT_CENTER);
  if (look_.DrawFocusRect && GetFocus() == Handle()) {
    RECT focus = client;
    InflateRect(&focus, -Scaled(3), -Scaled(3));
    DrawFocusRect(dc, &focus);
  }
}

// CheckControl

void CheckControl::SetChecked(bool checked) {
  if (checked_ == checked) return;
  checked_ = checked;
  Invalidate();
}

void CheckControl::Click() {
  if (Enabled()) Clicked();
}

void CheckControl::Clicked() {
  Toggle();
  if (OnClick) OnClick();
}

LRESULT CheckControl::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case BM_GETCHECK:
      return checked_ ? BST_CHECKED : BST_UNCHECKED;
    case BM_SETCHECK:
      SetChecked(wParam == BST_CHECKED);
      return 0;
    default:
      return GradientControl::HandleMessage(message, wParam, lParam);
  }
}

void CheckControl::Paint(HDC dc, const RECT& client) {
  const StateLook state = Scaled(look_.State(PaintedState()));
  FillSolid(dc, client, state.OuterColor);
  int size = std::min<int>(Scaled(13), client.bottom - client.top);
  int top = client.top + (client.bottom - client.top - size) / 2;
  RECT mark{client.left + Scaled(1), top, client.left + Scaled(1) + size, top + size};
  PaintFace(dc, mark, state);
  PaintMark(dc, mark, state);
  RECT caption = CaptionRect(client);
  caption.left = std::max<LONG>(caption.left, mark.right + Scaled(4));
  PaintCaption(dc, caption, state, DT_LEFT);
  if (look_.DrawFocusRect && GetFocus() == Handle()) {
    RECT focus{caption.left - Scaled(2), client.top, client.right, client.bottom};
    DrawFocusRect(dc, &focus);
  }
}

// CheckBox

GradientSettings CheckBox::Defaults() { return WithLook(GradientLook::DefaultCheckBox()); }

CheckBox* CheckBox::Create(Control& parent, const GradientSettings& settings) {
  return Made(new CheckBox(parent, settings.Look), CheckBoxClass, settings, WS_TABSTOP);
}

void CheckBox::Toggle() { SetChecked(!checked_); }

void CheckBox::PaintMark(HDC dc, const RECT& mark, const StateLook& state) const {
  if (!checked_) return;
  // A tick of three-pixel strokes across the box.
  int w = mark.right - mark.left;
  int h = mark.bottom - mark.top;
  POINT points[3] = {{mark.left + w * 3 / 13, mark.top + h * 6 / 13},
                     {mark.left + w * 5 / 13, mark.top + h * 9 / 13},
                     {mark.left + w * 10 / 13, mark.top + h * 3 / 13}};
  const platform::Pen pen(CreatePen(PS_SOLID, Scaled(2), state.TextColor));
  const platform::Selection selected(dc, pen.Get());
  Polyline(dc, points, 3);
}

// RadioBox

GradientSettings RadioBox::Defaults() { return WithLook(GradientLook::DefaultRadioBox()); }

RadioBox* RadioBox::Create(Control& parent, const GradientSettings& settings) {
  return Made(new RadioBox(parent, settings.Look), RadioBoxClass, settings, WS_TABSTOP);
}

void RadioBox::SetChecked(bool checked) {
  if (checked && Handle()) {
    HWND parent = GetParent(Handle());
    for (HWND sibling = GetWindow(Handle(), GW_HWNDFIRST); sibling;
         sibling = GetWindow(sibling, GW_HWNDNEXT)) {
      if (sibling == Handle() || GetParent(sibling) != parent) continue;
      auto* other = dynamic_cast<RadioBox*>(FromHandle(sibling));
      if (other) other->CheckControl::SetChecked(false);
    }
  }
  CheckControl::SetChecked(checked);
}

void RadioBox::Toggle() { SetChecked(true); }

void RadioBox::PaintMark(HDC dc, const RECT& mark, const StateLook& state) const {
  if (!checked_) return;
  RECT dot = mark;
  int inset = (mark.right - mark.left) * 4 / 13;
  InflateRect(&dot, -inset, -inset);
  const platform::Brush brush(CreateSolidBrush(state.TextColor));
  const platform::Selection brushSelected(dc, brush.Get());
  const platform::Selection penSelected(dc, GetStockObject(NULL_PEN));
  Ellipse(dc, dot.left, dot.top, dot.right + 1, dot.bottom + 1);
}

// ProgressBar

GradientSettings ProgressBar::Defaults() { return WithLook(GradientLook::DefaultProgressBar()); }

ProgressBar* ProgressBar::Create(Control& parent, const GradientSettings& settings) {
  return Made(new ProgressBar(parent, settings.Look), ProgressBarClass, settings, 0);
}

void ProgressBar::SetRange(int minimum, int maximum) {
  minimum_ = minimum;
  maximum_ = maximum;
  position_ = std::clamp(position_, minimum_, std::max(minimum_, maximum_));
  Invalidate();
}

void ProgressBar::SetPosition(int position) {
  position_ = std::clamp(position, minimum_, std::max(minimum_, maximum_));
  Invalidate();
}

std::string ProgressBar::ShownText() const { return std::to_string(position_) + Text(); }

void ProgressBar::Paint(HDC dc, const RECT& client) {
  bool enabled = Enabled();
  const StateLook trough = Scaled(look_.State(enabled ? ControlState::Normal : ControlState::Disabled));
  const StateLook fill = Scaled(look_.State(enabled ? ControlState::Pressed : ControlState::Disabled));
  FillSolid(dc, client, trough.OuterColor);
  PaintFace(dc, client, trough);
  long long span = static_cast<long long>(maximum_) - minimum_;
  if (span > 0 && position_ > minimum_) {
    RECT inner = client;
    InflateRect(&inner, -trough.BorderWidth, -trough.BorderWidth);
    long long done = static_cast<long long>(position_) - minimum_;
    inner.right = inner.left + static_cast<LONG>((inner.right - inner.left) * done / span);
    if (inner.right > inner.left) {
      const platform::Region clip = FaceRegion(client, trough);
      SelectClipRgn(dc, clip.Get());
      FillGradient(dc, inner, fill);
      SelectClipRgn(dc, nullptr);
    }
  }
  std::string text = ShownText();
  RECT caption = CaptionRect(client);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, trough.TextColor);
  DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &caption,
            DT_CENTER | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_NOCLIP);
}

}  // namespace ui
