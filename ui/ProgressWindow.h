#pragma once
// The window of one conversion run: shows the worker's progress and lets the user
// pause, cancel and close. It is the progress view of the worker's pipeline; every
// call from the worker is handed to the GUI thread and waited for.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "convert/ProcessState.h"
#include "convert/ProgressView.h"
#include "platform/Gdi_win.h"
#include "ui/GradientControls.h"
#include "ui/StandardControls.h"
#include "ui/TaskbarProgress.h"
#include "ui/Window.h"
#include "ui/WorkerThread_win.h"

class ProgressWindow final : public ProgressView, public FileSource {
 public:
  // Controls and timer belong to `Form`; this object is kept by `Form` too and goes
  // when the window is destroyed.
  ui::Window* Form = nullptr;
  ui::Timer* TickTimer = nullptr;
  ui::Panel* BackPanel = nullptr;
  ui::Label* CountLabel = nullptr;
  ui::Label* FileLabel = nullptr;
  ui::Label* StatusLabel = nullptr;
  ui::Label* TimeLabel = nullptr;
  ui::CheckBox* PauseBox = nullptr;
  ui::CheckBox* AutoCloseBox = nullptr;
  ui::ProgressBar* ProgressBar = nullptr;
  ui::Button* CancelButton = nullptr;
  // The running worker, or null once it has ended. Read and cleared on the GUI thread.
  std::atomic<ui::WorkerThread*> Worker{nullptr};
  uint32_t StartTicks = 0;
  // The millisecond tick counter; replaceable so tests can show any elapsed time.
  std::function<uint32_t()> TickCount = [] { return static_cast<uint32_t>(GetTickCount()); };

  // What the window's taskbar button shows: the bar's share, paused, ended with errors.
  std::unique_ptr<ui::TaskbarProgress> Taskbar;

  ProcessState* State = nullptr;
  ui::Window* MainForm = nullptr;
  ui::ListBox* FileList = nullptr;

  ~ProgressWindow() override;

  // The pipeline's view of the window, called from the worker thread.
  void SetLabel(ViewLabel label, const std::string& text) override;
  std::string CountText() override;
  int BarPosition() override;
  void SetBarPosition(int position) override;
  void HideBar() override;
  void SetCancelCaption(const std::string& text) override;
  void Enable(ViewControl control, bool enabled) override;
  MessageAnswer Ask(const std::string& text, MessageIcon icon, MessageButtons buttons) override;
  void SafePoint() override;
  void HelperSafePoint() override { SafePoint(); }
  void FileFinished(int index, const std::string& source, FileOutcome outcome) override;

  // The main window's list, read by the worker. An entry's output folder, when it has one
  // of its own, gets its missing levels below the destination as the worker reaches it;
  // a level that cannot be made leaves the file's output unsaved, with its message.
  int Count() override;
  std::string Entry(int index) override;
  std::string OutputFolder(int index) override;

 private:
  friend ProgressWindow* StartConversion(ProcessState*, ui::Window&, ui::ListBox&, std::vector<std::string>);
  friend void OnPauseClick(ProgressWindow&);
  friend void OnCancelClick(ProgressWindow&);
  friend void OnWorkerEnd(ProgressWindow&);

  ProgressWindow() = default;
  void SetPaused(bool paused);

  // Set while PauseBox is checked; the worker then waits at its next safe point
  // until ResumeEvent is set again.
  std::atomic<bool> Paused{false};
  platform::KernelHandle ResumeEvent{CreateEventA(nullptr, TRUE, TRUE, nullptr)};
  // "Close" was pressed after the final texts but before the worker had ended.
  bool CloseWanted = false;
  // Files of the run that were not converted, counted by the worker.
  std::atomic<int> NotConverted{0};
  // The output folder of each entry (empty: the destination, or beside the source), and
  // those the worker has made; the worker's alone.
  std::vector<std::string> OutputFolders;
  std::set<std::string> FoldersMade;
};

// The window of the run that is open, or null.
extern ProgressWindow* TheProgressWindow;

// Makes what a new run's taskbar button shows: the system's by default; tests put a
// recorder here.
extern std::function<std::unique_ptr<ui::TaskbarProgress>(ui::Window&)> MakeTaskbarProgress;

// Builds the progress window owned by `mainWindow`, starts the worker over the
// entries of `fileList` with `state` (the output folders of the entries that have one of
// their own in `outputFolders`, by index), hides the main window and shows the progress
// window. Returns at once (the window is modeless); null when no worker could be
// started, after telling the user.
ProgressWindow* StartConversion(ProcessState* state, ui::Window& mainWindow, ui::ListBox& fileList,
                                std::vector<std::string> outputFolders = {});

void OnCancelClick(ProgressWindow& window);
void OnPauseClick(ProgressWindow& window);
bool OnCloseQuery(ProgressWindow& window);
void OnTick(ProgressWindow& window);
// The worker thread's end handler, run on that thread after ConvertFiles returned.
void OnWorkerEnd(ProgressWindow& window);
