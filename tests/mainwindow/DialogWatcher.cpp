#include "DialogWatcher.h"

#include <chrono>

namespace {

constexpr int FileNameCombo = 0x47C;  // the open-file dialog's file-name field
constexpr int FilterCombo = 0x470;
constexpr int StepTimeout = 15000;

std::string ClassOf(HWND window) {
  char name[64] = {};
  GetClassNameA(window, name, sizeof name);
  return name;
}

std::string TextOf(HWND window) {
  char text[1024] = {};
  GetWindowTextA(window, text, sizeof text);
  return text;
}

struct Search {
  std::vector<HWND> found;
};

BOOL CALLBACK Collect(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<Search*>(data);
  if (ClassOf(window) == "#32770" && IsWindowVisible(window)) search->found.push_back(window);
  return TRUE;
}

std::vector<HWND> DialogsOf(DWORD thread) {
  Search search;
  EnumThreadWindows(thread, Collect, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

struct ClassSearch {
  const char* Name;
  HWND Hit;
};

BOOL CALLBACK FindClass(HWND child, LPARAM data) {
  auto* search = reinterpret_cast<ClassSearch*>(data);
  if (ClassOf(child) == search->Name) {
    search->Hit = child;
    return FALSE;
  }
  return TRUE;
}

HWND ChildOfClass(HWND parent, const char* className) {
  ClassSearch search{className, nullptr};
  EnumChildWindows(parent, FindClass, reinterpret_cast<LPARAM>(&search));
  return search.Hit;
}

BOOL CALLBACK CollectStatic(HWND child, LPARAM data) {
  if (ClassOf(child) == "Static") reinterpret_cast<DialogSeen*>(data)->Statics.push_back(TextOf(child));
  return TRUE;
}

// The edit in which the file name is typed: the combo box's edit, or the control itself.
HWND FileNameEdit(HWND dialog) {
  HWND field = GetDlgItem(dialog, FileNameCombo);
  if (!field) return nullptr;
  HWND edit = FindWindowExA(field, nullptr, "Edit", nullptr);
  return edit ? edit : field;
}

bool Press(HWND dialog, int button) {
  DWORD_PTR result = 0;
  return SendMessageTimeoutA(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                             reinterpret_cast<LPARAM>(GetDlgItem(dialog, button)), SMTO_NORMAL,
                             5000, &result) != 0;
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
    for (HWND dialog : DialogsOf(guiThread_)) {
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

bool DialogWatcher::WaitGone(HWND dialog, int milliseconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (std::chrono::steady_clock::now() < end) {
    if (!IsWindow(dialog) || !IsWindowVisible(dialog)) return true;
    Sleep(20);
  }
  return false;
}

void DialogWatcher::CancelEverything() {
  // Message boxes first (they sit above the dialog), then the dialogs.
  for (int round = 0; round < 5; ++round) {
    std::vector<HWND> open = DialogsOf(guiThread_);
    if (open.empty()) return;
    for (HWND dialog : open) PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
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
      seen.FileNameField = TextOf(FileNameEdit(dialog));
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
                              reinterpret_cast<LPARAM>(filters), SMTO_NORMAL, 5000, &result);
        }
        if (SendMessageA(filters, CB_GETCURSEL, 0, 0) != step.ChooseFilter - 1) {
          failure_ = "step " + std::to_string(i) + ": the filter did not change";
          break;
        }
      }
      SetWindowTextA(FileNameEdit(dialog), step.Text.c_str());
      if (TextOf(FileNameEdit(dialog)) != step.Text) {
        failure_ = "step " + std::to_string(i) + ": the file name did not take";
        break;
      }
    } else {
      EnumChildWindows(dialog, CollectStatic, reinterpret_cast<LPARAM>(&seen));
    }
    seen_.push_back(seen);
    if (!Press(dialog, step.Button)) {
      failure_ = "step " + std::to_string(i) + ": the dialog did not answer";
      break;
    }
    // A step that only moves the dialog to another folder leaves it open for the next.
    bool sameDialogNext = i + 1 < steps_.size() && steps_[i + 1].Dialog == step.Dialog &&
                          step.Button == IDOK && step.Dialog == DialogStep::OpenFile &&
                          step.Text.size() > 0 && step.Text.back() == '\\';
    if (!sameDialogNext && !WaitGone(dialog, StepTimeout)) {
      failure_ = "step " + std::to_string(i) + ": the dialog stayed open";
      break;
    }
  }
  if (!failure_.empty() || !DialogsOf(guiThread_).empty()) {
    if (failure_.empty()) failure_ = "a dialog was left open";
    CancelEverything();
  }
}
