#pragma once
// Colours and the painted look of the gradient controls.
#include <windows.h>

#include <cstdint>

namespace ui {

// #RRGGBB as written in designs, turned into the platform's 0x00BBGGRR.
constexpr COLORREF Rgb(uint32_t rrggbb) {
  return RGB((rrggbb >> 16) & 0xFF, (rrggbb >> 8) & 0xFF, rrggbb & 0xFF);
}

// The four painted states of a gradient control, in index order.
enum class ControlState { Normal = 0, Hover = 1, Pressed = 2, Disabled = 3 };
constexpr int StateCount = 4;

enum class GradientStyle {
  Solid,          // ColorFrom only
  TopToBottom,    // ColorFrom at the top, ColorTo at the bottom
  BottomToTop,
  LeftToRight,
  VerticalMirror  // ColorFrom at top and bottom, ColorTo in the middle
};

// How one state is painted.
struct StateLook {
  COLORREF ColorFrom = Rgb(0xFFFFFF);
  COLORREF ColorTo = Rgb(0xAFBED1);
  GradientStyle Style = GradientStyle::TopToBottom;
  COLORREF BorderColor = Rgb(0x7F93AE);
  COLORREF TextColor = Rgb(0x000000);
  // Painted outside the rounded face, in the corners.
  COLORREF OuterColor = Rgb(0xFFFFFF);
  int BorderWidth = 1;
  int RoundWidth = 4;
  int RoundHeight = 4;
};

struct TextMargins {
  int Left = 4, Top = 4, Right = -4, Bottom = -4;
};

// Every setting of a gradient control's look; the Default* functions give each
// kind's stock look, which callers then adjust.
struct GradientLook {
  StateLook States[StateCount];
  // Added to the control's rectangle to get the caption's rectangle.
  TextMargins Margins;
  bool DrawFocusRect = true;

  StateLook& State(ControlState state) { return States[static_cast<int>(state)]; }
  const StateLook& State(ControlState state) const { return States[static_cast<int>(state)]; }

  // Setters that act on all four states at once.
  void SetOuterColor(COLORREF color);
  void SetRounding(int width, int height);
  void SetBorderWidth(int width);
  // The first colour of the hover state's gradient.
  void SetHoverStartColor(COLORREF color) { State(ControlState::Hover).ColorFrom = color; }

  static GradientLook DefaultPanel();
  static GradientLook DefaultButton();
  static GradientLook DefaultCheckBox();
  static GradientLook DefaultRadioBox();
  static GradientLook DefaultProgressBar();
};

}  // namespace ui
