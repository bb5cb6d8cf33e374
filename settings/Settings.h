#pragma once
// The main window's choices as the settings file keeps them: UTF-8 "key=value" lines
// after a "[Pictrim]" line. Reading keeps only what can be used (a known key, a value in
// its range); whatever is missing or refused is left out, and the window keeps its own
// default for it. Portable, so the rules are tested in both builds.
#include <optional>
#include <string>
#include <vector>

#include "convert/ProcessState.h"

// Every choice is optional: absent when the file does not hold a usable value for it.
// Texts are UTF-8 and are kept as the window's edits hold them.
struct Settings {
  std::optional<std::string> Destination;
  std::optional<bool> SameAsOriginal;
  std::optional<bool> SilenceMode;
  std::optional<SizeMode> Mode;
  std::optional<std::string> Zoom;
  std::optional<std::string> Width;
  std::optional<std::string> Height;
  std::optional<bool> SaveRatio;
  std::optional<bool> ShrinkOnly;
  std::optional<std::string> NameEnding;
  std::optional<OutputFormat> Format;
  std::optional<std::string> Quality;
  std::optional<std::string> MaxSize;  // KB; empty for no limit
  std::optional<bool> KeepDates;
  std::optional<std::string> LongEdge;
  std::optional<bool> Fill;
  std::optional<bool> AnyOrientation;
  std::optional<bool> Subfolders;
  std::optional<bool> KeepMetadata;
  // The user's presets in the order saved (Preset1, Preset2, ...), each value as the file
  // holds it (see Presets.h); one this copy cannot read is kept too, for the copy that can.
  std::vector<std::string> Presets;
  // The lines of the file this program does not know (other keys of its section, and the
  // sections after it), as they were: written back after its own, so an older or newer
  // copy sharing the file loses nothing.
  std::vector<std::string> Kept;
};

// The line a settings file begins with.
constexpr const char* SettingsHeader = "[Pictrim]";

// The usable values of a settings file's text (a UTF-8 byte order mark, LF or CR LF line
// ends taken), and the lines it does not know. A text that does not begin with the header
// is another program's: nothing of it is used.
Settings ReadSettings(const std::string& text);
// The header and one line for every value present, then the presets, then the kept lines,
// CR LF after each. A text value that could not be read back (one with a line break or
// that is not UTF-8) is left out.
std::string WriteSettings(const Settings& settings);
// True for a text that may be replaced by settings: empty, or beginning with the header.
bool IsSettingsText(const std::string& text);
