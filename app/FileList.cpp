// The file list: Add, Remove, Del All, dropped files, the count label and the button rules.
#include <set>
#include <string>
#include <vector>

#include "app/MainWindow.h"
#include "app/TextRules.h"
#include "convert/PictureFiles.h"

void OnAddClick(MainWindow& window) {
  ui::OpenFileDialog& dialog = *window.ImageOpenDialog;
  if (!dialog.Execute()) return;
  std::string text = TurnNulsIntoCr(dialog.Result());
  dialog.ClearFileName();
  for (const std::string& entry : EntriesFromResult(text)) window.FileList->Add(entry);
  UpdateFilesLabel(window);
  window.StartButton->SetEnabled(true);
}

// A folder dropped twice in one drop, by any path (a link to it), gives its pictures once.
void OnFormDropFiles(MainWindow& window, const std::vector<std::string>& paths) {
  std::vector<std::string> pictures;
  std::set<platform::FileIdentity> folders;
  for (const std::string& path : paths) {
    std::vector<platform::FolderEntry> entries;
    platform::FileIdentity identity;
    if (platform::DirectoryExists(path) && platform::IdentityOf(path, identity) && !folders.insert(identity).second)
      continue;
    if (platform::DirectoryExists(path) && SortedFolderEntries(path, entries)) {
      for (const platform::FolderEntry& e : entries)
        if (!e.IsFolder && IsPictureFileName(e.Name)) pictures.push_back(JoinedPath(path, e.Name));
    } else if (IsPictureFileName(path) && platform::FileExists(path)) {
      pictures.push_back(path);
    }
  }
  if (pictures.empty()) return;
  for (const std::string& picture : pictures) window.FileList->Add(picture);
  UpdateFilesLabel(window);
  window.StartButton->SetEnabled(true);
}

void AddStartEntries(MainWindow& window, const std::vector<std::string>& arguments) {
  std::vector<std::string> paths;
  for (const std::string& argument : arguments) paths.push_back(platform::FullPath(argument));
  OnFormDropFiles(window, paths);
}

void OnRemoveClick(MainWindow& window) {
  ui::ListBox& list = *window.FileList;
  // The count is read again at every step: deleting moves the later entries up.
  int i = 0;
  while (i < list.Count()) {
    if (list.IsSelected(i)) {
      list.Delete(i);
    } else {
      ++i;
    }
  }
  if (list.Count() == 0) window.StartButton->SetEnabled(false);
  window.RemoveButton->SetEnabled(false);
  UpdateFilesLabel(window);
}

void OnDelAllClick(MainWindow& window) {
  window.FileList->Clear();
  window.StartButton->SetEnabled(false);
  UpdateFilesLabel(window);
}

void OnFileListSelChange(MainWindow& window) {
  window.RemoveButton->SetEnabled(window.FileList->SelectedCount() > 0);
}

void UpdateFilesLabel(MainWindow& window) {
  window.FilesLabel->SetText(std::to_string(window.FileList->Count()) + " files");
}
