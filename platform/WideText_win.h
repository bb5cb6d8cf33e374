#pragma once
// Texts of the program (8-bit, in its ANSI code page: UTF-8 under the manifest) and of the
// wide system functions (windows, the console, dropped files), converted at the edge where
// they meet.
#include <string>

namespace platform {

std::wstring Widen(const std::string& text);
std::string Narrow(const std::wstring& text);

}  // namespace platform
