/*
 * Sends text unchanged through stdio and flushes after each call, so texts for the two streams
 * come out in call order; terminal checks ask the descriptors.
 */
#include "platform/Console.h"

#include <unistd.h>

#include <cstdio>

namespace platform {

void PrintTo(ConsoleStream stream, const std::string& text) {
  std::FILE* out = stream == ConsoleStream::Out ? stdout : stderr;
  std::fwrite(text.data(), 1, text.size(), out);
  std::fflush(out);
}

bool IsTerminal(ConsoleStream stream) {
  return isatty(stream == ConsoleStream::Out ? STDOUT_FILENO : STDERR_FILENO) != 0;
}

bool InputIsTerminal() { return isatty(STDIN_FILENO) != 0; }

}  // namespace platform
