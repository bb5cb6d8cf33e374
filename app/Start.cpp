#include "app/Start.h"

#include "app/MainWindow.h"
#include "convert/NameEnding.h"
#include "convert/StartForm.h"
#include "platform/WideText_win.h"
#include "ui/Messages.h"
#include "ui/ProgressWindow.h"

ProcessState TheProcessState;

namespace {

// Start's view of the main window: the option controls and message boxes owned by it.
class MainWindowForm final : public StartForm {
 public:
  explicit MainWindowForm(MainWindow& window) : Window(window) {}

  SizeMode ModeChoice() override {
    if (Window.LongEdgeRadio->Checked()) return SizeMode::LongEdge;
    return Window.ZoomRadio->Checked() ? SizeMode::Zoom : SizeMode::ToSize;
  }
  std::string ZoomText() override { return Window.ZoomEdit->Text(); }
  std::string WidthText() override { return Window.WidthEdit->Text(); }
  std::string HeightText() override { return Window.HeightEdit->Text(); }
  std::string LongEdgeText() override { return Window.LongEdgeEdit->Text(); }
  int FileCount() override { return Window.FileList->Count(); }
  bool SameAsOriginalChecked() override { return Window.SameAsOriginalBox->Checked(); }
  bool SaveRatioChecked() override { return Window.SaveRatioBox->Checked(); }
  bool SilenceModeChecked() override { return Window.SilenceModeBox->Checked(); }
  std::string DestFolderText() override { return Window.DestFolderEdit->Text(); }
  OutputFormat FormatChoice() override {
    if (Window.JpegRadio->Checked()) return OutputFormat::Jpeg;
    if (Window.WebpRadio->Checked()) return OutputFormat::Webp;
    return Window.PngRadio->Checked() ? OutputFormat::Png : OutputFormat::Bmp;
  }
  std::string QualityText() override { return Window.QualityEdit->Text(); }
  std::string MaxSizeText() override { return Window.MaxSizeEdit->Text(); }
  bool KeepDatesChecked() override { return Window.KeepDatesBox->Checked(); }
  bool KeepMetadataChecked() override { return Window.KeepMetadataBox->Checked(); }
  bool FillChecked() override { return Window.FillBox->Checked(); }
  bool AnyOrientationChecked() override { return Window.AnyOrientationBox->Checked(); }
  MessageAnswer Ask(const std::string& text, MessageIcon icon, MessageButtons buttons) override {
    return ShowMessage(Window.Form->Handle(), text, icon, buttons);
  }

 private:
  MainWindow& Window;
};

const std::string BadNameEnding = "The name ending can have at most " + std::to_string(NameEndingLimit) +
                                  " characters, without \\ / : * ? \" < > | or control characters.";

// The output folder of each list entry that lies in a subfolder of the folder it came
// from: that subfolder under the destination; empty beside the source or at the top.
std::vector<std::string> OutputFolders(MainWindow& window, const ProcessState& state) {
  std::vector<std::string> folders;
  for (int i = 0; i < window.FileList->Count(); ++i) {
    const uintptr_t data = window.FileList->Data(i);
    const std::string subfolder = data < window.EntryFolders.size() ? window.EntryFolders[data] : std::string();
    folders.push_back(state.SameAsOriginal || subfolder.empty() ? std::string() : state.DestFolder + subfolder);
  }
  return folders;
}

}  // namespace

bool ReadWindowSizeChoice(MainWindow& window, ProcessState& state) {
  MainWindowForm form(window);
  return ReadSizeChoice(form, state);
}

void OnStartClick(MainWindow& window) {
  SaveSettings(window);
  // Checked first, so that nothing (a folder made, a question asked) comes of a Start that
  // cannot run.
  const std::string ending = window.NameEndingEdit->Text();
  if (!NameEndingValid(platform::Utf8FromText(ending))) {
    ShowMessage(window.Form->Handle(), BadNameEnding, MessageIcon::Information, MessageButtons::Ok);
    return;
  }
  TheProcessState.ShrinkOnly = window.ShrinkOnlyBox->Checked();
  TheProcessState.NameEnding = ending;
  MainWindowForm form(window);
  if (PrepareStart(form, TheProcessState))
    StartConversion(&TheProcessState, *window.Form, *window.FileList, OutputFolders(window, TheProcessState));
}
