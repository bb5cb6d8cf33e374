// The main window after start: every control with its class, parent, text, place and
// state; the frame; fonts, colours and looks; the option handlers and the folder dialog.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "DialogWatcher.h"
#include "TestWindow.h"
#include "app/TextRules.h"
#include "app/Settings.h"
#include "ui/Dpi.h"
#include "tests/winsupport/WindowTestSupport.h"

using wintest::PixelOf;

namespace {

// "Report errors and remarks" in Russian.
const wchar_t SupportText[] =
    L"\u0421\u043e\u043e\u0431\u0449\u0438\u0442\u044c \u043e\u0431 \u043e\u0448\u0438\u0431\u043a\u0430\u0445 "
    L"\u0438 \u0437\u0430\u043c\u0435\u0447\u0430\u043d\u0438\u044f\u0445";

std::string Utf8(const std::wstring& text) {
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                        nullptr, nullptr);
  std::string out(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], bytes, nullptr, nullptr);
  return out;
}

LOGFONTA FontOf(HWND handle) {
  LOGFONTA font{};
  auto hfont = reinterpret_cast<HFONT>(SendMessageA(handle, WM_GETFONT, 0, 0));
  if (hfont) GetObjectA(hfont, sizeof font, &font);
  return font;
}

SIZE TextSize(HWND handle, const std::string& text) {
  HDC dc = GetDC(handle);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(handle, WM_GETFONT, 0, 0)));
  RECT r{0, 0, 0, 0};
  DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  SelectObject(dc, old);
  ReleaseDC(handle, dc);
  return {r.right - r.left, r.bottom - r.top};
}

bool Near(COLORREF a, COLORREF b, int tolerance) {
  return std::abs(GetRValue(a) - GetRValue(b)) <= tolerance &&
         std::abs(GetGValue(a) - GetGValue(b)) <= tolerance &&
         std::abs(GetBValue(a) - GetBValue(b)) <= tolerance;
}

std::string Hex(COLORREF c) {
  char text[16];
  snprintf(text, sizeof text, "#%02X%02X%02X", GetRValue(c), GetGValue(c), GetBValue(c));
  return text;
}

enum Check { NoCheck, Unchecked, Checked };

struct ControlRow {
  const char* Name;
  ui::Control* Control;
  const char* Class;
  ui::Control* Parent;  // null: the window itself
  std::string Text;
  RECT Place;  // right and bottom 0: sized to its text
  bool Enabled;
  bool Visible;
  Check Checked;
};

std::vector<ControlRow> Rows(MainWindow& w) {
  return {
      {"BackPanel", w.BackPanel, "GRUSH_PANEL", nullptr, "", {0, 0, 447, 295}, true, true, NoCheck},
      {"SupportLink", w.SupportLink, "Static", w.BackPanel, Utf8(SupportText), {278, 208, 439, 222}, true, true, NoCheck},
      {"DestLabel", w.DestLabel, "Static", w.BackPanel, "Dest", {280, 47, 313, 64}, true, true, NoCheck},
      {"FilesLabel", w.FilesLabel, "Static", w.BackPanel, "0 files", {280, 264, 0, 0}, true, true, NoCheck},
      {"FileList", w.FileList, "ListBox", w.BackPanel, "", {8, 8, 273, 281}, true, true, NoCheck},
      {"DestFolderEdit", w.DestFolderEdit, "Edit", w.BackPanel, ProgramFolder(), {280, 64, 417, 85}, true, true, NoCheck},
      {"ZoomRadio", w.ZoomRadio, "GRUSH_RADIOBOX", w.BackPanel, "Zoom", {280, 128, 337, 144}, true, true, Checked},
      {"StartButton", w.StartButton, "GRUSH_BUTTON", w.BackPanel, "Start", {280, 232, 437, 257}, false, true, NoCheck},
      {"ToSizeRadio", w.ToSizeRadio, "GRUSH_RADIOBOX", w.BackPanel, "To size", {360, 128, 425, 144}, true, true, Unchecked},
      {"SizePanel", w.SizePanel, "GRUSH_PANEL", w.BackPanel, "", {280, 144, 437, 193}, true, false, NoCheck},
      {"TimesLabel", w.TimesLabel, "Static", w.SizePanel, "x", {75, 10, 84, 26}, true, true, NoCheck},
      {"WidthEdit", w.WidthEdit, "Edit", w.SizePanel, "800", {6, 6, 71, 27}, false, true, NoCheck},
      {"HeightEdit", w.HeightEdit, "Edit", w.SizePanel, "600", {86, 6, 151, 27}, false, true, NoCheck},
      {"SaveRatioBox", w.SaveRatioBox, "GRUSH_CHECKBOX", w.SizePanel, "Save ratio", {6, 30, 87, 45}, false, true, Unchecked},
      {"ZoomPanel", w.ZoomPanel, "GRUSH_PANEL", w.BackPanel, "", {280, 144, 437, 177}, true, true, NoCheck},
      {"ZoomEdit", w.ZoomEdit, "Edit", w.ZoomPanel, "0.45075", {6, 6, 151, 27}, true, true, NoCheck},
      {"AddButton", w.AddButton, "GRUSH_BUTTON", w.BackPanel, "Add", {288, 16, 337, 33}, true, true, NoCheck},
      {"RemoveButton", w.RemoveButton, "GRUSH_BUTTON", w.BackPanel, "Remove", {336, 16, 385, 33}, false, true, NoCheck},
      {"DelAllButton", w.DelAllButton, "GRUSH_BUTTON", w.BackPanel, "Del All", {384, 16, 433, 33}, true, true, NoCheck},
      {"SameAsOriginalBox", w.SameAsOriginalBox, "GRUSH_CHECKBOX", w.BackPanel, "Same as original", {328, 48, 441, 64}, true, true, Unchecked},
      {"BrowseButton", w.BrowseButton, "GRUSH_BUTTON", w.BackPanel, ". . .", {416, 64, 437, 85}, true, true, NoCheck},
      {"SilenceModeBox", w.SilenceModeBox, "GRUSH_CHECKBOX", w.BackPanel, "Silence mode", {280, 96, 377, 113}, true, true, Unchecked},
  };
}

// The rows added below the design's controls: the output format (BMP checked at start,
// the quality for JPEG and WebP only, "Keep dates"), the size limit ("At most [N] KB",
// empty, for JPEG and WebP only), the outputs' size and name ("Shrink only", "Name
// ending", empty), Fill and the turned box (for "To size" only), the long edge,
// "Subfolders" and "Keep metadata" (checked, for JPEG, PNG and WebP only), the presets,
// and Explorer's menu (off where the registry does not name this program). The client
// area grows by the rows alone. (The presets' drop-down list is looked at apart: its
// height is the system's.)
std::vector<ControlRow> AddedRows(MainWindow& w) {
  return {
      {"FormatPanel", w.FormatPanel, "GRUSH_PANEL", nullptr, "", {0, 295, 447, 323}, true, true, NoCheck},
      {"FormatLabel", w.FormatLabel, "Static", w.FormatPanel, "Format", {8, 6, 53, 23}, true, true, NoCheck},
      {"BmpRadio", w.BmpRadio, "GRUSH_RADIOBOX", w.FormatPanel, "BMP", {56, 6, 105, 22}, true, true, Checked},
      {"JpegRadio", w.JpegRadio, "GRUSH_RADIOBOX", w.FormatPanel, "JPEG", {108, 6, 161, 22}, true, true, Unchecked},
      {"PngRadio", w.PngRadio, "GRUSH_RADIOBOX", w.FormatPanel, "PNG", {164, 6, 213, 22}, true, true, Unchecked},
      {"WebpRadio", w.WebpRadio, "GRUSH_RADIOBOX", w.FormatPanel, "WebP", {216, 6, 269, 22}, true, true, Unchecked},
      {"QualityLabel", w.QualityLabel, "Static", w.FormatPanel, "Quality", {274, 6, 319, 23}, false, true, NoCheck},
      {"QualityEdit", w.QualityEdit, "Edit", w.FormatPanel, "90", {320, 4, 353, 25}, false, true, NoCheck},
      {"KeepDatesBox", w.KeepDatesBox, "GRUSH_CHECKBOX", w.FormatPanel, "Keep dates", {360, 6, 441, 22}, true, true, Unchecked},
      {"SizeLimitPanel", w.SizeLimitPanel, "GRUSH_PANEL", nullptr, "", {0, 323, 447, 351}, true, true, NoCheck},
      {"MaxSizeLabel", w.MaxSizeLabel, "Static", w.SizeLimitPanel, "At most", {8, 6, 57, 23}, false, true, NoCheck},
      {"MaxSizeEdit", w.MaxSizeEdit, "Edit", w.SizeLimitPanel, "", {60, 4, 117, 25}, false, true, NoCheck},
      {"MaxSizeUnitLabel", w.MaxSizeUnitLabel, "Static", w.SizeLimitPanel, "KB", {122, 6, 143, 23}, false, true, NoCheck},
      {"OutputPanel", w.OutputPanel, "GRUSH_PANEL", nullptr, "", {0, 351, 447, 379}, true, true, NoCheck},
      {"ShrinkOnlyBox", w.ShrinkOnlyBox, "GRUSH_CHECKBOX", w.OutputPanel, "Shrink only", {8, 6, 105, 22}, true, true, Unchecked},
      {"NameEndingLabel", w.NameEndingLabel, "Static", w.OutputPanel, "Name ending", {224, 6, 305, 23}, true, true, NoCheck},
      {"NameEndingEdit", w.NameEndingEdit, "Edit", w.OutputPanel, "", {308, 4, 433, 25}, true, true, NoCheck},
      {"BoxRowPanel", w.BoxRowPanel, "GRUSH_PANEL", nullptr, "", {0, 379, 447, 407}, true, true, NoCheck},
      {"FillBox", w.FillBox, "GRUSH_CHECKBOX", w.BoxRowPanel, "Fill (crop)", {8, 6, 97, 22}, false, true, Unchecked},
      {"AnyOrientationBox", w.AnyOrientationBox, "GRUSH_CHECKBOX", w.BoxRowPanel, "Turn the box for portrait pictures",
       {104, 6, 345, 22}, false, true, Unchecked},
      {"EdgeRowPanel", w.EdgeRowPanel, "GRUSH_PANEL", nullptr, "", {0, 407, 447, 435}, true, true, NoCheck},
      {"LongEdgeRadio", w.LongEdgeRadio, "GRUSH_RADIOBOX", w.EdgeRowPanel, "Long edge", {8, 6, 89, 22}, true, true, Unchecked},
      {"LongEdgeEdit", w.LongEdgeEdit, "Edit", w.EdgeRowPanel, "1600", {92, 4, 141, 25}, false, true, NoCheck},
      {"SubfoldersBox", w.SubfoldersBox, "GRUSH_CHECKBOX", w.EdgeRowPanel, "Subfolders", {152, 6, 241, 22}, true, true, Unchecked},
      {"KeepMetadataBox", w.KeepMetadataBox, "GRUSH_CHECKBOX", w.EdgeRowPanel, "Keep metadata", {248, 6, 361, 22}, false, true, Checked},
      {"PresetPanel", w.PresetPanel, "GRUSH_PANEL", nullptr, "", {0, 435, 447, 463}, true, true, NoCheck},
      {"PresetLabel", w.PresetLabel, "Static", w.PresetPanel, "Preset", {8, 6, 53, 23}, true, true, NoCheck},
      {"SavePresetButton", w.SavePresetButton, "GRUSH_BUTTON", w.PresetPanel, "Save...", {264, 4, 345, 25}, true, true, NoCheck},
      {"DeletePresetButton", w.DeletePresetButton, "GRUSH_BUTTON", w.PresetPanel, "Delete", {352, 4, 433, 25}, false, true, NoCheck},
      {"ExplorerPanel", w.ExplorerPanel, "GRUSH_PANEL", nullptr, "", {0, 463, 447, 491}, true, true, NoCheck},
      {"ExplorerMenuBox", w.ExplorerMenuBox, "GRUSH_CHECKBOX", w.ExplorerPanel, "In Explorer's menu", {8, 6, 153, 22}, true, true, Unchecked},
  };
}

// A control's class, parent, text, place at the window's DPI, enabled, visible and
// checked states as the row gives them.
void ExpectAsDesigned(HWND form, const ControlRow& row) {
  HWND h = row.Control->Handle();
  ASSERT_TRUE(IsWindow(h));
  EXPECT_EQ(wintest::ClassOf(h), row.Class);
  EXPECT_EQ(GetParent(h), row.Parent ? row.Parent->Handle() : form);
  EXPECT_EQ(wintest::TextOf(h), row.Text);
  RECT r = RectInParent(h);
  // The design's place at the window's DPI (the design itself at 96).
  const RECT place = wintest::AtDpiOf(form, row.Place);
  EXPECT_EQ(r.left, place.left);
  EXPECT_EQ(r.top, place.top);
  if (row.Place.right == 0) {
    // Fits its text, measured with its own font.
    SIZE fit = TextSize(h, row.Text);
    EXPECT_EQ(r.right - r.left, fit.cx);
    EXPECT_EQ(r.bottom - r.top, fit.cy);
    EXPECT_GT(fit.cx, 0);
  } else {
    EXPECT_EQ(r.right, place.right);
    EXPECT_EQ(r.bottom, place.bottom);
  }
  EXPECT_EQ(IsWindowEnabled(h) != FALSE, row.Enabled);
  EXPECT_EQ((GetWindowLongA(h, GWL_STYLE) & WS_VISIBLE) != 0, row.Visible);
  if (row.Checked != NoCheck) {
    EXPECT_EQ(SendMessageA(h, BM_GETCHECK, 0, 0), row.Checked == Checked ? BST_CHECKED : BST_UNCHECKED);
  }
}

TEST_F(MainWindowTest, EveryControlAfterStart) {
  HWND form = window->Form->Handle();
  auto rows = Rows(*window);
  for (const ControlRow& row : rows) {
    SCOPED_TRACE(row.Name);
    ASSERT_NE(row.Control, nullptr);
    ExpectAsDesigned(form, row);
  }
  EXPECT_EQ(window->FileList->Count(), 0);
  // The members are listed once each, in the order of creation (z-order of BackPanel).
  std::vector<HWND> order;
  for (HWND c = GetWindow(window->BackPanel->Handle(), GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    order.push_back(c);
  }
  std::vector<HWND> expected;
  for (const ControlRow& row : rows) {
    if (row.Parent == window->BackPanel) expected.push_back(row.Control->Handle());
  }
  EXPECT_EQ(order, expected);
}

// A move to a monitor of another DPI (WM_DPICHANGED) lays the window out again: every
// control at the design's place scaled to the new DPI, the fonts and the client size too,
// the window where the system suggests; and back.
TEST_F(MainWindowTest, MovingToAMonitorOfAnotherDpiLaysTheWindowOutAgain) {
  HWND form = window->Form->Handle();
  const UINT start = ui::DpiOfWindow(form);
  for (UINT dpi : {start * 3 / 2, start * 2, start}) {
    SCOPED_TRACE(std::to_string(dpi) + " DPI");
    RECT suggested{40, 30, 40 + 500, 30 + 400};
    SendMessageA(form, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
    const auto at = [dpi](int design) { return ui::ScaleToDpi(design, dpi); };
    // The window takes the frame of the new DPI around the scaled client area (the frame
    // the system draws here stays this monitor's).
    RECT expected{0, 0, at(445), at(491)};
    ui::AdjustFrameForDpi(expected, static_cast<DWORD>(GetWindowLongA(form, GWL_STYLE)),
                          static_cast<DWORD>(GetWindowLongA(form, GWL_EXSTYLE)), dpi);
    RECT frame;
    GetWindowRect(form, &frame);
    EXPECT_EQ(frame.left, 40);
    EXPECT_EQ(frame.top, 30);
    EXPECT_EQ(frame.right - frame.left, expected.right - expected.left);
    EXPECT_EQ(frame.bottom - frame.top, expected.bottom - expected.top);
    std::vector<ControlRow> rows = Rows(*window);
    for (const ControlRow& added : AddedRows(*window)) rows.push_back(added);
    for (const ControlRow& row : rows) {
      SCOPED_TRACE(row.Name);
      const RECT r = RectInParent(row.Control->Handle());
      EXPECT_EQ(r.left, at(row.Place.left));
      EXPECT_EQ(r.top, at(row.Place.top));
      if (row.Place.right != 0) {
        EXPECT_EQ(r.right - r.left, at(row.Place.right - row.Place.left));
        EXPECT_EQ(r.bottom - r.top, at(row.Place.bottom - row.Place.top));
      } else {
        const SIZE fit = TextSize(row.Control->Handle(), row.Text);
        EXPECT_EQ(r.right - r.left, fit.cx) << "fitted to its text in the new font";
      }
      EXPECT_EQ(FontOf(row.Control->Handle()).lfHeight, at(row.Control == window->SupportLink ? 11 : -12));
    }
  }
  window->Form->CenterOnScreen();
}

TEST_F(MainWindowTest, AddedRowsBelowTheOtherControls) {
  MainWindow& w = *window;
  HWND form = w.Form->Handle();
  for (const ControlRow& row : AddedRows(w)) {
    SCOPED_TRACE(row.Name);
    ASSERT_NE(row.Control, nullptr);
    ExpectAsDesigned(form, row);
    HWND h = row.Control->Handle();
    const LOGFONTA font = FontOf(h);
    EXPECT_STREQ(font.lfFaceName, "Comic Sans MS");
    EXPECT_EQ(font.lfHeight, wintest::AtDpiOf(h, -12));
  }
  // The rows sit below the design's window, in the order they were made.
  std::vector<HWND> order;
  for (HWND c = GetWindow(form, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) order.push_back(c);
  EXPECT_EQ(order, (std::vector<HWND>{w.BackPanel->Handle(), w.FormatPanel->Handle(), w.SizeLimitPanel->Handle(),
                                       w.OutputPanel->Handle(), w.BoxRowPanel->Handle(), w.EdgeRowPanel->Handle(),
                                       w.PresetPanel->Handle(), w.ExplorerPanel->Handle()}));
  const LONG ending = GetWindowLongA(w.NameEndingEdit->Handle(), GWL_STYLE);
  EXPECT_TRUE(ending & ES_AUTOHSCROLL);
  EXPECT_FALSE(GetWindowLongA(w.NameEndingEdit->Handle(), GWL_EXSTYLE) & WS_EX_CLIENTEDGE);
  EXPECT_EQ(Hex(w.NameEndingLabel->Background()), "#AFBED1");
  for (ui::CheckBox* box : {w.ShrinkOnlyBox, w.ExplorerMenuBox}) {
    EXPECT_EQ(Hex(box->Look().State(ui::ControlState::Normal).OuterColor), "#AFBED1");
    EXPECT_FALSE(box->Look().DrawFocusRect);
  }
  // "Shrink only" is a plain switch of its own.
  SendMessageA(w.ShrinkOnlyBox->Handle(), BM_CLICK, 0, 0);
  EXPECT_TRUE(w.ShrinkOnlyBox->Checked());
  EXPECT_TRUE(w.ZoomRadio->Checked());
  EXPECT_FALSE(w.KeepDatesBox->Checked());
  EXPECT_TRUE(w.BmpRadio->Checked());
  EXPECT_FALSE(w.JpegRadio->Checked());
  EXPECT_FALSE(w.PngRadio->Checked());
  EXPECT_FALSE(w.WebpRadio->Checked());
  EXPECT_FALSE(w.QualityEdit->Enabled());
  EXPECT_FALSE(w.KeepDatesBox->Checked());
  // The format's radio boxes are a group of their own: the mode's stay as they were.
  for (ui::RadioBox* format : {w.JpegRadio, w.PngRadio, w.WebpRadio, w.BmpRadio}) {
    SendMessageA(format->Handle(), BM_CLICK, 0, 0);
    EXPECT_TRUE(format->Checked());
    for (ui::RadioBox* other : {w.BmpRadio, w.JpegRadio, w.PngRadio, w.WebpRadio}) {
      if (other != format) {
        EXPECT_FALSE(other->Checked());
      }
    }
    const bool lossy = format == w.JpegRadio || format == w.WebpRadio;
    EXPECT_EQ(w.QualityEdit->Enabled(), lossy);
    EXPECT_EQ(w.QualityLabel->Enabled(), lossy);
    EXPECT_EQ(w.MaxSizeEdit->Enabled(), lossy) << "the size limit goes with the quality";
    EXPECT_EQ(w.MaxSizeLabel->Enabled(), lossy);
    EXPECT_EQ(w.MaxSizeUnitLabel->Enabled(), lossy);
    EXPECT_EQ(w.KeepMetadataBox->Enabled(), format != w.BmpRadio) << "a BMP file holds no metadata";
    EXPECT_TRUE(w.KeepMetadataBox->Checked());
    EXPECT_TRUE(w.ZoomRadio->Checked());
  }
  for (ui::CheckControl* box : std::initializer_list<ui::CheckControl*>{
           w.FillBox, w.AnyOrientationBox, w.LongEdgeRadio, w.SubfoldersBox, w.KeepMetadataBox}) {
    EXPECT_EQ(Hex(box->Look().State(ui::ControlState::Normal).OuterColor), "#AFBED1");
    EXPECT_FALSE(box->Look().DrawFocusRect);
  }
  EXPECT_EQ(Hex(w.PresetLabel->Background()), "#AFBED1");
  EXPECT_FALSE(GetWindowLongA(w.LongEdgeEdit->Handle(), GWL_EXSTYLE) & WS_EX_CLIENTEDGE);

  // The presets: a drop-down list of the built-in ones (no user's yet), none chosen, whose
  // closed box is the design's width at its place and as high as the system makes it.
  HWND presets = w.PresetBox->Handle();
  EXPECT_EQ(wintest::ClassOf(presets), "ComboBox");
  EXPECT_EQ(GetParent(presets), w.PresetPanel->Handle());
  EXPECT_EQ(GetWindowLongA(presets, GWL_STYLE) & 0xF, CBS_DROPDOWNLIST);
  const RECT place = RectInParent(presets);
  const RECT design = wintest::AtDpiOf(form, RECT{56, 4, 257, 164});
  EXPECT_EQ(place.left, design.left);
  EXPECT_EQ(place.top, design.top);
  EXPECT_EQ(place.right, design.right);
  EXPECT_LE(place.bottom, wintest::AtDpiOf(form, 28)) << "the closed box fits its row";
  EXPECT_STREQ(FontOf(presets).lfFaceName, "Comic Sans MS");
  EXPECT_EQ(FontOf(presets).lfHeight, wintest::AtDpiOf(presets, -12));
  std::vector<std::string> items;
  for (int i = 0; i < w.PresetBox->Count(); ++i) items.push_back(w.PresetBox->Item(i));
  EXPECT_EQ(items, (std::vector<std::string>{"Half size", "E-mail, long edge 1600", "Web, 1280 x 720",
                                             "Full HD, 1920 x 1080", "Shop, 1000 x 1000 filled"}));
  EXPECT_EQ(w.PresetBox->Selected(), -1);
}

// Zoom, "To size" and the long edge exclude each other, though the long edge's radio box
// is in a row of its own; each enables its own fields (the box's panel stays shown, greyed,
// for the long edge). Fill is for the box with "Save ratio", the turned box for the box.
TEST_F(MainWindowTest, TheKindsOfSizeAndWhatEachEnables) {
  MainWindow& w = *window;
  const auto state = [&w] {
    const auto on = [](ui::Control* c) { return c->Enabled() ? "on" : "off"; };
    std::string kind = w.ZoomRadio->Checked() ? "zoom" : "";
    if (w.ToSizeRadio->Checked()) kind += "box";
    if (w.LongEdgeRadio->Checked()) kind += "edge";
    return kind + " zoom:" + on(w.ZoomEdit) + " box:" + on(w.WidthEdit) + on(w.HeightEdit) + " ratio:" +
           on(w.SaveRatioBox) + " fill:" + on(w.FillBox) + " turn:" + on(w.AnyOrientationBox) + " edge:" +
           on(w.LongEdgeEdit) + (w.ZoomPanel->Visible() ? " zoom panel" : "") +
           (w.SizePanel->Visible() ? " size panel" : "");
  };
  EXPECT_EQ(state(), "zoom zoom:on box:offoff ratio:off fill:off turn:off edge:off zoom panel");
  const auto click = [](ui::Control* c) { SendMessageA(c->Handle(), BM_CLICK, 0, 0); };
  click(w.LongEdgeRadio);
  EXPECT_EQ(state(), "edge zoom:off box:offoff ratio:off fill:off turn:off edge:on size panel");
  click(w.ToSizeRadio);
  EXPECT_EQ(state(), "box zoom:off box:onon ratio:on fill:off turn:on edge:off size panel");
  click(w.SaveRatioBox);
  EXPECT_EQ(state(), "box zoom:off box:onon ratio:on fill:on turn:on edge:off size panel");
  click(w.FillBox);
  click(w.AnyOrientationBox);
  EXPECT_TRUE(w.FillBox->Checked());
  EXPECT_TRUE(w.AnyOrientationBox->Checked());
  click(w.LongEdgeRadio);
  EXPECT_EQ(state(), "edge zoom:off box:offoff ratio:off fill:off turn:off edge:on size panel");
  click(w.ZoomRadio);
  EXPECT_EQ(state(), "zoom zoom:on box:offoff ratio:off fill:off turn:off edge:off zoom panel");
  click(w.ToSizeRadio);
  click(w.SaveRatioBox);
  EXPECT_EQ(state(), "box zoom:off box:onon ratio:on fill:off turn:on edge:off size panel");
  EXPECT_TRUE(w.FillBox->Checked()) << "kept while it does not apply";
  EXPECT_TRUE(w.AnyOrientationBox->Checked());
  EXPECT_EQ(w.LongEdgeEdit->Text(), "1600");
}

TEST_F(MainWindowTest, FrameCaptionSizeCentringAndNoSizing) {
  HWND form = window->Form->Handle();
  EXPECT_EQ(window->Form->Text(), "Pictrim (Version 0.9)");
  RECT client;
  GetClientRect(form, &client);
  EXPECT_EQ(client.right, wintest::AtDpiOf(form, 445));
  EXPECT_EQ(client.bottom, wintest::AtDpiOf(form, 491)) << "the design's 291 and the seven added rows of 28";

  LONG style = GetWindowLongA(form, GWL_STYLE);
  EXPECT_TRUE(style & WS_CAPTION);
  EXPECT_TRUE(style & WS_SYSMENU);
  EXPECT_TRUE(style & WS_MINIMIZEBOX);
  EXPECT_FALSE(style & WS_MAXIMIZEBOX);
  EXPECT_FALSE(style & WS_THICKFRAME);
  EXPECT_FALSE(style & WS_CHILD);

  RECT frame;
  GetWindowRect(form, &frame);
  int width = frame.right - frame.left;
  int height = frame.bottom - frame.top;
  EXPECT_EQ(frame.left, (GetSystemMetrics(SM_CXSCREEN) - width) / 2);
  EXPECT_EQ(frame.top, (GetSystemMetrics(SM_CYSCREEN) - height) / 2);

  MINMAXINFO info{};
  SendMessageA(form, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  EXPECT_EQ(info.ptMinTrackSize.x, width);
  EXPECT_EQ(info.ptMinTrackSize.y, height);
  EXPECT_EQ(info.ptMaxTrackSize.x, width);
  EXPECT_EQ(info.ptMaxTrackSize.y, height);

  // No edge or corner offers a sizing cursor.
  POINT points[] = {{frame.left, frame.top + height / 2}, {frame.right - 1, frame.top + height / 2},
                    {frame.left + width / 2, frame.bottom - 1}, {frame.right - 1, frame.bottom - 1},
                    {frame.left, frame.top}};
  for (POINT p : points) {
    LRESULT hit = SendMessageA(form, WM_NCHITTEST, 0, MAKELPARAM(p.x, p.y));
    EXPECT_FALSE(hit >= HTLEFT && hit <= HTBOTTOMRIGHT) << p.x << "," << p.y << " gives " << hit;
  }
  // Resizing by the program's own request keeps the size.
  SetWindowPos(form, nullptr, 0, 0, width + 100, height + 100, SWP_NOMOVE | SWP_NOZORDER);
  GetWindowRect(form, &frame);
  EXPECT_EQ(frame.right - frame.left, width);
  EXPECT_EQ(frame.bottom - frame.top, height);

  EXPECT_NE(SendMessageA(form, WM_GETICON, ICON_BIG, 0), 0);
}

TEST_F(MainWindowTest, IconAndManifestResources) {
  HMODULE self = GetModuleHandleA(nullptr);
  HRSRC group = FindResourceA(self, MAKEINTRESOURCEA(101), MAKEINTRESOURCEA(14));  // RT_GROUP_ICON
  ASSERT_NE(group, nullptr);
  const auto* dir = static_cast<const BYTE*>(LockResource(LoadResource(self, group)));
  ASSERT_NE(dir, nullptr);
  // Icon directory: reserved, type 1, then 16, 24, 32, 48 and 256 (stored as 0) pixels
  // at 32 bits.
  EXPECT_EQ(dir[2] | dir[3] << 8, 1);
  ASSERT_EQ(dir[4] | dir[5] << 8, 5);
  const int sides[] = {16, 24, 32, 48, 0};
  for (int i = 0; i < 5; ++i) {
    const BYTE* entry = dir + 6 + 14 * i;
    EXPECT_EQ(entry[0], sides[i]);
    EXPECT_EQ(entry[1], sides[i]);
    EXPECT_EQ(entry[6] | entry[7] << 8, 32);
  }
  // The caption shows the small image and the taskbar the big one, each drawn for its size.
  const auto iconSide = [](HICON icon) {
    ICONINFO info{};
    if (!GetIconInfo(icon, &info)) return 0;
    BITMAP colour{};
    GetObjectA(info.hbmColor, sizeof colour, &colour);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    return static_cast<int>(colour.bmWidth);
  };
  const UINT dpi = ui::DpiOfWindow(window->Form->Handle());
  EXPECT_EQ(iconSide(window->Form->Icon()), ui::SystemMetricForDpi(SM_CXICON, dpi));
  EXPECT_EQ(iconSide(window->Form->SmallIcon()), ui::SystemMetricForDpi(SM_CXSMICON, dpi));
  EXPECT_NE(LoadIconA(self, MAKEINTRESOURCEA(101)), nullptr);

  HRSRC manifest = FindResourceA(self, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));  // RT_MANIFEST
  ASSERT_NE(manifest, nullptr);
  std::string text(static_cast<const char*>(LockResource(LoadResource(self, manifest))),
                   SizeofResource(self, manifest));
  EXPECT_NE(text.find("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""), std::string::npos)
      << text;
  EXPECT_NE(text.find("processorArchitecture=\"X86\" publicKeyToken"), std::string::npos);
  EXPECT_NE(text.find(">UTF-8</activeCodePage>"), std::string::npos);
  EXPECT_NE(text.find(">PerMonitorV2, PerMonitor</dpiAwareness>"), std::string::npos);
  EXPECT_NE(text.find(">true/pm</dpiAware>"), std::string::npos);
  // The manifest's code page is the process's: the ANSI functions speak UTF-8.
  EXPECT_EQ(GetACP(), 65001u);
}

// The link is Unicode in the program and in its window, so it reads the same on a system
// whose code page has no Cyrillic letters (this test runs in a Western one).
TEST_F(MainWindowTest, SupportLinkReadsRussianWhateverTheCodePage) {
  char systemCodePage[8] = {};
  GetLocaleInfoA(LOCALE_SYSTEM_DEFAULT, LOCALE_IDEFAULTANSICODEPAGE, systemCodePage, sizeof systemCodePage);
  EXPECT_STREQ(systemCodePage, "1252") << "the test is meant for a Western system";
  HWND link = window->SupportLink->Handle();
  ASSERT_TRUE(IsWindowUnicode(link));
  wchar_t text[64] = {};
  GetWindowTextW(link, text, 64);
  EXPECT_EQ(std::wstring(text), SupportText);
  EXPECT_EQ(window->SupportLink->WideText(), SupportText);
}

TEST_F(MainWindowTest, FontsStylesAndLabelColours) {
  for (const ControlRow& row : Rows(*window)) {
    SCOPED_TRACE(row.Name);
    LOGFONTA font = FontOf(row.Control->Handle());
    bool link = row.Control == window->SupportLink;
    EXPECT_STREQ(font.lfFaceName, link ? "Tahoma" : "Comic Sans MS");
    EXPECT_EQ(font.lfHeight, wintest::AtDpiOf(row.Control->Handle(), link ? 11 : -12));
    EXPECT_EQ(font.lfCharSet, link ? DEFAULT_CHARSET : RUSSIAN_CHARSET);
    EXPECT_EQ(font.lfUnderline != 0, link);
  }
  // Each control has a font of its own.
  auto rows = Rows(*window);
  for (size_t i = 0; i < rows.size(); ++i) {
    for (size_t j = i + 1; j < rows.size(); ++j) {
      EXPECT_NE(SendMessageA(rows[i].Control->Handle(), WM_GETFONT, 0, 0),
                SendMessageA(rows[j].Control->Handle(), WM_GETFONT, 0, 0))
          << rows[i].Name << " and " << rows[j].Name;
    }
  }

  struct LabelRow {
    ui::Label* Label;
    COLORREF Background;
    COLORREF Text;
    LONG Align;
  };
  LabelRow labels[] = {
      {window->SupportLink, ui::Rgb(0xC5D0DE), ui::Rgb(0x0000FF), SS_CENTER},
      {window->DestLabel, ui::Rgb(0xF0F3F6), GetSysColor(COLOR_WINDOWTEXT), SS_LEFT},
      {window->FilesLabel, ui::Rgb(0xB6C4D5), GetSysColor(COLOR_WINDOWTEXT), SS_LEFT},
      {window->TimesLabel, ui::Rgb(0xDCE3EB), GetSysColor(COLOR_WINDOWTEXT), SS_LEFT},
  };
  for (const LabelRow& row : labels) {
    HWND h = row.Label->Handle();
    SCOPED_TRACE(row.Label->Text());
    HDC dc = CreateCompatibleDC(nullptr);
    LRESULT brush = SendMessageA(GetParent(h), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                 reinterpret_cast<LPARAM>(h));
    EXPECT_NE(brush, 0);
    LOGBRUSH info{};
    GetObjectA(reinterpret_cast<HBRUSH>(brush), sizeof info, &info);
    EXPECT_EQ(Hex(info.lbColor), Hex(row.Background));
    EXPECT_EQ(Hex(GetBkColor(dc)), Hex(row.Background));
    EXPECT_EQ(Hex(GetTextColor(dc)), Hex(row.Text));
    DeleteDC(dc);
    LONG style = GetWindowLongA(h, GWL_STYLE);
    EXPECT_EQ(style & SS_TYPEMASK, row.Align);
    EXPECT_TRUE(style & SS_NOPREFIX);
  }

  for (ui::Edit* edit : {window->DestFolderEdit, window->WidthEdit, window->HeightEdit, window->ZoomEdit}) {
    SCOPED_TRACE(edit->Text());
    LONG style = GetWindowLongA(edit->Handle(), GWL_STYLE);
    LONG ex = GetWindowLongA(edit->Handle(), GWL_EXSTYLE);
    EXPECT_TRUE(style & ES_AUTOHSCROLL);
    EXPECT_TRUE(style & WS_TABSTOP);
    // The edit takes WS_BORDER out of its style and draws the flat border itself.
    EXPECT_FALSE(ex & WS_EX_CLIENTEDGE);
    EXPECT_FALSE(style & (ES_MULTILINE | ES_CENTER | ES_RIGHT | ES_READONLY));
  }
  LONG list = GetWindowLongA(window->FileList->Handle(), GWL_STYLE);
  for (LONG bit : {LBS_NOTIFY, LBS_MULTIPLESEL, LBS_EXTENDEDSEL, LBS_NOINTEGRALHEIGHT,
                   LBS_HASSTRINGS, LONG(WS_TABSTOP), LONG(WS_BORDER)}) {
    EXPECT_TRUE(list & bit) << std::hex << bit;
  }
  EXPECT_FALSE(list & LBS_SORT);
  // The scroll bar shows once the entries do not fit.
  for (int i = 0; i < 60; ++i) window->FileList->Add("entry " + std::to_string(i));
  EXPECT_TRUE(GetWindowLongA(window->FileList->Handle(), GWL_STYLE) & WS_VSCROLL);
  EXPECT_EQ(window->FileList->Entry(59), "entry 59");
  EXPECT_FALSE(GetWindowLongA(window->FileList->Handle(), GWL_EXSTYLE) & WS_EX_CLIENTEDGE);
}

TEST_F(MainWindowTest, GradientLooksAsPainted) {
  struct LookRow {
    const char* Name;
    ui::GradientControl* Control;
    COLORREF Outer;
    bool HoverStart;  // hover gradient starts at #AFBED1
    ui::TextMargins Margins;
    bool SquareCorners;
  };
  const ui::TextMargins stock;
  const ui::TextMargins two{2, 2, -2, -2};
  MainWindow& w = *window;
  LookRow rows[] = {
      {"SizePanel", w.SizePanel, ui::Rgb(0xD0D9E4), false, stock, false},
      {"ZoomPanel", w.ZoomPanel, ui::Rgb(0xD0D9E4), false, stock, false},
      {"ZoomRadio", w.ZoomRadio, ui::Rgb(0xD8DFE9), false, stock, false},
      {"ToSizeRadio", w.ToSizeRadio, ui::Rgb(0xD8DFE9), false, stock, false},
      {"SaveRatioBox", w.SaveRatioBox, ui::Rgb(0xBFCBDA), false, stock, false},
      {"SameAsOriginalBox", w.SameAsOriginalBox, ui::Rgb(0xEEF1F5), false, stock, false},
      {"SilenceModeBox", w.SilenceModeBox, ui::Rgb(0xE2E7EE), false, stock, false},
      {"StartButton", w.StartButton, ui::Rgb(0xBBC8D8), true, stock, false},
      {"AddButton", w.AddButton, ui::Rgb(0xF7F9FA), true, stock, false},
      {"RemoveButton", w.RemoveButton, ui::Rgb(0xF7F9FA), true, two, false},
      {"DelAllButton", w.DelAllButton, ui::Rgb(0xF7F9FA), true, two, false},
      {"BrowseButton", w.BrowseButton, ui::Button::Defaults().Look.State(ui::ControlState::Normal).OuterColor,
       true, ui::TextMargins{1, 1, 0, 0}, true},
  };
  // Panels keep their children's area, so they are painted while shown.
  w.SizePanel->SetVisible(true);
  for (const LookRow& row : rows) {
    SCOPED_TRACE(row.Name);
    const ui::GradientLook& look = row.Control->Look();
    bool panel = row.Control == w.SizePanel || row.Control == w.ZoomPanel;
    EXPECT_EQ(look.DrawFocusRect, false) << "no focus rectangle";
    for (int s = 0; s < ui::StateCount; ++s) {
      EXPECT_EQ(Hex(look.States[s].OuterColor), Hex(row.Outer)) << "state " << s;
      if (row.SquareCorners) {
        EXPECT_EQ(look.States[s].RoundWidth, 0);
      }
    }
    if (row.HoverStart) {
      EXPECT_EQ(Hex(look.State(ui::ControlState::Hover).ColorFrom), "#AFBED1");
    }
    EXPECT_EQ(look.Margins.Left, row.Margins.Left);
    EXPECT_EQ(look.Margins.Top, row.Margins.Top);
    EXPECT_EQ(look.Margins.Right, row.Margins.Right);
    EXPECT_EQ(look.Margins.Bottom, row.Margins.Bottom);
    // The outer colour is what shows in the top right corner.
    ui::Bounds b = row.Control->GetBounds();
    if (!row.SquareCorners) {
      EXPECT_EQ(Hex(PixelOf(*row.Control, b.Width - 1, 0)), Hex(row.Outer));
    }
    if (panel) {
      EXPECT_NE(Hex(PixelOf(*row.Control, b.Width / 2, b.Height / 2)), Hex(row.Outer));
    }
  }

  // BackPanel: a plain rectangle, white at the top and #AFBED1 at the bottom, no border.
  ui::Bounds back = w.BackPanel->GetBounds();
  EXPECT_EQ(Hex(PixelOf(*w.BackPanel, 0, 0)), "#FFFFFF");
  EXPECT_EQ(Hex(PixelOf(*w.BackPanel, back.Width - 1, 0)), "#FFFFFF");
  EXPECT_TRUE(Near(PixelOf(*w.BackPanel, 0, back.Height - 1), ui::Rgb(0xAFBED1), 2))
      << Hex(PixelOf(*w.BackPanel, 0, back.Height - 1));
  EXPECT_TRUE(Near(PixelOf(*w.BackPanel, 200, 147), ui::Rgb(0xD7DFE8), 3));

  // The disabled Start button keeps a top-to-bottom gradient.
  ui::Bounds start = w.StartButton->GetBounds();
  ASSERT_FALSE(w.StartButton->Enabled());
  EXPECT_EQ(w.StartButton->Look().State(ui::ControlState::Disabled).Style, ui::GradientStyle::TopToBottom);
  EXPECT_NE(Hex(PixelOf(*w.StartButton, start.Width / 2, 2)), Hex(PixelOf(*w.StartButton, start.Width / 2, start.Height - 3)));
  // A plain disabled button is flat.
  ui::Bounds remove = w.RemoveButton->GetBounds();
  EXPECT_EQ(Hex(PixelOf(*w.RemoveButton, 4, 2)), Hex(PixelOf(*w.RemoveButton, 4, remove.Height - 3)));

  // Under the mouse, Add's face starts at the hover start colour.
  SendMessageA(w.AddButton->Handle(), WM_MOUSEMOVE, 0, MAKELPARAM(3, 3));
  ASSERT_EQ(w.AddButton->PaintedState(), ui::ControlState::Hover);
  EXPECT_TRUE(Near(PixelOf(*w.AddButton, 24, 1), ui::Rgb(0xAFBED1), 3)) << Hex(PixelOf(*w.AddButton, 24, 1));
  SendMessageA(w.AddButton->Handle(), WM_MOUSELEAVE, 0, 0);
}

TEST_F(MainWindowTest, SupportLinkShowsHandCursorAndBuildsItsMailLink) {
  HWND link = window->SupportLink->Handle();
  SetCursor(LoadCursorA(nullptr, IDC_ARROW));
  SendMessageA(link, WM_SETCURSOR, reinterpret_cast<WPARAM>(link), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
  EXPECT_EQ(GetCursor(), LoadCursorA(nullptr, IDC_HAND));
  // Other labels keep the arrow.
  SetCursor(LoadCursorA(nullptr, IDC_ARROW));
  HWND dest = window->DestLabel->Handle();
  SendMessageA(dest, WM_SETCURSOR, reinterpret_cast<WPARAM>(dest), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
  EXPECT_EQ(GetCursor(), LoadCursorA(nullptr, IDC_ARROW));

  EXPECT_TRUE(static_cast<bool>(window->SupportLink->OnClick));
  EXPECT_EQ(SupportMailLink(), std::string("mailto:") + SupportAddress + "?subject=Pictrim%20Support");
  EXPECT_NE(std::string(SupportAddress).find('@'), std::string::npos);
}

TEST_F(MainWindowTest, DestinationIsTheProgramFolderWhateverTheCurrentDirectory) {
  // A second window built with another current directory.
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  char saved[MAX_PATH];
  GetCurrentDirectoryA(MAX_PATH, saved);
  ASSERT_TRUE(SetCurrentDirectoryA(temp));
  window->Form->Destroy();
  ui::ProcessMessages();
  window = BuildMainWindow();
  SetCurrentDirectoryA(saved);
  ASSERT_NE(window, nullptr);
  std::string dest = window->DestFolderEdit->Text();
  EXPECT_EQ(dest, ProgramFolder());
  EXPECT_EQ(dest.back(), '\\');
  DWORD attributes = GetFileAttributesA(dest.c_str());
  EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY));
}

TEST_F(MainWindowTest, ModeSwitchShowsOnePanelAndKeepsTheTexts) {
  MainWindow& w = *window;
  w.ZoomEdit->SetText("2");
  w.WidthEdit->SetText("640");
  w.SaveRatioBox->SetChecked(true);
  for (bool toSize : {true, false, true}) {
    SCOPED_TRACE(toSize ? "to size" : "zoom");
    SendMessageA((toSize ? w.ToSizeRadio : w.ZoomRadio)->Handle(), BM_CLICK, 0, 0);
    EXPECT_EQ(w.ZoomRadio->Checked(), !toSize);
    EXPECT_EQ(w.ToSizeRadio->Checked(), toSize);
    EXPECT_EQ(w.ZoomPanel->Visible(), !toSize);
    EXPECT_EQ(w.SizePanel->Visible(), toSize);
    EXPECT_EQ(w.ZoomEdit->Enabled(), !toSize);
    EXPECT_EQ(w.WidthEdit->Enabled(), toSize);
    EXPECT_EQ(w.HeightEdit->Enabled(), toSize);
    EXPECT_EQ(w.SaveRatioBox->Enabled(), toSize);
    EXPECT_EQ(w.ZoomEdit->Text(), "2");
    EXPECT_EQ(w.WidthEdit->Text(), "640");
    EXPECT_EQ(w.HeightEdit->Text(), "600");
    EXPECT_TRUE(w.SaveRatioBox->Checked());
  }
  // Clicking the checked radio box again changes nothing.
  SendMessageA(w.ToSizeRadio->Handle(), BM_CLICK, 0, 0);
  EXPECT_TRUE(w.ToSizeRadio->Checked());
  EXPECT_TRUE(w.SizePanel->Visible());
}

TEST_F(MainWindowTest, SameAsOriginalDisablesTheDestinationAndKeepsItsText) {
  MainWindow& w = *window;
  std::string dest = w.DestFolderEdit->Text();
  SendMessageA(w.SameAsOriginalBox->Handle(), BM_CLICK, 0, 0);
  EXPECT_TRUE(w.SameAsOriginalBox->Checked());
  EXPECT_FALSE(w.DestFolderEdit->Enabled());
  EXPECT_FALSE(w.BrowseButton->Enabled());
  SendMessageA(w.SameAsOriginalBox->Handle(), BM_CLICK, 0, 0);
  EXPECT_FALSE(w.SameAsOriginalBox->Checked());
  EXPECT_TRUE(w.DestFolderEdit->Enabled());
  EXPECT_TRUE(w.BrowseButton->Enabled());
  EXPECT_EQ(w.DestFolderEdit->Text(), dest);
}

TEST_F(MainWindowTest, BrowseSetsThePickedFolderAsReturnedAndCancelKeepsTheText) {
  MainWindow& w = *window;
  std::string before = w.DestFolderEdit->Text();
  {
    DialogWatcher watcher(GetCurrentThreadId(), {{DialogStep::BrowseFolder, "", IDCANCEL}});
    SendMessageA(w.BrowseButton->Handle(), BM_CLICK, 0, 0);
    ASSERT_TRUE(watcher.Finish()) << watcher.Failure();
    ASSERT_EQ(watcher.Seen().size(), 1u);
    EXPECT_EQ(watcher.Seen()[0].Owner, w.Form->Handle());
    const auto& statics = watcher.Seen()[0].Statics;
    EXPECT_NE(std::find(statics.begin(), statics.end(), "Select distination folder"), statics.end());
  }
  EXPECT_EQ(w.DestFolderEdit->Text(), before);
  {
    DialogWatcher watcher(GetCurrentThreadId(), {{DialogStep::BrowseFolder, "", IDOK}});
    SendMessageA(w.BrowseButton->Handle(), BM_CLICK, 0, 0);
    ASSERT_TRUE(watcher.Finish()) << watcher.Failure();
  }
  // Nothing is preselected: OK takes the root, the desktop, whose folder the shell
  // gives without a trailing backslash; the text is set as given.
  char desktop[MAX_PATH] = {};
  ASSERT_EQ(SHGetFolderPathA(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, 0, desktop), S_OK);
  EXPECT_EQ(w.DestFolderEdit->Text(), desktop);
  EXPECT_NE(w.DestFolderEdit->Text().back(), '\\');
}

}  // namespace
