#pragma once
// Where the settings file is, and reading and writing it. A file that is missing, cannot be
// read, is larger than any settings file or is another program's gives no settings; a
// write that cannot be done is given up without a word: the window works as it would
// without the file.
#include <string>

#include "settings/Settings.h"

constexpr const char* SettingsFileName = "Pictrim.ini";

// What decides the settings file's place, as the program finds it at start. Folders end
// with the path separator; an empty text is one that is not there.
struct SettingsPlaces {
  std::string Named;          // the file named by PICTRIM_SETTINGS
  std::string ProgramFolder;  // the folder of the program itself
  std::string UserFolder;     // the user's application data folder (%APPDATA%)
};

// The file PICTRIM_SETTINGS names; else a Pictrim.ini beside the program when there is
// one (a portable copy); else Pictrim\Pictrim.ini in the user's folder. Empty when none
// of them can be had. The path is made absolute, so a later change of the current folder
// (the open-file dialog makes one) does not move it.
std::string SettingsPath(const SettingsPlaces& places);

// The settings of the file at `path`; none when it cannot be read or is not ours.
Settings LoadSettingsFile(const std::string& path);
// Writes `settings` to `path` as the pictures are written: under a temporary name first,
// then put in the file's place in one step, so the old file stays whole until the new one
// is. The lines of the file this program does not know are written back after its own
// (the settings' own Kept lines are not used). Makes the file's folder when it is missing
// (one level, as for %APPDATA%\Pictrim).
// A file that is not a settings file, or is read-only, is never replaced. False when nothing was written.
bool SaveSettingsFile(const std::string& path, const Settings& settings);
