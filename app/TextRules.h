#pragma once
// Small text rules of the main window, kept apart so they can be tested alone.
#include <string>
#include <vector>

// The open dialog's filter: pairs of a name and its patterns, "|" between the items.
extern const char ImageFilter[];
// The extensions of the filter's first item ("All supported images"), each with its dot,
// in its order: the picture types the program reads.
std::vector<std::string> PictureExtensions();

// The mailto link that the support label opens.
std::string SupportMailLink();

// Turns the open-file dialog's result into the text the file list reads: every NUL
// that is followed by another character becomes CR (13); the text ends at the first
// NUL left.
std::string TurnNulsIntoCr(const std::string& result);

// The entries one accepted dialog adds: the text itself when it holds no CR;
// otherwise the folder before the first CR, always followed by "\", joined with each
// CR-separated name after it.
std::vector<std::string> EntriesFromResult(const std::string& text);
