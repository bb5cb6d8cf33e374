#include "app/MainWindow.h"

#include <shellapi.h>

#include <memory>

#include "app/TextRules.h"
#include "convert/Pipeline.h"
#include "app/Start.h"

MainWindow* TheMainWindow = nullptr;

MainWindow::~MainWindow() {
  if (TheMainWindow == this) TheMainWindow = nullptr;
}

namespace {

constexpr int IconResource = 101;

// "Report errors and remarks" in Russian, kept and shown in Unicode so it reads the same
// whatever the code page of the system.
constexpr const wchar_t SupportText[] =
    L"\u0421\u043e\u043e\u0431\u0449\u0438\u0442\u044c \u043e\u0431 \u043e\u0448\u0438\u0431\u043a\u0430\u0445 "
    L"\u0438 \u0437\u0430\u043c\u0435\u0447\u0430\u043d\u0438\u044f\u0445";

ui::LabelSettings LabelAt(const std::string& text, ui::Bounds place, uint32_t background) {
  ui::LabelSettings s;
  s.Text = text;
  s.Place = place;
  s.Background = ui::Rgb(background);
  return s;
}

ui::EditSettings EditAt(const std::string& text, ui::Bounds place) {
  ui::EditSettings s;
  s.Text = text;
  s.Place = place;
  return s;
}

// The three small buttons and the Browse button brighten from the panel's bottom colour.
ui::GradientSettings ButtonAt(const std::string& text, ui::Bounds place) {
  ui::GradientSettings s = ui::Button::Defaults();
  s.Text = text;
  s.Place = place;
  s.Look.SetHoverStartColor(ui::Rgb(0xAFBED1));
  s.Look.DrawFocusRect = false;
  return s;
}

ui::GradientSettings CheckAt(ui::GradientSettings s, const std::string& text, ui::Bounds place,
                             uint32_t outer) {
  s.Text = text;
  s.Place = place;
  s.Look.SetOuterColor(ui::Rgb(outer));
  s.Look.DrawFocusRect = false;
  return s;
}

ui::GradientSettings PanelAt(ui::Bounds place, uint32_t outer) {
  ui::GradientSettings s = ui::Panel::Defaults();
  s.Place = place;
  s.Look.SetOuterColor(ui::Rgb(outer));
  return s;
}

void CreateControls(MainWindow& w) {
  ui::GradientSettings back = ui::Panel::Defaults();
  back.Place = {0, 0, 447, 295};
  back.Look.SetRounding(0, 0);
  back.Look.SetBorderWidth(0);
  w.BackPanel = ui::Panel::Create(*w.Form, back);
  ui::Panel& panel = *w.BackPanel;

  ui::LabelSettings link = LabelAt("", {278, 208, 161, 14}, 0xC5D0DE);
  link.WideText = SupportText;
  link.TextColor = ui::Rgb(0x0000FF);
  link.Align = ui::TextAlign::Center;
  link.Font = ui::FontSpec{"Tahoma", 11, DEFAULT_CHARSET, true};
  link.Cursor = LoadCursorA(nullptr, IDC_HAND);
  w.SupportLink = ui::Label::Create(panel, link);

  w.DestLabel = ui::Label::Create(panel, LabelAt("Dest", {280, 47, 33, 17}, 0xF0F3F6));
  ui::LabelSettings files = LabelAt("0 files", {280, 264, 0, 0}, 0xB6C4D5);
  files.FitToText = true;
  w.FilesLabel = ui::Label::Create(panel, files);

  ui::ListBoxSettings list;
  list.Place = {8, 8, 265, 273};
  w.FileList = ui::ListBox::Create(panel, list);
  w.DestFolderEdit = ui::Edit::Create(panel, EditAt("", {280, 64, 137, 21}));

  w.ZoomRadio = ui::RadioBox::Create(
      panel, CheckAt(ui::RadioBox::Defaults(), "Zoom", {280, 128, 57, 16}, 0xD8DFE9));

  ui::GradientSettings start = ButtonAt("Start", {280, 232, 157, 25});
  start.Enabled = false;
  start.Look.SetOuterColor(ui::Rgb(0xBBC8D8));
  start.Look.State(ui::ControlState::Disabled).Style = ui::GradientStyle::TopToBottom;
  w.StartButton = ui::Button::Create(panel, start);

  w.ToSizeRadio = ui::RadioBox::Create(
      panel, CheckAt(ui::RadioBox::Defaults(), "To size", {360, 128, 65, 16}, 0xD8DFE9));

  w.SizePanel = ui::Panel::Create(panel, PanelAt({280, 144, 157, 49}, 0xD0D9E4));
  w.TimesLabel = ui::Label::Create(*w.SizePanel, LabelAt("x", {75, 10, 9, 16}, 0xDCE3EB));
  w.WidthEdit = ui::Edit::Create(*w.SizePanel, EditAt("800", {6, 6, 65, 21}));
  w.HeightEdit = ui::Edit::Create(*w.SizePanel, EditAt("600", {86, 6, 65, 21}));
  w.SaveRatioBox = ui::CheckBox::Create(
      *w.SizePanel, CheckAt(ui::CheckBox::Defaults(), "Save ratio", {6, 30, 81, 15}, 0xBFCBDA));

  w.ZoomPanel = ui::Panel::Create(panel, PanelAt({280, 144, 157, 33}, 0xD0D9E4));
  w.ZoomEdit = ui::Edit::Create(*w.ZoomPanel, EditAt("0.45075", {6, 6, 145, 21}));

  ui::GradientSettings add = ButtonAt("Add", {288, 16, 49, 17});
  add.Look.SetOuterColor(ui::Rgb(0xF7F9FA));
  w.AddButton = ui::Button::Create(panel, add);

  ui::GradientSettings remove = ButtonAt("Remove", {336, 16, 49, 17});
  remove.Enabled = false;
  remove.Look.SetOuterColor(ui::Rgb(0xF7F9FA));
  remove.Look.Margins = {2, 2, -2, -2};
  w.RemoveButton = ui::Button::Create(panel, remove);

  ui::GradientSettings delAll = ButtonAt("Del All", {384, 16, 49, 17});
  delAll.Look.SetOuterColor(ui::Rgb(0xF7F9FA));
  delAll.Look.Margins = {2, 2, -2, -2};
  w.DelAllButton = ui::Button::Create(panel, delAll);

  w.SameAsOriginalBox = ui::CheckBox::Create(
      panel,
      CheckAt(ui::CheckBox::Defaults(), "Same as original", {328, 48, 113, 16}, 0xEEF1F5));

  ui::GradientSettings browse = ButtonAt(". . .", {416, 64, 21, 21});
  browse.Look.SetRounding(0, 0);
  browse.Look.Margins = {1, 1, 0, 0};
  w.BrowseButton = ui::Button::Create(panel, browse);

  w.SilenceModeBox = ui::CheckBox::Create(
      panel, CheckAt(ui::CheckBox::Defaults(), "Silence mode", {280, 96, 97, 17}, 0xE2E7EE));
}

// Below the controls of the window's design, a row of its own: the client area grows by
// the row alone, and every other control keeps its place.
constexpr int FormatRowTop = 295;
constexpr int FormatRowHeight = 28;
constexpr uint32_t FormatRowColour = 0xAFBED1;

// An added row: a plain panel of one colour across the window.
ui::Panel* CreateRowPanel(MainWindow& w, int top, int height) {
  ui::GradientSettings row = ui::Panel::Defaults();
  row.Place = {0, top, 447, height};
  row.Look.SetRounding(0, 0);
  row.Look.SetBorderWidth(0);
  for (ui::StateLook& state : row.Look.States) {
    state.Style = ui::GradientStyle::Solid;
    state.ColorFrom = ui::Rgb(FormatRowColour);
  }
  return ui::Panel::Create(*w.Form, row);
}

void CreateFormatRow(MainWindow& w) {
  w.FormatPanel = CreateRowPanel(w, FormatRowTop, FormatRowHeight);
  ui::Panel& panel = *w.FormatPanel;
  w.FormatLabel = ui::Label::Create(panel, LabelAt("Format", {8, 6, 45, 17}, FormatRowColour));
  w.BmpRadio = ui::RadioBox::Create(
      panel, CheckAt(ui::RadioBox::Defaults(), "BMP", {56, 6, 49, 16}, FormatRowColour));
  w.JpegRadio = ui::RadioBox::Create(
      panel, CheckAt(ui::RadioBox::Defaults(), "JPEG", {108, 6, 53, 16}, FormatRowColour));
  w.PngRadio = ui::RadioBox::Create(
      panel, CheckAt(ui::RadioBox::Defaults(), "PNG", {164, 6, 49, 16}, FormatRowColour));
  // WebP's radio box took the room after PNG: the quality and "Keep dates" moved right
  // and closer together.
  w.WebpRadio = ui::RadioBox::Create(
      panel, CheckAt(ui::RadioBox::Defaults(), "WebP", {216, 6, 53, 16}, FormatRowColour));
  w.QualityLabel = ui::Label::Create(panel, LabelAt("Quality", {274, 6, 45, 17}, FormatRowColour));
  w.QualityEdit = ui::Edit::Create(panel, EditAt("90", {320, 4, 33, 21}));
  w.KeepDatesBox = ui::CheckBox::Create(
      panel, CheckAt(ui::CheckBox::Defaults(), "Keep dates", {360, 6, 81, 16}, FormatRowColour));
}

// A row of the same kind below it: the size limit, which goes with the quality.
constexpr int SizeLimitRowTop = FormatRowTop + FormatRowHeight;
constexpr int SizeLimitRowHeight = 28;

void CreateSizeLimitRow(MainWindow& w) {
  w.SizeLimitPanel = CreateRowPanel(w, SizeLimitRowTop, SizeLimitRowHeight);
  ui::Panel& panel = *w.SizeLimitPanel;
  w.MaxSizeLabel = ui::Label::Create(panel, LabelAt("At most", {8, 6, 49, 17}, FormatRowColour));
  w.MaxSizeEdit = ui::Edit::Create(panel, EditAt("", {60, 4, 57, 21}));
  w.MaxSizeUnitLabel = ui::Label::Create(panel, LabelAt("KB", {122, 6, 21, 17}, FormatRowColour));
}

// Another row of the same kind below it.
constexpr int OutputRowTop = SizeLimitRowTop + SizeLimitRowHeight;
constexpr int OutputRowHeight = 28;

void CreateOutputRow(MainWindow& w) {
  w.OutputPanel = CreateRowPanel(w, OutputRowTop, OutputRowHeight);
  ui::Panel& panel = *w.OutputPanel;
  w.ShrinkOnlyBox = ui::CheckBox::Create(
      panel, CheckAt(ui::CheckBox::Defaults(), "Shrink only", {8, 6, 97, 16}, FormatRowColour));
  w.NameEndingLabel =
      ui::Label::Create(panel, LabelAt("Name ending", {224, 6, 81, 17}, FormatRowColour));
  w.NameEndingEdit = ui::Edit::Create(panel, EditAt("", {308, 4, 125, 21}));
}

// Three more rows of the same kind, for the newer choices: the box's, the long edge's,
// the list's and the outputs' switches, and the presets.
constexpr int BoxRowTop = OutputRowTop + OutputRowHeight;
constexpr int BoxRowHeight = 28;
constexpr int EdgeRowTop = BoxRowTop + BoxRowHeight;
constexpr int EdgeRowHeight = 28;
constexpr int PresetRowTop = EdgeRowTop + EdgeRowHeight;
constexpr int PresetRowHeight = 28;

void CreateChoiceRows(MainWindow& w) {
  w.BoxRowPanel = CreateRowPanel(w, BoxRowTop, BoxRowHeight);
  w.FillBox = ui::CheckBox::Create(
      *w.BoxRowPanel, CheckAt(ui::CheckBox::Defaults(), "Fill (crop)", {8, 6, 89, 16}, FormatRowColour));
  w.AnyOrientationBox = ui::CheckBox::Create(
      *w.BoxRowPanel,
      CheckAt(ui::CheckBox::Defaults(), "Turn the box for portrait pictures", {104, 6, 241, 16}, FormatRowColour));

  w.EdgeRowPanel = CreateRowPanel(w, EdgeRowTop, EdgeRowHeight);
  ui::Panel& edge = *w.EdgeRowPanel;
  w.LongEdgeRadio =
      ui::RadioBox::Create(edge, CheckAt(ui::RadioBox::Defaults(), "Long edge", {8, 6, 81, 16}, FormatRowColour));
  w.LongEdgeEdit = ui::Edit::Create(edge, EditAt("1600", {92, 4, 49, 21}));
  w.SubfoldersBox =
      ui::CheckBox::Create(edge, CheckAt(ui::CheckBox::Defaults(), "Subfolders", {152, 6, 89, 16}, FormatRowColour));
  w.KeepMetadataBox = ui::CheckBox::Create(
      edge, CheckAt(ui::CheckBox::Defaults(), "Keep metadata", {248, 6, 113, 16}, FormatRowColour));
  w.KeepMetadataBox->SetChecked(true);

  w.PresetPanel = CreateRowPanel(w, PresetRowTop, PresetRowHeight);
  ui::Panel& presets = *w.PresetPanel;
  w.PresetLabel = ui::Label::Create(presets, LabelAt("Preset", {8, 6, 45, 17}, FormatRowColour));
  ui::ComboBoxSettings box;
  box.Place = {56, 4, 201, 160};
  w.PresetBox = ui::ComboBox::Create(presets, box);
  ui::GradientSettings save = ButtonAt("Save...", {264, 4, 81, 21});
  save.Look.SetOuterColor(ui::Rgb(FormatRowColour));
  w.SavePresetButton = ui::Button::Create(presets, save);
  ui::GradientSettings remove = ButtonAt("Delete", {352, 4, 81, 21});
  remove.Look.SetOuterColor(ui::Rgb(FormatRowColour));
  remove.Enabled = false;
  w.DeletePresetButton = ui::Button::Create(presets, remove);
}

// The last row, of the same kind: the program on Explorer's menu.
constexpr int ExplorerRowTop = PresetRowTop + PresetRowHeight;
constexpr int ExplorerRowHeight = 28;

void CreateExplorerRow(MainWindow& w) {
  w.ExplorerPanel = CreateRowPanel(w, ExplorerRowTop, ExplorerRowHeight);
  w.ExplorerMenuBox = ui::CheckBox::Create(
      *w.ExplorerPanel, CheckAt(ui::CheckBox::Defaults(), "In Explorer's menu", {8, 6, 145, 16}, FormatRowColour));
}

void WireEvents(MainWindow& w) {
  w.SupportLink->OnClick = [&w] { OnSupportClick(w); };
  w.FileList->OnSelChange = [&w] { OnFileListSelChange(w); };
  w.AddButton->OnClick = [&w] { OnAddClick(w); };
  w.Form->OnDropFiles = [&w](const std::vector<std::string>& paths) { OnFormDropFiles(w, paths); };
  w.RemoveButton->OnClick = [&w] { OnRemoveClick(w); };
  w.DelAllButton->OnClick = [&w] { OnDelAllClick(w); };
  w.ZoomRadio->OnClick = [&w] { OnModeClick(w); };
  // Starts the window in zoom mode through the same path as the user's click.
  w.ZoomRadio->Click();
  w.ToSizeRadio->OnClick = [&w] { OnModeClick(w); };
  w.LongEdgeRadio->OnClick = [&w] { OnLongEdgeClick(w); };
  w.SaveRatioBox->OnClick = [&w] { OnSaveRatioClick(w); };
  w.SameAsOriginalBox->OnClick = [&w] { OnSameAsOriginalClick(w); };
  w.BrowseButton->OnClick = [&w] { OnBrowseClick(w); };
  w.StartButton->OnClick = [&w] { OnStartClick(w); };
  for (ui::RadioBox* format : {w.BmpRadio, w.JpegRadio, w.PngRadio, w.WebpRadio}) format->OnClick = [&w] { OnFormatClick(w); };
  // BMP at start, so the program converts as its design does until the user picks another.
  w.BmpRadio->Click();
  w.PresetBox->OnSelChange = [&w] { OnPresetChange(w); };
  w.SavePresetButton->OnClick = [&w] { OnSavePresetClick(w); };
  w.DeletePresetButton->OnClick = [&w] { OnDeletePresetClick(w); };
  w.ListingTimer->OnTick = [&w] { OnListingTick(w); };
  w.ExplorerMenuBox->OnClick = [&w] { OnExplorerMenuClick(w); };
  w.Form->OnDestroy = [&w] { SaveSettings(w); };
  w.Form->OnEndSession = [&w] { SaveSettings(w); };
}

}  // namespace

MainWindow* BuildMainWindow() {
  auto owned = std::make_unique<MainWindow>();
  MainWindow& w = *owned;

  ui::WindowSettings settings;
  settings.Caption = "Pictrim (Version 0.9)";
  settings.ClientWidth = 445;
  settings.ClientHeight = ExplorerRowTop + ExplorerRowHeight;
  settings.IsMainWindow = true;
  settings.AcceptsFiles = true;
  settings.Font = ui::FontSpec{"Comic Sans MS", -12, RUSSIAN_CHARSET, false};
  w.Form = ui::Window::Create(settings);
  if (!w.Form) return nullptr;
  w.Form->Keep(std::move(owned));
  TheMainWindow = &w;

  w.Form->SetMaximizeBox(false);
  w.Form->SetIconFromResource(IconResource);

  ui::OpenFileDialogSettings open;
  open.Filter = ImageFilter;
  open.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_ALLOWMULTISELECT |
               OFN_OVERWRITEPROMPT | OFN_EXPLORER | OFN_LONGNAMES | OFN_ENABLESIZING;
  open.BufferSize = 65520;
  w.ImageOpenDialog = w.Form->Keep(std::make_unique<ui::OpenFileDialog>(open));
  ui::FolderDialogSettings folder;
  folder.Title = "Select distination folder";
  folder.Flags = BIF_RETURNONLYFSDIRS | BIF_STATUSTEXT;
  w.FolderDialog = w.Form->Keep(std::make_unique<ui::BrowseFolderDialog>(folder));

  CreateControls(w);
  CreateFormatRow(w);
  CreateSizeLimitRow(w);
  CreateOutputRow(w);
  CreateChoiceRows(w);
  CreateExplorerRow(w);
  w.Listing = std::make_unique<FolderListing>();
  w.ListingTimer = w.Form->CreateTimer(50);
  WireEvents(w);
  ShowPresets(w);
  ShowExplorerMenuState(w);

  w.ImageOpenDialog->SetOwner(w.Form->Handle());
  w.FolderDialog->SetOwner(w.Form->Handle());

  // Fixed first: centring uses the final frame size.
  w.Form->MakeFixedSize();
  w.Form->CenterOnScreen();
  SetDefaultDestination(w);
  return &w;
}

void SetDefaultDestination(MainWindow& window) {
  char path[MAX_PATH] = {};
  DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string text(path, strnlen(path, length < MAX_PATH ? length : MAX_PATH));
  window.DestFolderEdit->SetText(FolderOf(text));
}

void OnSupportClick(MainWindow&) {
  // No owner, and failure is not reported: without a mail program nothing happens.
  ShellExecuteA(nullptr, "open", SupportMailLink().c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}
