// The program entry: builds the main window and runs the message loop until it is
// closed. No command line and no settings are read.
#include <windows.h>

#include "app/MainWindow.h"
#include "ui/MessageLoop.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  MainWindow* window = BuildMainWindow();
  if (!window) return 1;
  window->Form->Show();
  return ui::RunMessageLoop();
}
