// The main window's choices kept between runs in the settings file: shown at start, taken
// from the controls when Start is pressed and when the window goes.
#include <windows.h>
#include <shlobj.h>

#include <optional>
#include <string>

#include "app/MainWindow.h"
#include "convert/Pipeline.h"
#include "platform/WideText_win.h"
#include "settings/SettingsFile.h"

namespace {

// An absent value leaves the edit as it stands, so a choice missing from the settings keeps what
// the window already showed.
void ShowText(ui::Edit& edit, const std::optional<std::string>& value) {
  // A text the program's code page cannot hold is not used (the system's own code page,
  // before Windows 10 1903).
  std::string text;
  if (value && platform::TextFromUtf8(*value, text)) edit.SetText(text);
}

void ShowCheck(ui::CheckBox& box, const std::optional<bool>& value) {
  if (value) box.SetChecked(*value);
}

// The counterpart of CurrentSettings: a choice added to one needs its line in the other, or it is
// saved and not shown again. The size edits are filled before the mode's radio box is clicked, so
// whatever the click runs finds their stored values.
void ApplySettings(MainWindow& w, const Settings& s) {
  ShowText(*w.DestFolderEdit, s.Destination);
  // The click handler is called by hand once the box has its state, for a stored false as well as
  // a true.
  if (s.SameAsOriginal) {
    w.SameAsOriginalBox->SetChecked(*s.SameAsOriginal);
    OnSameAsOriginalClick(w);
  }
  ShowCheck(*w.SilenceModeBox, s.SilenceMode);
  ShowText(*w.ZoomEdit, s.Zoom);
  ShowText(*w.WidthEdit, s.Width);
  ShowText(*w.HeightEdit, s.Height);
  ShowText(*w.LongEdgeEdit, s.LongEdge);
  ShowCheck(*w.SaveRatioBox, s.SaveRatio);
  ShowCheck(*w.FillBox, s.Fill);
  ShowCheck(*w.AnyOrientationBox, s.AnyOrientation);
  // Through the radio boxes' own clicks, so the panels and edits follow as for the user's.
  if (s.Mode) {
    ui::RadioBox* radio = *s.Mode == SizeMode::Zoom     ? w.ZoomRadio
                          : *s.Mode == SizeMode::ToSize ? w.ToSizeRadio
                                                        : w.LongEdgeRadio;
    radio->Click();
  } else {
    // With no stored mode there is no click to bring the size controls in line, so they are
    // refreshed directly.
    ShowSizeControls(w);
  }
  ShowCheck(*w.ShrinkOnlyBox, s.ShrinkOnly);
  ShowText(*w.NameEndingEdit, s.NameEnding);
  if (s.Format) {
    ui::RadioBox* radio = *s.Format == OutputFormat::Jpeg  ? w.JpegRadio
                          : *s.Format == OutputFormat::Png  ? w.PngRadio
                          : *s.Format == OutputFormat::Webp ? w.WebpRadio
                                                            : w.BmpRadio;
    radio->Click();
  }
  ShowText(*w.QualityEdit, s.Quality);
  ShowText(*w.MaxSizeEdit, s.MaxSize);
  ShowCheck(*w.KeepDatesBox, s.KeepDates);
  ShowCheck(*w.SubfoldersBox, s.Subfolders);
  ShowCheck(*w.KeepMetadataBox, s.KeepMetadata);
  // ShowPresets is given only the window, so the values must be in PresetValues before the call.
  w.PresetValues = s.Presets;
  ShowPresets(w);
}

// Every field gets a value here, so none of them is absent from what SaveSettings hands on. The
// edits' texts are taken as typed, with no check of their numbers.
Settings CurrentSettings(MainWindow& w) {
  const auto text = [](ui::Edit& edit) { return platform::Utf8FromText(edit.Text()); };
  Settings s;
  s.Destination = text(*w.DestFolderEdit);
  s.SameAsOriginal = w.SameAsOriginalBox->Checked();
  s.SilenceMode = w.SilenceModeBox->Checked();
  // ToSize is the answer when neither of the other two radio boxes is checked.
  s.Mode = w.LongEdgeRadio->Checked() ? SizeMode::LongEdge : w.ZoomRadio->Checked() ? SizeMode::Zoom : SizeMode::ToSize;
  s.Zoom = text(*w.ZoomEdit);
  s.Width = text(*w.WidthEdit);
  s.Height = text(*w.HeightEdit);
  s.SaveRatio = w.SaveRatioBox->Checked();
  s.ShrinkOnly = w.ShrinkOnlyBox->Checked();
  s.NameEnding = text(*w.NameEndingEdit);
  s.Format = w.JpegRadio->Checked()   ? OutputFormat::Jpeg
             : w.PngRadio->Checked()  ? OutputFormat::Png
             : w.WebpRadio->Checked() ? OutputFormat::Webp
                                      : OutputFormat::Bmp;
  s.Quality = text(*w.QualityEdit);
  s.MaxSize = text(*w.MaxSizeEdit);
  s.KeepDates = w.KeepDatesBox->Checked();
  s.LongEdge = text(*w.LongEdgeEdit);
  s.Fill = w.FillBox->Checked();
  s.AnyOrientation = w.AnyOrientationBox->Checked();
  s.Subfolders = w.SubfoldersBox->Checked();
  s.KeepMetadata = w.KeepMetadataBox->Checked();
  // Presets come from the window's own list, not from controls.
  s.Presets = w.PresetValues;
  return s;
}

// The first call gives the size with the closing NUL, the second the length without it: for "C:\A"
// 5, then 4. A length not below the size means the value grew between the calls, and the result is
// empty, as for a variable that is unset or empty.
std::string EnvironmentText(const wchar_t* name) {
  const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return {};
  std::wstring value(size, L'\0');
  const DWORD length = GetEnvironmentVariableW(name, &value[0], size);
  if (length == 0 || length >= size) return {};
  value.resize(length);
  return platform::Narrow(value);
}

// The environment variable goes first, so setting APPDATA for the process moves the folder; the
// shell is asked only when it gives nothing. Any answer but S_OK gives an empty text.
std::string UserFolder() {
  std::string folder = EnvironmentText(L"APPDATA");
  if (!folder.empty()) return folder;
  wchar_t path[MAX_PATH] = {};
  if (SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path) != S_OK) return {};
  return platform::Narrow(path);
}

}  // namespace

// The path is kept before loading, so SaveSettings later writes to the same file. An empty path
// turns off both loading and saving.
void KeepSettingsIn(MainWindow& window, const std::string& path) {
  window.SettingsFile = path;
  if (!path.empty()) ApplySettings(window, LoadSettingsFile(path));
}

void SaveSettings(MainWindow& window) {
  // Nothing is said when it cannot be written: the choices are then the defaults next time.
  if (!window.SettingsFile.empty()) SaveSettingsFile(window.SettingsFile, CurrentSettings(window));
}

// Only gathers the candidate places; SettingsPath makes the choice between them.
std::string ProgramSettingsPath() {
  SettingsPlaces places;
  places.Named = EnvironmentText(L"PICTRIM_SETTINGS");
  places.ProgramFolder = FolderOf(platform::Narrow(ProgramFile()));
  places.UserFolder = UserFolder();
  return SettingsPath(places);
}

// 32768 characters hold the longest path Windows allows, with its NUL. A path that is cut short
// returns the full buffer size as its length, so that counts as failure and gives an empty result.
std::wstring ProgramFile() {
  std::wstring path(32768, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
  if (length == 0 || length >= path.size()) return {};
  path.resize(length);
  // A start by a short (8.3) name gives the same file its long name.
  std::wstring full(32768, L'\0');
  const DWORD longLength = GetLongPathNameW(path.c_str(), &full[0], static_cast<DWORD>(full.size()));
  // Zero is a failure and a length not below the buffer's size means it did not fit; either way
  // the path found first is still good to return.
  if (longLength == 0 || longLength >= full.size()) return path;
  full.resize(longLength);
  return full;
}
