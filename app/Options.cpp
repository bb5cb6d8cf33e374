// The mode switch, "Same as original" and the folder button.
#include <string>

#include "app/MainWindow.h"

void OnModeClick(MainWindow& window) {
  bool zoom = window.ZoomRadio->Checked();
  window.ZoomEdit->SetEnabled(zoom);
  window.WidthEdit->SetEnabled(!zoom);
  window.HeightEdit->SetEnabled(!zoom);
  window.SaveRatioBox->SetEnabled(!zoom);
  window.ZoomPanel->SetVisible(zoom);
  window.SizePanel->SetVisible(!zoom);
}

void OnSameAsOriginalClick(MainWindow& window) {
  bool own = !window.SameAsOriginalBox->Checked();
  window.DestFolderEdit->SetEnabled(own);
  window.BrowseButton->SetEnabled(own);
}

void OnFormatClick(MainWindow& window) {
  const bool lossy = window.JpegRadio->Checked() || window.WebpRadio->Checked();
  window.QualityLabel->SetEnabled(lossy);
  window.QualityEdit->SetEnabled(lossy);
  window.MaxSizeLabel->SetEnabled(lossy);
  window.MaxSizeEdit->SetEnabled(lossy);
  window.MaxSizeUnitLabel->SetEnabled(lossy);
}

void OnBrowseClick(MainWindow& window) {
  std::string path;
  if (window.FolderDialog->Execute(path)) window.DestFolderEdit->SetText(path);
}
