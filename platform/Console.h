#pragma once
// Standard output and error of a console program, for texts in the program's own code
// page (UTF-8 on the host, and on Windows where the manifest's code page is honoured).
#include <string>

namespace platform {

enum class ConsoleStream { Out, Error };

// Writes the text as it is: into a Windows console as wide characters, so every name
// shows whatever the console's code page; into a pipe or a file as the bytes it holds.
void PrintTo(ConsoleStream stream, const std::string& text);
// Whether the stream, or standard input, is a terminal (a console) rather than a pipe or
// a file.
bool IsTerminal(ConsoleStream stream);
bool InputIsTerminal();

}  // namespace platform
