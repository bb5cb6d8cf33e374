#pragma once
// Answers the system dialogs that a handler opens on the GUI thread, from a thread of
// its own, the way a person would: it waits for the dialog, types into it and presses
// a button. Every wait is bounded, so a test never hangs; whatever is still open at
// the end is cancelled. Only dialogs of the given GUI thread of this process are touched.
#include <windows.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

struct DialogStep {
  enum Kind { OpenFile, BrowseFolder };
  Kind Dialog = OpenFile;
  // Open-file dialog: typed into the file-name field; a text ending in "\" names a
  // folder, which the dialog opens and stays open for the next step. The browse
  // dialog is answered with its own selection (nothing preselected: the desktop).
  std::string Text;
  int Button = IDOK;
  // Open-file dialog: 1-based filter to choose before pressing the button; 0 keeps it.
  int ChooseFilter = 0;
};

// What the watcher saw when a dialog opened.
struct DialogSeen {
  HWND Owner = nullptr;
  std::string FileNameField;
  std::vector<std::string> Filters;
  int SelectedFilter = -1;  // 0-based
  std::vector<std::string> Statics;
};

class DialogWatcher {
 public:
  DialogWatcher(DWORD guiThread, std::vector<DialogStep> steps);
  ~DialogWatcher();

  // Waits for the thread; true when every step found its dialog and the dialogs closed.
  bool Finish();
  const std::vector<DialogSeen>& Seen() const { return seen_; }
  const std::string& Failure() const { return failure_; }

 private:
  void Run();
  HWND WaitForDialog(DialogStep::Kind kind, int milliseconds);
  void CancelEverything();

  DWORD guiThread_;
  std::vector<DialogStep> steps_;
  std::vector<DialogSeen> seen_;
  std::string failure_;
  std::thread thread_;
  bool joined_ = false;
};
