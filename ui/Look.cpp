#include "ui/Look.h"

namespace ui {

void GradientLook::SetOuterColor(COLORREF color) {
  for (auto& state : States) state.OuterColor = color;
}

void GradientLook::SetRounding(int width, int height) {
  for (auto& state : States) {
    state.RoundWidth = width;
    state.RoundHeight = height;
  }
}

void GradientLook::SetBorderWidth(int width) {
  for (auto& state : States) state.BorderWidth = width;
}

namespace {

StateLook Make(uint32_t from, uint32_t to, GradientStyle style, uint32_t border, uint32_t text,
               int round) {
  StateLook look;
  look.ColorFrom = Rgb(from);
  look.ColorTo = Rgb(to);
  look.Style = style;
  look.BorderColor = Rgb(border);
  look.TextColor = Rgb(text);
  look.RoundWidth = round;
  look.RoundHeight = round;
  return look;
}

// The stock palette: blue-grey faces that brighten under the mouse and darken when
// pressed; disabled controls are flat and greyed.
GradientLook ClickableLook(int round) {
  GradientLook look;
  look.State(ControlState::Normal) =
      Make(0xFFFFFF, 0xC4CFDD, GradientStyle::TopToBottom, 0x7F93AE, 0x000000, round);
  look.State(ControlState::Hover) =
      Make(0xF4F7FB, 0x9DB2CE, GradientStyle::TopToBottom, 0x5A7294, 0x000000, round);
  look.State(ControlState::Pressed) =
      Make(0x9DB2CE, 0xEEF2F7, GradientStyle::TopToBottom, 0x4A6284, 0x000000, round);
  look.State(ControlState::Disabled) =
      Make(0xE4E9EF, 0xCDD5DF, GradientStyle::Solid, 0xB3BFCD, 0x98A6B8, round);
  return look;
}

}  // namespace

GradientLook GradientLook::DefaultPanel() {
  GradientLook look;
  look.State(ControlState::Normal) =
      Make(0xFFFFFF, 0xAFBED1, GradientStyle::TopToBottom, 0x8B9DB5, 0x000000, 6);
  look.State(ControlState::Hover) = look.State(ControlState::Normal);
  look.State(ControlState::Pressed) = look.State(ControlState::Normal);
  look.State(ControlState::Disabled) =
      Make(0xF2F4F7, 0xC9D2DD, GradientStyle::TopToBottom, 0xA9B5C4, 0x98A6B8, 6);
  look.DrawFocusRect = false;
  return look;
}

GradientLook GradientLook::DefaultButton() { return ClickableLook(4); }

GradientLook GradientLook::DefaultCheckBox() {
  GradientLook look = ClickableLook(3);
  look.State(ControlState::Normal).ColorTo = Rgb(0xD6DEE8);
  return look;
}

GradientLook GradientLook::DefaultRadioBox() {
  GradientLook look = DefaultCheckBox();
  // The mark is round whatever its size.
  look.SetRounding(64, 64);
  return look;
}

GradientLook GradientLook::DefaultProgressBar() {
  GradientLook look;
  look.State(ControlState::Normal) =
      Make(0xFFFFFF, 0xDCE3EB, GradientStyle::TopToBottom, 0x7F93AE, 0x000000, 4);
  look.State(ControlState::Hover) = look.State(ControlState::Normal);
  look.State(ControlState::Pressed) =
      Make(0xD3DEEC, 0x86A2C8, GradientStyle::TopToBottom, 0x5A7294, 0x000000, 4);
  look.State(ControlState::Disabled) =
      Make(0xE4E9EF, 0xCDD5DF, GradientStyle::Solid, 0xB3BFCD, 0x98A6B8, 4);
  look.DrawFocusRect = false;
  return look;
}

}  // namespace ui
