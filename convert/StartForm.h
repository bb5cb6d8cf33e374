#pragma once
// The checks the Start button makes before a conversion may begin, apart from the
// window they read: the main window implements StartForm, tests implement it with a
// recorder.
#include <string>

#include "convert/ProcessState.h"
#include "convert/ProgressView.h"

// What Start reads from the main window and how it asks the user.
class StartForm {
 public:
  virtual ~StartForm() = default;
  virtual SizeMode ModeChoice() = 0;
  virtual std::string ZoomText() = 0;
  virtual std::string WidthText() = 0;
  virtual std::string HeightText() = 0;
  virtual std::string LongEdgeText() = 0;
  virtual int FileCount() = 0;
  virtual bool SameAsOriginalChecked() = 0;
  virtual bool SaveRatioChecked() = 0;
  virtual bool SilenceModeChecked() = 0;
  virtual std::string DestFolderText() = 0;
  virtual OutputFormat FormatChoice() = 0;
  virtual std::string QualityText() = 0;
  // "At most [N] KB": the file size limit, empty for none.
  virtual std::string MaxSizeText() = 0;
  virtual bool KeepDatesChecked() = 0;
  virtual bool KeepMetadataChecked() = 0;
  virtual bool FillChecked() = 0;
  virtual bool AnyOrientationChecked() = 0;
  // A message box owned by the main window, caption "Pictrim".
  virtual MessageAnswer Ask(const std::string& text, MessageIcon icon, MessageButtons buttons) = 0;
};

// Reads and checks the size choice (the mode and its numbers: the zoom and the box as the
// design reads them, the long edge strictly), telling the user what is refused. True when
// `state` has a usable size; its other fields are left as they were.
bool ReadSizeChoice(StartForm& form, ProcessState& state);

// Reads and checks the input in Start's order, creates the destination folder on
// request and confirms silence mode. True when the conversion may begin with `state`;
// false after a refusal or a "No", with the fields written up to that point.
bool PrepareStart(StartForm& form, ProcessState& state);
