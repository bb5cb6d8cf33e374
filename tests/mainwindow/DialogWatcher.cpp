#include "DialogWatcher.h"

#include <chrono>

#include "tests/winsupport/WindowTestSupport.h"

namespace {

constexpr int FileNameCombo = 0x47C;  // the open-file dialog's file-name field
constexpr int FilterCombo = 0x470;
constexpr int StepTimeout = 15000;
constexpr UINT AnswerTimeout = 5000;

HWND ChildOfClass(HWND parent, const char* className) {
  return wintest::FindDescendant(parent, [className](HWND child) { return wintest::ClassOf(child) == className; });
}

}  // namespace

DialogWatcher::DialogWatcher(DWORD guiThread, std::vector<DialogStep> steps)
    : guiThread_(guiThread), steps_(std::move(steps)), thread_([this] { Run(); }) {}

DialogWatcher::~DialogWatcher() { Finish(); }

bool DialogWatcher::Finish() {
  if (!joined_) {
    thread_.join();
    joined_ = true;
  }
  return failure_.empty();
}

HWND DialogWatcher::WaitForDialog(DialogStep::Kind kind, int milliseconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (std::chrono::steady_clock::now() < end) {
    for (HWND dialog : wintest::OwnDialogs(guiThread_)) {
      bool isOpen = GetDlgItem(dialog, FileNameCombo) != nullptr;
      bool isBrowse = ChildOfClass(dialog, "SysTreeView32") != nullptr;
      // The open-file dialog is ready once its shell view is there.
      bool ready = isOpen ? ChildOfClass(dialog, "SHELLDLL_DefView") != nullptr : isBrowse;
      if (ready && ((kind == DialogStep::OpenFile && isOpen) || (kind == DialogStep::BrowseFolder && isBrowse))) {
        // Let the dialog finish what it posted to itself while starting.
        Sleep(150);
        return dialog;
      }
    }
    Sleep(20);
  }
  return nullptr;
}

void DialogWatcher::CancelEverything() {
  // Message boxes first (they sit above the dialog), then the dialogs.
  for (int round = 0; round < 5; ++round) {
    std::vector<HWND> open = wintest::OwnDialogs(guiThread_);
    if (open.empty()) return;
    for (HWND dialog : open) wintest::PostButton(dialog, IDCANCEL);
    Sleep(500);
  }
}

void DialogWatcher::Run() {
  for (size_t i = 0; i < steps_.size(); ++i) {
    const DialogStep& step = steps_[i];
    HWND dialog = WaitForDialog(step.Dialog, StepTimeout);
    if (!dialog) {
      failure_ = "step " + std::to_string(i) + ": no dialog appeared";
      break;
    }
    DialogSeen seen;
    seen.Owner = GetWindow(dialog, GW_OWNER);
    if (step.Dialog == DialogStep::OpenFile) {
      seen.FileNameField = wintest::TextOf(wintest::FileNameField(dialog));
      HWND filters = GetDlgItem(dialog, FilterCombo);
      int count = static_cast<int>(SendMessageA(filters, CB_GETCOUNT, 0, 0));
      for (int f = 0; f < count; ++f) {
        char item[256] = {};
        SendMessageA(filters, CB_GETLBTEXT, f, reinterpret_cast<LPARAM>(item));
        seen.Filters.push_back(item);
      }
      seen.SelectedFilter = static_cast<int>(SendMessageA(filters, CB_GETCURSEL, 0, 0));
      if (step.ChooseFilter > 0) {
        SendMessageA(filters, CB_SETCURSEL, step.ChooseFilter - 1, 0);
        // What a choice from the drop-down list notifies.
        for (WORD code : {CBN_SELCHANGE, CBN_SELENDOK}) {
          DWORD_PTR result = 0;
          SendMessageTimeoutA(dialog, WM_COMMAND, MAKEWPARAM(FilterCombo, code),
                              reinterpret_cast<LPARAM>(filters), SMTO_NORMAL, AnswerTimeout, &result);
        }
        if (SendMessageA(filters, CB_GETCURSEL, 0, 0) != step.ChooseFilter - 1) {
          failure_ = "step " + std::to_string(i) + ": the filter did not change";
          break;
        }
      }
      HWND field = wintest::FileNameField(dialog);
      SetWindowTextA(field, step.Text.c_str());
      if (wintest::TextOf(field) != step.Text) {
        failure_ = "step " + std::to_string(i) + ": the file name did not take";
        break;
      }
    } else {
      seen.Statics = wintest::StaticTexts(dialog);
    }
    seen_.push_back(seen);
    if (!wintest::SendButton(dialog, step.Button, AnswerTimeout)) {
      failure_ = "step " + std::to_string(i) + ": the dialog did not answer";
      break;
    }
    // A step that only moves the dialog to another folder leaves it open for the next.
    bool sameDialogNext = i + 1 < steps_.size() && steps_[i + 1].Dialog == step.Dialog &&
                          step.Button == IDOK && step.Dialog == DialogStep::OpenFile &&
                          step.Text.size() > 0 && step.Text.back() == '\\';
    if (!sameDialogNext && !wintest::WaitGone(dialog, StepTimeout)) {
      failure_ = "step " + std::to_string(i) + ": the dialog stayed open";
      break;
    }
  }
  if (!failure_.empty() || !wintest::OwnDialogs(guiThread_).empty()) {
    if (failure_.empty()) failure_ = "a dialog was left open";
    CancelEverything();
  }
}
