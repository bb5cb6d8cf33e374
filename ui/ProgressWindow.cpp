#include "ui/ProgressWindow.h"

#include "convert/FolderWalk.h"
#include "convert/NumberText.h"
#include "convert/Pipeline.h"
#include "ui/Look.h"
#include "ui/Messages.h"

ProgressWindow* TheProgressWindow = nullptr;
std::function<std::unique_ptr<ui::TaskbarProgress>(ui::Window&)> MakeTaskbarProgress = ui::SystemTaskbarProgress;

namespace {

ui::LabelSettings LabelAt(const char* text, ui::Bounds place, uint32_t background,
                          ui::TextAlign align = ui::TextAlign::Left, bool fitToText = false) {
  ui::LabelSettings settings;
  settings.Text = text;
  settings.Place = place;
  settings.Background = ui::Rgb(background);
  settings.Align = align;
  settings.FitToText = fitToText;
  return settings;
}

// The look of the small controls on the bottom row: outer colour of the panel's
// gradient there, no focus rectangle.
template <class Control>
ui::GradientSettings BottomRow(const char* text, ui::Bounds place) {
  ui::GradientSettings settings = Control::Defaults();
  settings.Text = text;
  settings.Place = place;
  settings.Look.SetOuterColor(ui::Rgb(0xB7C5D6));
  settings.Look.DrawFocusRect = false;
  return settings;
}

void BuildControls(ProgressWindow& w, int fileCount) {
  ui::GradientSettings back = ui::Panel::Defaults();
  back.Place = {0, 0, 385, 130};
  back.Look.SetRounding(0, 0);
  back.Look.SetBorderWidth(0);
  back.Look.State(ui::ControlState::Normal).ColorFrom = ui::Rgb(0xFFFFFF);
  back.Look.State(ui::ControlState::Normal).ColorTo = ui::Rgb(0xAFBED1);
  back.Look.State(ui::ControlState::Normal).Style = ui::GradientStyle::TopToBottom;
  w.BackPanel = ui::Panel::Create(*w.Form, back);
  ui::Panel& panel = *w.BackPanel;

  using ui::TextAlign;
  ui::Label::Create(panel, LabelAt("Files processed:", {24, 8, 89, 17}, 0xF6F8FA, TextAlign::Right));
  w.CountLabel = ui::Label::Create(panel, LabelAt("15 of 64", {120, 8, 0, 17}, 0xF6F8FA, TextAlign::Left, true));
  ui::Label::Create(panel, LabelAt("File name:", {56, 32, 57, 17}, 0xE7ECF1, TextAlign::Right));
  w.FileLabel = ui::Label::Create(
      panel, LabelAt("D:\\Photo\\123\\Img0313.jpg", {120, 32, 0, 17}, 0xE7ECF1, TextAlign::Left, true));
  w.StatusLabel = ui::Label::Create(panel, LabelAt("", {8, 56, 0, 17}, 0xD9E0E9, TextAlign::Left, true));
  ui::Label::Create(panel, LabelAt("Time elapsed:", {224, 8, 81, 17}, 0xF6F8FA, TextAlign::Right));
  w.TimeLabel = ui::Label::Create(panel, LabelAt("00:00:00", {312, 8, 65, 17}, 0xF6F8FA, TextAlign::Center));

  w.PauseBox = ui::CheckBox::Create(panel, BottomRow<ui::CheckBox>("Pause", {8, 104, 55, 17}));
  w.AutoCloseBox = ui::CheckBox::Create(panel, BottomRow<ui::CheckBox>("Auto close", {72, 104, 81, 17}));

  ui::GradientSettings bar = ui::ProgressBar::Defaults();
  bar.Text = " Files";
  bar.Place = {8, 80, 369, 17};
  bar.Look.SetOuterColor(ui::Rgb(0xC6D0DE));
  w.ProgressBar = ui::ProgressBar::Create(panel, bar);
  w.ProgressBar->SetRange(0, fileCount);
  w.ProgressBar->SetPosition(0);

  w.CancelButton = ui::Button::Create(panel, BottomRow<ui::Button>("Cancel", {272, 104, 105, 17}));

  w.PauseBox->OnClick = [&w] { OnPauseClick(w); };
  w.CancelButton->OnClick = [&w] { OnCancelClick(w); };
}

}  // namespace

ProgressWindow::~ProgressWindow() {
  if (TheProgressWindow == this) TheProgressWindow = nullptr;
}

ProgressWindow* StartConversion(ProcessState* state, ui::Window& mainWindow, ui::ListBox& fileList,
                                std::vector<std::string> outputFolders) {
  ui::WindowSettings settings;
  settings.Caption = "operation in progress";
  settings.ClientWidth = 383;
  settings.ClientHeight = 126;
  settings.MinimizeBox = false;
  settings.MaximizeBox = false;
  settings.Sizable = false;
  settings.Owner = mainWindow.Handle();
  // While the main window is hidden this is the program's only window: the taskbar and
  // Alt+Tab show it, with the program's icon.
  settings.TaskbarButton = true;
  ui::Window* form = ui::Window::Create(settings);
  if (!form) {
    ShowMessage(mainWindow.Handle(), "Can not open the progress window.", MessageIcon::Error,
                MessageButtons::Ok);
    return nullptr;
  }
  ProgressWindow& w = *form->Keep(std::unique_ptr<ProgressWindow>(new ProgressWindow));
  // The program's icon, at this window's DPI.
  if (mainWindow.IconResource())
    form->SetIconFromResource(mainWindow.IconResource());
  else
    form->SetIcon(mainWindow.Icon(), mainWindow.SmallIcon());
  w.Form = form;
  w.State = state;
  w.MainForm = &mainWindow;
  w.FileList = &fileList;
  w.OutputFolders = std::move(outputFolders);
  w.TickTimer = form->CreateTimer(1000);
  w.TickTimer->OnTick = [&w] { OnTick(w); };
  BuildControls(w, fileList.Count());
  w.Taskbar = MakeTaskbarProgress(*form);
  w.Taskbar->SetFraction(0, w.ProgressBar->Maximum());
  form->OnCloseQuery = [&w] { return OnCloseQuery(w); };
  form->RemoveCloseCommand();
  // Fixed first: centring uses the final frame size.
  form->MakeFixedSize();
  form->CenterOnScreen();

  ui::WorkerThread* worker =
      w.ResumeEvent ? ui::WorkerThread::CreateSuspended(
                          state,
                          [&w](void* data) { return ConvertFiles(w, w, *static_cast<ProcessState*>(data)); },
                          [&w] { OnWorkerEnd(w); })
                    : nullptr;
  if (!worker) {
    ShowMessage(mainWindow.Handle(), "Can not start the conversion.", MessageIcon::Error,
                MessageButtons::Ok);
    form->Destroy();
    return nullptr;
  }
  worker->SetPriority(THREAD_PRIORITY_LOWEST);
  w.Worker.store(worker);
  worker->Resume();
  w.StartTicks = w.TickCount();
  w.TickTimer->SetEnabled(true);
  mainWindow.Hide();
  form->Show();
  TheProgressWindow = &w;
  return &w;
}

void OnCancelClick(ProgressWindow& w) {
  w.State->Terminated.store(true, std::memory_order_relaxed);
  const bool runOver = w.CancelButton->Text() == "Close";
  w.CancelButton->SetText("terminating");
  w.CancelButton->SetEnabled(false);
  w.PauseBox->SetEnabled(false);
  if (!w.Worker.load()) {
    w.Form->PostClose();
  } else if (runOver) {
    // The worker has written its final texts and is about to end; OnWorkerEnd closes.
    w.CloseWanted = true;
  }
}

void OnPauseClick(ProgressWindow& w) {
  const bool paused = w.PauseBox->Checked();
  w.SetPaused(paused);
  w.CancelButton->SetEnabled(!paused);
}

bool OnCloseQuery(ProgressWindow& w) {
  if (w.Worker.load()) return false;
  w.Taskbar->Clear();
  w.MainForm->Show();
  return true;
}

void OnTick(ProgressWindow& w) {
  if (!w.Worker.load()) {
    w.TickTimer->SetEnabled(false);
    return;
  }
  w.TimeLabel->SetText(ElapsedText(w.StartTicks, w.TickCount()));
}

void OnWorkerEnd(ProgressWindow& w) {
  // Carried out on the GUI thread: a press on "Close" comes either before, and is
  // seen here, or after, and then finds no worker and closes by itself. After this
  // the window may be gone at any moment, so the worker touches nothing of it.
  w.Form->Invoke([&w] {
    w.Worker.store(nullptr);
    if (w.NotConverted.load() > 0) w.Taskbar->SetError();
    if (w.AutoCloseBox->Checked() || w.CloseWanted) w.Form->PostClose();
  });
}

void ProgressWindow::SetPaused(bool paused) {
  Taskbar->SetPaused(paused);
  if (paused) {
    ResetEvent(ResumeEvent.Get());
    Paused.store(true);
  } else {
    Paused.store(false);
    SetEvent(ResumeEvent.Get());
  }
}

void ProgressWindow::SafePoint() {
  if (Paused.load()) WaitForSingleObject(ResumeEvent.Get(), INFINITE);
}

void ProgressWindow::SetLabel(ViewLabel label, const std::string& text) {
  Form->Invoke([&] {
    ui::Label* target = label == ViewLabel::Count ? CountLabel : label == ViewLabel::File ? FileLabel : StatusLabel;
    target->SetText(text);
  });
}

std::string ProgressWindow::CountText() {
  std::string text;
  Form->Invoke([&] { text = CountLabel->Text(); });
  return text;
}

int ProgressWindow::BarPosition() {
  int position = 0;
  Form->Invoke([&] { position = ProgressBar->Position(); });
  return position;
}

void ProgressWindow::SetBarPosition(int position) {
  Form->Invoke([&] {
    ProgressBar->SetPosition(position);
    Taskbar->SetFraction(ProgressBar->Position(), ProgressBar->Maximum());
  });
}

void ProgressWindow::HideBar() {
  Form->Invoke([&] { ProgressBar->SetVisible(false); });
}

void ProgressWindow::SetCancelCaption(const std::string& text) {
  Form->Invoke([&] { CancelButton->SetText(text); });
}

void ProgressWindow::Enable(ViewControl control, bool enabled) {
  Form->Invoke([&] {
    switch (control) {
      case ViewControl::CancelButton:
        CancelButton->SetEnabled(enabled);
        break;
      case ViewControl::AutoCloseBox:
        AutoCloseBox->SetEnabled(enabled);
        break;
      case ViewControl::PauseBox:
        PauseBox->SetEnabled(enabled);
        // The worker disables the box at its end. A pause checked after its last
        // safe point never held it; dropping it keeps "Close" usable.
        if (!enabled && PauseBox->Checked()) {
          PauseBox->SetChecked(false);
          SetPaused(false);
          CancelButton->SetEnabled(true);
        }
        break;
    }
  });
}

MessageAnswer ProgressWindow::Ask(const std::string& text, MessageIcon icon, MessageButtons buttons) {
  MessageAnswer answer = MessageAnswer::No;
  Form->Invoke([&] { answer = ShowMessage(Form->Handle(), text, icon, buttons); });
  return answer;
}

void ProgressWindow::FileFinished(int, const std::string&, FileOutcome outcome) {
  if (outcome != FileOutcome::Written) NotConverted.fetch_add(1);
}

int ProgressWindow::Count() { return FileList->Count(); }

std::string ProgressWindow::Entry(int index) { return FileList->Entry(index); }

std::string ProgressWindow::OutputFolder(int index) {
  if (index < 0 || static_cast<size_t>(index) >= OutputFolders.size()) return {};
  const std::string& folder = OutputFolders[static_cast<size_t>(index)];
  // Tried again for each file of a folder that could not be made.
  if (!folder.empty() && !FoldersMade.count(folder) && MakeFolderLevels(State->DestFolder, folder))
    FoldersMade.insert(folder);
  return folder;
}
