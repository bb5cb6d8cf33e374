// The kinds of size and their controls, "Same as original", the format and the folder
// button.
#include <string>

#include "app/MainWindow.h"

void OnModeClick(MainWindow& window) {
  // The long edge's radio box is in a row of its own, so the group is kept by hand.
  window.LongEdgeRadio->SetChecked(false);
  ShowSizeControls(window);
}

void OnLongEdgeClick(MainWindow& window) {
  window.ZoomRadio->SetChecked(false);
  window.ToSizeRadio->SetChecked(false);
  ShowSizeControls(window);
}

void OnSaveRatioClick(MainWindow& window) { ShowSizeControls(window); }

void ShowSizeControls(MainWindow& window) {
  const bool zoom = window.ZoomRadio->Checked();
  const bool box = window.ToSizeRadio->Checked();
  window.ZoomEdit->SetEnabled(zoom);
  window.WidthEdit->SetEnabled(box);
  window.HeightEdit->SetEnabled(box);
  window.SaveRatioBox->SetEnabled(box);
  window.ZoomPanel->SetVisible(zoom);
  window.SizePanel->SetVisible(!zoom);
  window.FillBox->SetEnabled(box && window.SaveRatioBox->Checked());
  window.AnyOrientationBox->SetEnabled(box);
  window.LongEdgeEdit->SetEnabled(window.LongEdgeRadio->Checked());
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
  // A BMP file holds no metadata.
  window.KeepMetadataBox->SetEnabled(!window.BmpRadio->Checked());
}

void OnBrowseClick(MainWindow& window) {
  std::string path;
  if (window.FolderDialog->Execute(path)) window.DestFolderEdit->SetText(path);
}
