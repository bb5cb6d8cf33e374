// Shows a message box captioned like the program's from a process of its own, for the
// test that the watchers of the window tests leave other processes' dialogs alone.
// Ends by itself after the given milliseconds, so nothing stays behind a failed test.
#include <windows.h>

#include <cstdlib>
#include <thread>

int main(int argc, char** argv) {
  const DWORD lifetime = argc > 1 ? static_cast<DWORD>(std::atoi(argv[1])) : 30000;
  std::thread([lifetime] {
    Sleep(lifetime);
    ExitProcess(0);
  }).detach();
  return MessageBoxA(nullptr, "Shown by another process.", "Pictrim", MB_OK | MB_ICONINFORMATION);
}
