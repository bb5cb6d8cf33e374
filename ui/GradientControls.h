#pragma once
// Gradient-drawn controls of our own window classes: GRUSH_PANEL, GRUSH_BUTTON,
// GRUSH_CHECKBOX, GRUSH_RADIOBOX and GRUSH_PROGRESSBAR. Each paints one of four
// states (normal, hover, pressed, disabled) double-buffered.
//
// The button, check box and radio box also answer BM_CLICK, BM_GETCHECK and
// BM_SETCHECK, so they can be driven by plain window messages.
#include <windows.h>

#include <functional>
#include <string>

#include "ui/Control.h"
#include "ui/Look.h"

namespace ui {

constexpr const char* PanelClass = "GRUSH_PANEL";
constexpr const char* ButtonClass = "GRUSH_BUTTON";
constexpr const char* CheckBoxClass = "GRUSH_CHECKBOX";
constexpr const char* RadioBoxClass = "GRUSH_RADIOBOX";
constexpr const char* ProgressBarClass = "GRUSH_PROGRESSBAR";

struct GradientSettings {
  std::string Text;
  Bounds Place;
  GradientLook Look;
  bool Enabled = true;
  bool Visible = true;
};

class GradientControl : public Control {
 public:
  const GradientLook& Look() const { return look_; }
  // Replaces the look and repaints.
  void SetLook(const GradientLook& look);
  void SetOuterColor(COLORREF color);
  ControlState PaintedState() const;

 protected:
  GradientControl(Control& parent, const GradientLook& look) : Control(&parent), look_(look) {}
  bool CreateGradient(const char* className, const GradientSettings& settings, DWORD extraStyle);
  // The control just made for `settings`, with its window, or null (and the control gone)
  // when the window cannot be made: what every kind's Create does.
  template <class Kind>
  static Kind* Made(Kind* control, const char* className, const GradientSettings& settings, DWORD extraStyle) {
    if (control->CreateGradient(className, settings, extraStyle)) return control;
    delete control;
    return nullptr;
  }
  // Settings with a kind's stock look: what every kind's Defaults gives.
  static GradientSettings WithLook(const GradientLook& look) {
    GradientSettings settings;
    settings.Look = look;
    return settings;
  }
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

  // Paints through a memory bitmap (WM_PAINT and WM_PRINTCLIENT).
  void PaintBuffered(HDC dc);
  // Draws the whole control into `dc` (a memory bitmap of the client size).
  virtual void Paint(HDC dc, const RECT& client) = 0;
  // Mouse press and release inside; the release completes a click.
  virtual bool TakesClicks() const { return false; }
  virtual void Clicked() {}

  // The look's state with its lines and corners scaled to the control's DPI.
  StateLook Scaled(const StateLook& state) const;
  using Control::Scaled;
  // These take a state scaled to the DPI.
  void PaintFace(HDC dc, const RECT& face, const StateLook& state) const;
  void PaintCaption(HDC dc, const RECT& area, const StateLook& state, UINT format) const;
  // The caption's rectangle: the look's margins, scaled, inside the client area.
  RECT CaptionRect(const RECT& client) const;

  GradientLook look_;

 private:
  bool hover_ = false;
  bool pressed_ = false;
};

// A plain gradient surface that holds other controls.
class Panel : public GradientControl {
 public:
  static Panel* Create(Control& parent, const GradientSettings& settings);
  static GradientSettings Defaults();

 protected:
  Panel(Control& parent, const GradientLook& look) : GradientControl(parent, look) {}
  void Paint(HDC dc, const RECT& client) override;
};

class Button : public GradientControl {
 public:
  static Button* Create(Control& parent, const GradientSettings& settings);
  static GradientSettings Defaults();

  std::function<void()> OnClick;
  // Performs a click as the user would (nothing happens when disabled).
  void Click();

 protected:
  Button(Control& parent, const GradientLook& look) : GradientControl(parent, look) {}
  void Paint(HDC dc, const RECT& client) override;
  bool TakesClicks() const override { return true; }
  void Clicked() override;
};

// Check box and radio box: a mark followed by the caption. A click changes the
// checked state first and then runs OnClick, so the handler reads the new state.
class CheckControl : public GradientControl {
 public:
  std::function<void()> OnClick;

  bool Checked() const { return checked_; }
  virtual void SetChecked(bool checked);
  void Click();

 protected:
  CheckControl(Control& parent, const GradientLook& look) : GradientControl(parent, look) {}
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  void Paint(HDC dc, const RECT& client) override;
  bool TakesClicks() const override { return true; }
  void Clicked() override;
  virtual void Toggle() = 0;
  virtual void PaintMark(HDC dc, const RECT& mark, const StateLook& state) const = 0;

  bool checked_ = false;
};

class CheckBox : public CheckControl {
 public:
  static CheckBox* Create(Control& parent, const GradientSettings& settings);
  static GradientSettings Defaults();

 protected:
  CheckBox(Control& parent, const GradientLook& look) : CheckControl(parent, look) {}
  void Toggle() override;
  void PaintMark(HDC dc, const RECT& mark, const StateLook& state) const override;
};

// Radio boxes with the same parent are mutually exclusive; a click checks the box.
class RadioBox : public CheckControl {
 public:
  static RadioBox* Create(Control& parent, const GradientSettings& settings);
  static GradientSettings Defaults();

  // Checking unchecks the other radio boxes of the parent.
  void SetChecked(bool checked) override;

 protected:
  RadioBox(Control& parent, const GradientLook& look) : CheckControl(parent, look) {}
  void Toggle() override;
  void PaintMark(HDC dc, const RECT& mark, const StateLook& state) const override;
};

// Shows the filled share of its range and, as text, the position in decimal
// followed directly by its caption (the window text). The normal state paints the
// trough, the pressed state the filled share; disabled replaces both.
class ProgressBar : public GradientControl {
 public:
  static ProgressBar* Create(Control& parent, const GradientSettings& settings);
  static GradientSettings Defaults();

  void SetRange(int minimum, int maximum);
  int Minimum() const { return minimum_; }
  int Maximum() const { return maximum_; }
  void SetPosition(int position);
  int Position() const { return position_; }
  // What the bar shows: position and caption.
  std::string ShownText() const;

 protected:
  ProgressBar(Control& parent, const GradientLook& look) : GradientControl(parent, look) {}
  void Paint(HDC dc, const RECT& client) override;

 private:
  int minimum_ = 0;
  int maximum_ = 100;
  int position_ = 0;
};

}  // namespace ui
