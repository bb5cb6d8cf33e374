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

  bool ZoomModeChecked() override { return Window.ZoomRadio->Checked(); }
  std::string ZoomText() override { return Window.ZoomEdit->Text(); }
  std::string WidthText() override { return Window.WidthEdit->Text(); }
  std::string HeightText() override { return Window.HeightEdit->Text(); }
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
  MessageAnswer Ask(const std::string& text, MessageIcon icon, MessageButtons buttons) override {
    return ShowMessage(Window.Form->Handle(), text, icon, buttons);
  }

 private:
  MainWindow& Window;
};

const std::string BadNameEnding = "The name ending can have at most " + std::to_string(NameEndingLimit) +
                                  " characters, without \\ / : * ? \" < > | or control characters.";

}  // namespace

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
    StartConversion(&TheProcessState, *window.Form, *window.FileList);
}
