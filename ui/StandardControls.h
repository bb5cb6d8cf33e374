#pragma once
// Standard Windows controls made through the layer: label (STATIC), single-line
// edit (EDIT), the multiple-selection list box (LISTBOX) and the drop-down list
// (COMBOBOX).
#include <windows.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/Gdi_win.h"
#include "ui/Control.h"

namespace ui {

enum class TextAlign { Left, Center, Right };

struct LabelSettings {
  std::string Text;
  // The caption in wide characters, shown as it is on every system (takes the place of
  // Text when given).
  std::wstring WideText;
  Bounds Place;
  // Labels are opaque: their whole area is painted in this colour.
  COLORREF Background = GetSysColor(COLOR_BTNFACE);
  COLORREF TextColor = GetSysColor(COLOR_WINDOWTEXT);
  TextAlign Align = TextAlign::Left;
  // Resizes the label to its text now and whenever the text changes.
  bool FitToText = false;
  // Own font instead of a copy of the parent's.
  std::optional<FontSpec> Font;
  HCURSOR Cursor = nullptr;
};

// A one-line caption. The window stays a STATIC with its alignment and SS_NOPREFIX
// styles, but the label paints itself: STATIC breaks a text wider than the label
// onto further lines, and a caption must never wrap. A text that does not fit starts
// at the left edge whatever the alignment and is cut off at the right one; an
// ampersand is shown as it is. The window is a Unicode one: its text is kept and drawn
// in wide characters, so no code page can change it.
class Label : public Control {
 public:
  static Label* Create(Control& parent, const LabelSettings& settings);

  std::function<void()> OnClick;

  void SetText(const std::string& text) override;
  void SetWideText(const std::wstring& text);
  std::wstring WideText() const;
  void SetBackground(COLORREF color);
  COLORREF Background() const { return background_; }
  void SetTextColor(COLORREF color);
  void FitToText();
  // A label fitted to its text is measured again in the new font.
  void ApplyDpi(UINT dpi) override;

 protected:
  Label(Control& parent, const LabelSettings& settings);
  ~Label() override;
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  void HandleCommand(WORD code) override;
  HBRUSH HandleControlColor(HDC dc) override;

 private:
  void Paint(HDC dc);

  TextAlign align_;
  COLORREF background_;
  COLORREF textColor_;
  platform::Brush brush_;
  bool fitToText_;
};

struct EditSettings {
  std::string Text;
  Bounds Place;
  // Flat one-pixel border (WS_BORDER) instead of the sunken client edge.
  bool FlatBorder = true;
};

// Single-line, left-aligned, auto-scrolling edit.
class Edit : public Control {
 public:
  static Edit* Create(Control& parent, const EditSettings& settings);

 protected:
  Edit(Control& parent) : Control(&parent) {}
};

struct ListBoxSettings {
  Bounds Place;
  bool FlatBorder = true;
};

// Unsorted list box with extended multiple selection. Count, Entry and IsSelected
// work from any thread: they are plain messages to the list box.
class ListBox : public Control {
 public:
  static ListBox* Create(Control& parent, const ListBoxSettings& settings);

  // The user changed the selection (LBN_SELCHANGE); the program's own changes do not
  // raise it.
  std::function<void()> OnSelChange;

  int Count() const;
  std::string Entry(int index) const;
  // Appends at the end; returns the new entry's index. Like the framework's list,
  // the first entry of an empty list comes selected (without LBN_SELCHANGE).
  int Add(const std::string& text);
  void Delete(int index);
  void Clear();
  bool IsSelected(int index) const;
  void SetSelected(int index, bool selected);
  int SelectedCount() const;
  // A number kept with an entry, 0 for one added without; from any thread too, as Entry.
  void SetData(int index, uintptr_t value);
  uintptr_t Data(int index) const;

 protected:
  ListBox(Control& parent) : Control(&parent) {}
  void HandleCommand(WORD code) override;
};

struct ComboBoxSettings {
  // The height is that of the closed box and its dropped list together.
  Bounds Place;
};

// A drop-down list (COMBOBOX, CBS_DROPDOWNLIST): the user picks one of its items, and
// types none; the closed box shows the one picked, or nothing.
class ComboBox : public Control {
 public:
  static ComboBox* Create(Control& parent, const ComboBoxSettings& settings);

  // The user picked an item (CBN_SELCHANGE); the program's own changes do not raise it.
  std::function<void()> OnSelChange;

  int Count() const;
  std::string Item(int index) const;
  // Appends at the end; returns the new item's index.
  int Add(const std::string& text);
  void Clear();
  // The item shown, or -1 for none.
  int Selected() const;
  // Shows item `index`, or none for -1.
  void Select(int index);
  // Whether the list is dropped down.
  bool Dropped() const;

 protected:
  ComboBox(Control& parent) : Control(&parent) {}
  void HandleCommand(WORD code) override;
};

}  // namespace ui
