// The file list: Add, Remove, Del All, dropped files, the count label and the button rules.
#include <string>
#include <vector>

#include "app/MainWindow.h"
#include "app/TextRules.h"
#include "convert/FolderWalk.h"
#include "convert/PictureFiles.h"
#include "ui/Messages.h"

void OnAddClick(MainWindow& window) {
  ui::OpenFileDialog& dialog = *window.ImageOpenDialog;
  if (!dialog.Execute()) return;
  std::string text = TurnNulsIntoCr(dialog.Result());
  dialog.ClearFileName();
  for (const std::string& entry : EntriesFromResult(text)) window.FileList->Add(entry);
  UpdateFilesLabel(window);
  // Start waits for the folders being listed.
  window.StartButton->SetEnabled(window.Listed);
}

namespace {

// The data of an entry in `subfolder` (EntryFolders' index); the pictures of a folder come
// one after the other, so the last one is looked at first.
uintptr_t EntryFolderData(MainWindow& window, const std::string& subfolder) {
  std::vector<std::string>& folders = window.EntryFolders;
  for (size_t i = folders.size(); i > 0; --i)
    if (folders[i - 1] == subfolder) return i - 1;
  folders.push_back(subfolder);
  return folders.size() - 1;
}

void AddPictures(MainWindow& window, const std::vector<FolderPicture>& pictures) {
  for (const FolderPicture& picture : pictures) {
    const int entry = window.FileList->Add(picture.Path);
    if (!picture.Subfolder.empty()) window.FileList->SetData(entry, EntryFolderData(window, picture.Subfolder));
  }
  UpdateFilesLabel(window);
}

void TellOnlyBelow(MainWindow& window, const std::vector<std::string>& folders) {
  std::string text;
  if (folders.size() == 1) {
    text = "The pictures of \"" + folders[0] + "\" are all in its subfolders.";
  } else {
    text = "The pictures of these folders are all in their subfolders:";
    for (const std::string& folder : folders) text += "\r" + folder;
  }
  ShowMessage(window.Form->Handle(), text + "\rCheck \"Subfolders\" to add them.", MessageIcon::Information,
              MessageButtons::Ok);
}

}  // namespace

void OnFormDropFiles(MainWindow& window, const std::vector<std::string>& paths) {
  if (window.SubfoldersBox->Checked()) {
    window.Listing->ListWithSubfolders(paths);
    window.Listed = false;
    window.StartButton->SetEnabled(false);
    window.ListingTimer->SetEnabled(true);
    return;
  }
  // A folder dropped twice in one drop, by any path (a link to it), gives its pictures once.
  std::vector<FolderPicture> pictures;
  std::vector<std::string> withoutPictures;
  FolderWalk walk;
  for (const std::string& path : paths) {
    if (platform::DirectoryExists(path)) {
      const size_t before = pictures.size(), passed = walk.PassedOver.size(), unreadable = walk.Unreadable.size();
      walk.Add(path, false, [&pictures](const FolderPicture& picture) { pictures.push_back(picture); });
      if (pictures.size() == before && walk.PassedOver.size() == passed && walk.Unreadable.size() == unreadable)
        withoutPictures.push_back(path);
    } else if (IsPictureFileName(path) && platform::FileExists(path)) {
      pictures.push_back({path, std::string()});
    }
  }
  // Whether those hold pictures below is found off this thread: a large tree may hold none.
  if (!withoutPictures.empty()) {
    window.Listing->FindPicturesBelow(withoutPictures);
    window.ListingTimer->SetEnabled(true);
  }
  if (pictures.empty()) return;
  AddPictures(window, pictures);
  window.StartButton->SetEnabled(window.Listed);
}

void OnListingTick(MainWindow& window) {
  FolderListing::Found found = window.Listing->Take();
  if (!found.Pictures.empty()) AddPictures(window, found.Pictures);
  if (found.Done) {
    window.ListingTimer->SetEnabled(false);
    if (!window.Listed) {
      window.Listed = true;
      window.StartButton->SetEnabled(window.FileList->Count() > 0);
    }
  }
  if (found.OnlyBelow.empty()) return;
  // No tick while the message is open.
  const bool ticking = window.ListingTimer->Enabled();
  window.ListingTimer->SetEnabled(false);
  TellOnlyBelow(window, found.OnlyBelow);
  window.ListingTimer->SetEnabled(ticking);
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
  window.EntryFolders.resize(1);
  window.StartButton->SetEnabled(false);
  UpdateFilesLabel(window);
}

void OnFileListSelChange(MainWindow& window) {
  window.RemoveButton->SetEnabled(window.FileList->SelectedCount() > 0);
}

void UpdateFilesLabel(MainWindow& window) {
  window.FilesLabel->SetText(std::to_string(window.FileList->Count()) + " files");
}
