// The file list: Add, Remove, Del All, the count label and the button rules.
#include <string>

#include "app/MainWindow.h"
#include "app/TextRules.h"

void OnAddClick(MainWindow& window) {
  ui::OpenFileDialog& dialog = *window.ImageOpenDialog;
  if (!dialog.Execute()) return;
  std::string text = TurnNulsIntoCr(dialog.Result());
  dialog.ClearFileName();
  for (const std::string& entry : EntriesFromResult(text)) window.FileList->Add(entry);
  UpdateFilesLabel(window);
  window.StartButton->SetEnabled(true);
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
