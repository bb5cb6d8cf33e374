#include "ui/Dialogs.h"

#include <algorithm>
#include <cstring>

namespace ui {

OpenFileDialog::OpenFileDialog(const OpenFileDialogSettings& settings)
    : settings_(settings), buffer_(std::max<size_t>(settings.BufferSize, 2), '\0') {
  filterList_ = settings.Filter;
  std::replace(filterList_.begin(), filterList_.end(), '|', '\0');
  // Ended by two NULs: one for the last item, one for the list.
  filterList_.append(2, '\0');
}

bool OpenFileDialog::Execute() {
  OPENFILENAMEA ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = owner_;
  ofn.lpstrFilter = filterList_.c_str();
  ofn.nFilterIndex = filterIndex_;
  ofn.lpstrFile = buffer_.data();
  ofn.nMaxFile = static_cast<DWORD>(buffer_.size());
  ofn.lpstrTitle = settings_.Title.empty() ? nullptr : settings_.Title.c_str();
  ofn.lpstrInitialDir = settings_.InitialDir.empty() ? nullptr : settings_.InitialDir.c_str();
  ofn.Flags = settings_.Flags;
  multiple_ = false;
  if (!GetOpenFileNameA(&ofn)) return false;
  filterIndex_ = ofn.nFilterIndex;
  // With several files the folder is ended by a NUL right before the first name.
  multiple_ = ofn.nFileOffset > 0 && buffer_[ofn.nFileOffset - 1] == '\0';
  return true;
}

std::string OpenFileDialog::Result() const {
  if (!multiple_) return std::string(buffer_.data(), strnlen(buffer_.data(), buffer_.size()));
  // Folder and names, each ended by a NUL, the whole ended by a second NUL.
  size_t end = 0;
  while (end + 1 < buffer_.size() && !(buffer_[end] == '\0' && buffer_[end + 1] == '\0')) ++end;
  return std::string(buffer_.data(), end);
}

void OpenFileDialog::ClearFileName() {
  std::fill(buffer_.begin(), buffer_.end(), '\0');
  multiple_ = false;
}

bool BrowseFolderDialog::Execute(std::string& path) {
  BROWSEINFOA info{};
  info.hwndOwner = owner_;
  info.pidlRoot = nullptr;
  info.lpszTitle = settings_.Title.c_str();
  info.ulFlags = settings_.Flags;
  PIDLIST_ABSOLUTE list = SHBrowseForFolderA(&info);
  if (!list) return false;
  char chosen[MAX_PATH + 1] = {};
  bool ok = SHGetPathFromIDListA(list, chosen) != FALSE;
  CoTaskMemFree(list);
  if (!ok) return false;
  path.assign(chosen, strnlen(chosen, MAX_PATH));
  return true;
}

}  // namespace ui
