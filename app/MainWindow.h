#pragma once
// The main window: its controls, its two dialogs and the handlers that act on them.
#include <memory>
#include <string>
#include <vector>

#include "app/FolderListing.h"
#include "ui/Dialogs.h"
#include "ui/GradientControls.h"
#include "ui/StandardControls.h"
#include "ui/Window.h"

// Every member points at an object that the window owns: controls go with their
// parents, the dialogs and this object itself are kept by the window. Nothing is
// released by hand.
struct MainWindow {
  ~MainWindow();

  ui::Window* Form = nullptr;
  ui::OpenFileDialog* ImageOpenDialog = nullptr;
  ui::BrowseFolderDialog* FolderDialog = nullptr;
  ui::Panel* BackPanel = nullptr;
  ui::Panel* SizePanel = nullptr;
  ui::CheckBox* SaveRatioBox = nullptr;
  ui::Edit* WidthEdit = nullptr;
  ui::Label* TimesLabel = nullptr;
  ui::Edit* HeightEdit = nullptr;
  ui::ListBox* FileList = nullptr;
  ui::Edit* DestFolderEdit = nullptr;
  ui::Label* DestLabel = nullptr;
  ui::Label* FilesLabel = nullptr;
  ui::Label* SupportLink = nullptr;
  ui::Button* StartButton = nullptr;
  ui::Button* AddButton = nullptr;
  ui::Button* RemoveButton = nullptr;
  ui::Button* DelAllButton = nullptr;
  ui::CheckBox* SameAsOriginalBox = nullptr;
  ui::Button* BrowseButton = nullptr;
  ui::RadioBox* ZoomRadio = nullptr;
  ui::RadioBox* ToSizeRadio = nullptr;
  ui::CheckBox* SilenceModeBox = nullptr;
  ui::Panel* ZoomPanel = nullptr;
  ui::Edit* ZoomEdit = nullptr;

  // The row of the output's format, below the others: BMP, JPEG, PNG or WebP, the JPEG
  // and WebP quality and whether the outputs keep their sources' dates.
  ui::Panel* FormatPanel = nullptr;
  ui::Label* FormatLabel = nullptr;
  ui::RadioBox* BmpRadio = nullptr;
  ui::RadioBox* JpegRadio = nullptr;
  ui::RadioBox* PngRadio = nullptr;
  ui::RadioBox* WebpRadio = nullptr;
  ui::Label* QualityLabel = nullptr;
  ui::Edit* QualityEdit = nullptr;
  ui::CheckBox* KeepDatesBox = nullptr;

  // The row below it: "At most [N] KB", the JPEG and WebP files' size limit (empty for
  // none).
  ui::Panel* SizeLimitPanel = nullptr;
  ui::Label* MaxSizeLabel = nullptr;
  ui::Edit* MaxSizeEdit = nullptr;
  ui::Label* MaxSizeUnitLabel = nullptr;

  // The row below that: pictures are only made smaller, and the text put after each
  // output's name.
  ui::Panel* OutputPanel = nullptr;
  ui::CheckBox* ShrinkOnlyBox = nullptr;
  ui::Label* NameEndingLabel = nullptr;
  ui::Edit* NameEndingEdit = nullptr;

  // Three rows below it. Fill and the turned box, for "To size".
  ui::Panel* BoxRowPanel = nullptr;
  ui::CheckBox* FillBox = nullptr;
  ui::CheckBox* AnyOrientationBox = nullptr;
  // The long edge, a third kind of size beside zoom and "To size"; whether dropped
  // folders give the pictures of their subfolders too; whether JPEG, PNG and WebP outputs
  // carry the source's metadata.
  ui::Panel* EdgeRowPanel = nullptr;
  ui::RadioBox* LongEdgeRadio = nullptr;
  ui::Edit* LongEdgeEdit = nullptr;
  ui::CheckBox* SubfoldersBox = nullptr;
  ui::CheckBox* KeepMetadataBox = nullptr;
  // Named size choices: the built-in ones, then the user's.
  ui::Panel* PresetPanel = nullptr;
  ui::Label* PresetLabel = nullptr;
  ui::ComboBox* PresetBox = nullptr;
  ui::Button* SavePresetButton = nullptr;
  ui::Button* DeletePresetButton = nullptr;

  // The user's presets as the settings file keeps them, in the order saved, those this
  // copy cannot read too; and for each item of PresetBox the index of its value here, or
  // -1 for a built-in preset.
  std::vector<std::string> PresetValues;
  std::vector<int> PresetItems;

  // The subfolder each list entry lies in below the folder it came from, by the entry's
  // data (0 for none: an entry of its own, or of a folder's top).
  std::vector<std::string> EntryFolders{std::string()};
  // Dropped folders listed with their subfolders off this thread; Start waits while it
  // walks, and its timer takes what it found.
  std::unique_ptr<FolderListing> Listing;
  ui::Timer* ListingTimer = nullptr;
  bool Listed = true;
  // The last row: whether Explorer's right-click menu offers "Resize with Pictrim" for
  // this program; the registry's state, not a remembered choice.
  ui::Panel* ExplorerPanel = nullptr;
  ui::CheckBox* ExplorerMenuBox = nullptr;

  // The file the window's choices are kept in; empty while they are not kept.
  std::string SettingsFile;
};

// The program's one main window, set by BuildMainWindow and valid until its window
// is destroyed.
extern MainWindow* TheMainWindow;

// Creates the window with all its controls and defaults, hidden and ready to be
// shown; also sets TheMainWindow.
MainWindow* BuildMainWindow();
// Puts the program's own folder, with its trailing backslash, into DestFolderEdit.
void SetDefaultDestination(MainWindow& window);
void OnSupportClick(MainWindow& window);

// The file list.
void OnAddClick(MainWindow& window);
// Dropped pictures join the list as Add adds them; a dropped folder adds the pictures
// in it by name and, with "Subfolders", then those of its subfolders, listed off the
// window's thread (each entry keeps the subfolder it lies in); anything else is left
// out. Without "Subfolders" a folder whose pictures all lie in subfolders says so.
void OnFormDropFiles(MainWindow& window, const std::vector<std::string>& paths);
// Takes what the listing of dropped folders has found into the list.
void OnListingTick(MainWindow& window);
// Files and folders named on the program's command line (Send To, a drop on the program's
// icon) join the list as a drop does; a relative path is taken from the current folder.
void AddStartEntries(MainWindow& window, const std::vector<std::string>& arguments);
void OnRemoveClick(MainWindow& window);
void OnDelAllClick(MainWindow& window);
void OnFileListSelChange(MainWindow& window);
void UpdateFilesLabel(MainWindow& window);

// The window's choices kept in the settings file at `path` (none for an empty one): read
// and shown now, written when Start is pressed and when the window goes or the session
// ends. What the file does not hold, or holds out of its range, keeps its default.
void KeepSettingsIn(MainWindow& window, const std::string& path);
// Writes the choices to the window's settings file, when it has one.
void SaveSettings(MainWindow& window);
// The settings file of the program as started: PICTRIM_SETTINGS, a Pictrim.ini beside
// the program, or %APPDATA%\Pictrim\Pictrim.ini.
std::string ProgramSettingsPath();
// The program's own file: its full path, in long names.
std::wstring ProgramFile();

// The option controls. The three kinds of size exclude each other: OnModeClick for the
// zoom's and the box's radio boxes, OnLongEdgeClick for the long edge's. Fill is for the
// box with the ratio kept, the turned box for the box.
void OnModeClick(MainWindow& window);
void OnLongEdgeClick(MainWindow& window);
void OnSaveRatioClick(MainWindow& window);
void ShowSizeControls(MainWindow& window);
void OnSameAsOriginalClick(MainWindow& window);
// The quality and the size limit can be given for JPEG and WebP only, the metadata kept
// for all but BMP.
void OnFormatClick(MainWindow& window);
void OnBrowseClick(MainWindow& window);

// Presets. Choosing one fills the size choice with it; Save stores the size choice under
// a name (a user's preset of that name is replaced after a question, a built-in one is
// not), Delete removes the user's preset chosen. Both write the settings file at once.
void OnPresetChange(MainWindow& window);
void OnSavePresetClick(MainWindow& window);
void OnDeletePresetClick(MainWindow& window);
// Lists the built-in presets and the user's that this copy can read; none chosen.
void ShowPresets(MainWindow& window);
// Explorer's menu: the check box puts it on for this program or takes it off (a message
// says why when that fails), and shows what the registry then holds.
void OnExplorerMenuClick(MainWindow& window);
void ShowExplorerMenuState(MainWindow& window);
