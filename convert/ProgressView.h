#pragma once
// What the conversion pipeline needs from the windows around it: the file list and
// the progress view. The progress window, the console runner and the tests each
// implement these.
#include <string>

class FileSource {
 public:
  virtual ~FileSource() = default;
  virtual int Count() = 0;
  virtual std::string Entry(int index) = 0;
  // A folder of the entry's own for its output (ending with a separator), used instead of
  // the run's destination folder; empty for none (the main window's list).
  virtual std::string OutputFolder(int index) {
    (void)index;
    return {};
  }
};

enum class ViewLabel { Count, File, Status };
enum class ViewControl { CancelButton, PauseBox, AutoCloseBox };
enum class MessageIcon { Error, Question, Information };
enum class MessageButtons { Ok, YesNo };
enum class MessageAnswer { Ok, Yes, No };

// How one list entry ended: written, or why not.
enum class FileOutcome {
  Written,
  LoadFailed,      // the file could not be read as a picture
  TooLarge,        // the pictures of its conversion would not fit in memory
  Skipped,         // the existing output was not to be overwritten
  DeleteFailed,    // the existing output could not be replaced (read-only, in use)
  SaveFailed,      // the new file could not be written
  NothingToWrite,  // a side of the target size is 0
  Interrupted,     // the run was stopped during this file, nothing was written
  ReplacesSource,  // the output would replace a source of the run, which stays
  TooLargeForWebp,  // a side of the target size is beyond what a WebP file holds
  OverSizeLimit,    // no quality and size tried gives a file within the size limit
};

// A few words for the outcome, for lines such as "not written: a.jpg (too large)".
const char* OutcomeName(FileOutcome outcome);

class ProgressView {
 public:
  virtual ~ProgressView() = default;
  virtual void SetLabel(ViewLabel label, const std::string& text) = 0;
  virtual std::string CountText() = 0;
  virtual int BarPosition() = 0;
  virtual void SetBarPosition(int position) = 0;
  virtual void HideBar() = 0;
  virtual void SetCancelCaption(const std::string& text) = 0;
  virtual void Enable(ViewControl control, bool enabled) = 0;
  // Shows a message box owned by the view (caption "Pictrim") and waits for it.
  virtual MessageAnswer Ask(const std::string& text, MessageIcon icon, MessageButtons buttons) = 0;
  // A point where the worker may be held by a pause; it holds nothing there.
  virtual void SafePoint() {}
  // The same for the threads that decode the next files, before each one; called from
  // those threads, so it may touch nothing but the pause.
  virtual void HelperSafePoint() {}
  // A remark on the current file that changes nothing of its run (the console runner
  // prints it; the window shows none).
  virtual void Note(const std::string& text) { (void)text; }
  // What the current file's output came to where the run asks for it (the quality and
  // size a size limit gave it): the console runner prints it; the window shows none.
  virtual void Report(const std::string& text) { (void)text; }
  // Reports how entry `index` ended (not called for entries skipped by Cancel).
  virtual void FileFinished(int index, const std::string& source, FileOutcome outcome) {
    (void)index, (void)source, (void)outcome;
  }
};
