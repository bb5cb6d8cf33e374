#pragma once
// Texts of the program (8-bit, in its ANSI code page: UTF-8 under the manifest) and of the
// wide system functions (windows, the console, dropped files), converted at the edge where
// they meet; and UTF-8, which files of our own hold whatever the system's code page.
#include <string>

namespace platform {

std::wstring Widen(const std::string& text);
std::string Narrow(const std::wstring& text);

// The program's text in UTF-8.
std::string Utf8FromText(const std::string& text);
// UTF-8 as the program's text; false when `utf8` is not UTF-8 or holds a character the
// program's code page does not have (then `text` is left as it was).
bool TextFromUtf8(const std::string& utf8, std::string& text);

}  // namespace platform
