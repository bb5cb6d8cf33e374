#pragma once
// Named size choices: the built-in presets and the user's own. A preset holds the size
// choice only (the kind of size, its numbers, "Save ratio", Fill and the turned box). The
// settings file keeps one as "NAME|SIZE", SIZE in the console runner's words:
// "Shop|--size 1000x1000 --fill", "Mail|--long-edge 1600", "Half|--zoom 0.5".
#include <cstdint>
#include <string>
#include <vector>

#include "settings/Settings.h"

struct SizeChoice {
  SizeMode Mode = SizeMode::Zoom;
  double Zoom = 0;           // greater than 0 and finite
  int32_t Width = 0;         // the box, greater than 0
  int32_t Height = 0;
  bool SaveRatio = false;
  bool Fill = false;         // with SaveRatio
  bool AnyOrientation = false;
  int32_t LongEdge = 0;      // greater than 0
};

struct Preset {
  std::string Name;
  SizeChoice Choice;
};

// A name a preset can have: the rules of a name ending (at most 64 characters, none of
// \ / : * ? " < > | and no control characters), and not empty.
bool PresetNameValid(const std::string& name);

// The choice in the console runner's words: "--zoom 0.5", "--long-edge 1600", "--size
// 800x600" with "--fit" or "--fill" for the ratio kept and "--any-orientation" for the
// turned box. Only what the kind of size uses is written.
std::string SizeOptionsText(const SizeChoice& choice);
// The settings file's value of a preset, and the preset of one; false for a value that is
// not exactly a name and the options SizeOptionsText writes (in any order).
std::string PresetValue(const Preset& preset);
bool ReadPreset(const std::string& value, Preset& preset);

// The presets every copy has, which cannot be replaced or deleted.
const std::vector<Preset>& BuiltInPresets();
