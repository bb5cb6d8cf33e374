#pragma once
// What the console runner's input arguments stand for: files as they are, folders as the
// pictures in them, and on Windows patterns with * and ? as the files they match (cmd.exe
// leaves them to the program).
#include <string>
#include <vector>

struct BatchEntry {
  std::string Source;
  // The folder of the entry's output when it is not the destination itself (a subfolder
  // of it, for pictures of a subfolder of a folder given with --recursive); empty else.
  std::string OutputFolder;
};

// Whether the runner expands * and ? itself (Windows) rather than the shell (host).
bool ExpandsPatterns();

// The entries of the inputs, in order. A folder gives its pictures sorted by name and, with
// `recursive`, then the pictures of its subfolders, one subfolder after the other in name
// order; with a destination (`destFolder`, ending with a separator; empty with --same) their
// outputs keep the subfolder under it. A folder is taken once, whatever path leads to it:
// the paths to one already taken (links to it or to a folder above it) go to `passedOver`.
// False with `error` set for a pattern that matches nothing or a folder that cannot be
// read.
bool ExpandInputs(const std::vector<std::string>& inputs, bool recursive, const std::string& destFolder,
                  std::vector<BatchEntry>& entries, std::vector<std::string>& passedOver, std::string& error);
