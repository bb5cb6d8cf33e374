// The program entry: builds the main window, shows the choices of the settings file, puts
// the files and folders of its command line in the list, and runs the message loop until
// the window is closed. Started by COM for Explorer's menu it serves the drop instead;
// --register and --unregister put the menu on or take it off without a window.
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "app/DropServer.h"
#include "app/ExplorerMenu.h"
#include "app/MainWindow.h"
#include "platform/WideText_win.h"
#include "ui/MessageLoop.h"

namespace {

// The arguments after the program's name, split as the system splits them, in the
// program's text encoding.
std::vector<std::string> CommandLineArguments() {
  std::vector<std::string> arguments;
  int count = 0;
  LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!words) return arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(platform::Narrow(words[i]));
  LocalFree(words);
  return arguments;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  const std::vector<std::string> arguments = CommandLineArguments();
  if (arguments.size() == 1 && (arguments[0] == "--register" || arguments[0] == "--unregister"))
    return RunExplorerMenuCommand(arguments[0] == "--register");
  // The shell's folder dialog expects COM on the thread that opens it.
  HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  int code = 1;
  if (MainWindow* window = BuildMainWindow()) {
    if (StartedByCom(arguments)) {
      code = ServeExplorerDrop(*window);
    } else {
      KeepSettingsIn(*window, ProgramSettingsPath());
      AddStartEntries(*window, arguments);
      window->Form->Show();
      code = ui::RunMessageLoop();
    }
  }
  if (SUCCEEDED(com)) CoUninitialize();
  return code;
}
