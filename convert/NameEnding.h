#pragma once
// The text a user may put after each output's name, before its extension
// (photo.jpg -> photo_small.jpg).
#include <string>

// Longest ending taken, in characters (not bytes).
constexpr int NameEndingLimit = 64;

// Whether `text` (UTF-8) can end a file name on every system the program writes to: no
// \ / : * ? " < > |, no control characters, at most NameEndingLimit characters, and
// well-formed UTF-8. The empty text is an ending too: the output keeps its source's name.
bool NameEndingValid(const std::string& text);
