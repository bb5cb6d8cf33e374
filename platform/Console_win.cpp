#include "platform/Console.h"

#include <windows.h>

#include <cstdio>

#include "platform/WideText_win.h"

namespace platform {
namespace {

HANDLE HandleOf(ConsoleStream stream) {
  return GetStdHandle(stream == ConsoleStream::Out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

}  // namespace

// The program's texts are in its ANSI code page (UTF-8 under the manifest); a console
// shows them right only as wide characters, whatever its own code page.
void PrintTo(ConsoleStream stream, const std::string& text) {
  std::FILE* out = stream == ConsoleStream::Out ? stdout : stderr;
  const HANDLE handle = HandleOf(stream);
  if (text.empty()) return;
  if (!IsConsole(handle)) {
    std::fwrite(text.data(), 1, text.size(), out);
    std::fflush(out);
    return;
  }
  std::fflush(out);
  const std::wstring wide = Widen(text);
  DWORD written = 0;
  if (!wide.empty()) WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
}

bool IsTerminal(ConsoleStream stream) { return IsConsole(HandleOf(stream)); }

bool InputIsTerminal() { return IsConsole(GetStdHandle(STD_INPUT_HANDLE)); }

}  // namespace platform
