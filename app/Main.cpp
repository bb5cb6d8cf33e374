// The program entry: builds the main window and runs the message loop until it is
// closed. No command line and no settings are read.
#include <windows.h>
#include <objbase.h>

#include "app/MainWindow.h"
#include "ui/MessageLoop.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  // The shell's folder dialog expects COM on the thread that opens it.
  HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  int code = 1;
  if (MainWindow* window = BuildMainWindow()) {
    window->Form->Show();
    code = ui::RunMessageLoop();
  }
  if (SUCCEEDED(com)) CoUninitialize();
  return code;
}
