// Puts the program into the middle of a run for a screenshot: builds the main window,
// fills its list with made pictures under C:\Photos\Holiday, presses Start, and holds
// the worker inside the hand-over of the third picture's "Resizing" text while the
// window goes on living (painting, counting time). Once the elapsed time reads 4
// seconds it creates the file named by its argument and waits to be ended.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <string>

#include "app/MainWindow.h"
#include "ui/ProgressWindow.h"
#include "tests/progress/GuiTestSupport.h"
#include "tests/winsupport/WindowTestSupport.h"
#include "platform/WideText_win.h"

namespace {

std::string ReadyFile;

LRESULT CALLBACK HoldAtThirdResize(HWND h, UINT m, WPARAM w, LPARAM l, UINT_PTR, DWORD_PTR) {
  LRESULT result = DefSubclassProc(h, m, w, l);
  static bool held = false;
  ProgressWindow* window = TheProgressWindow;
  // Labels are Unicode windows: the text comes in wide characters.
  if (m == WM_SETTEXT && !held && window && window->CountLabel->Text() == "3 of 64 files" &&
      platform::Narrow(reinterpret_cast<const wchar_t*>(l)).rfind("Resizing", 0) == 0) {
    held = true;
    // What the label does right after taking its text, before the worker goes on.
    window->StatusLabel->FitToText();
    wintest::PumpUntil([&] { return window->TimeLabel->Text() >= "00:00:04"; }, 30000);
    HANDLE flag = CreateFileA(ReadyFile.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (flag != INVALID_HANDLE_VALUE) CloseHandle(flag);
    wintest::PumpFor(600000);
  }
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  ReadyFile = argv[1];
  const std::string folder = "C:\\Photos\\Holiday\\";
  CreateDirectoryA("C:\\Photos", nullptr);
  CreateDirectoryA(folder.c_str(), nullptr);
  CreateDirectoryA("C:\\Photos\\Small", nullptr);

  MainWindow* m = BuildMainWindow();
  if (!m) return 1;
  m->Form->Show();
  for (int i = 1; i <= 64; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "IMG_%04d.bmp", 300 + i);
    const std::string path = folder + name;
    // Only the pictures the run reaches before it is held need to exist.
    if (i <= 3 && !guitest::WriteTestBmp(path, 1600, 1200)) return 1;
    m->FileList->Add(path);
  }
  UpdateFilesLabel(*m);
  m->StartButton->SetEnabled(true);
  m->DestFolderEdit->SetText("C:\\Photos\\Small\\");

  guitest::Watcher watch;
  m->StartButton->Click();
  ProgressWindow* w = TheProgressWindow;
  if (!w) return 1;
  SetWindowSubclass(w->StatusLabel->Handle(), &HoldAtThirdResize, 1, 0);
  wintest::PumpFor(120000);
  return 1;
}
