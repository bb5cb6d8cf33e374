#pragma once
// Texts of the program (8-bit, in its ANSI code page: UTF-8 under the manifest) and of the
// wide window functions, converted at the one place where they meet.
#include <string>

namespace ui {

std::wstring Widen(const std::string& text);
std::string Narrow(const std::wstring& text);

}  // namespace ui
