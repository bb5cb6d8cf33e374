#pragma once
// The two system dialogs as objects that keep their settings between uses.
#include <windows.h>
#include <commdlg.h>
#include <shlobj.h>

#include <string>
#include <vector>

namespace ui {

struct OpenFileDialogSettings {
  // Items separated by "|": description|pattern|description|pattern...
  std::string Filter;
  DWORD Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_EXPLORER;
  // Size of the file-name buffer in bytes, the terminating NULs included.
  size_t BufferSize = 260;
  std::string Title;       // empty: the system's title
  std::string InitialDir;  // empty: the system's choice
};

// GetOpenFileNameA. Keeps the filter the user last chose and the file name buffer.
class OpenFileDialog {
 public:
  explicit OpenFileDialog(const OpenFileDialogSettings& settings);

  void SetOwner(HWND owner) { owner_ = owner; }
  HWND Owner() const { return owner_; }
  // Shows the dialog modally; true when the user accepted it.
  bool Execute();
  // The accepted result without its terminating NULs: one full path, or with a
  // multiple selection the folder and each name, separated by NULs.
  std::string Result() const;
  // Empties the file-name buffer so the next Execute starts with an empty field.
  void ClearFileName();
  // 1-based index of the filter that will be selected (the last one chosen).
  DWORD FilterIndex() const { return filterIndex_; }
  const std::string& FilterList() const { return filterList_; }
  DWORD Flags() const { return settings_.Flags; }
  size_t BufferSize() const { return buffer_.size(); }

 private:
  OpenFileDialogSettings settings_;
  std::string filterList_;  // NUL-separated, ended by a double NUL
  std::vector<char> buffer_;
  DWORD filterIndex_ = 1;
  bool multiple_ = false;
  HWND owner_ = nullptr;
};

struct FolderDialogSettings {
  std::string Title;
  UINT Flags = BIF_RETURNONLYFSDIRS;
};

// SHBrowseForFolderA rooted at the desktop, without a preselected folder.
class BrowseFolderDialog {
 public:
  explicit BrowseFolderDialog(const FolderDialogSettings& settings) : settings_(settings) {}

  void SetOwner(HWND owner) { owner_ = owner; }
  HWND Owner() const { return owner_; }
  // Shows the dialog modally; true with `path` set when the user picked a folder
  // of the file system.
  bool Execute(std::string& path);
  const FolderDialogSettings& Settings() const { return settings_; }

 private:
  FolderDialogSettings settings_;
  HWND owner_ = nullptr;
};

}  // namespace ui
