/*
 * Turns size choices into option text and back, for presets kept as one line each. ReadPreset
 * splits a value at the bar and passes the rest to ReadOptions, which must accept whatever
 * SizeOptionsText writes; an option added to one needs adding to the other. The built-in presets
 * go through the same parser.
 */
#include "settings/Presets.h"

#include "convert/NameEnding.h"
#include "convert/StrictNumbers.h"

namespace {

// Every single blank divides, so two in a row give an empty word: "--zoom  0.5" becomes three
// words, which ReadOptions refuses.
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    words.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

bool ReadOptions(const std::string& text, SizeChoice& choice) {
  const std::vector<std::string> words = Words(text);
  if (words.size() < 2) return false;
  // Filled aside and copied at the end, so a refused text leaves `choice` untouched.
  SizeChoice read;
  if (words[0] == "--zoom") {
    read.Mode = SizeMode::Zoom;
    if (words.size() != 2 || !ParseZoom(words[1], read.Zoom)) return false;
  } else if (words[0] == "--long-edge") {
    read.Mode = SizeMode::LongEdge;
    if (words.size() != 2 || !ParseCount(words[1], read.LongEdge)) return false;
  } else if (words[0] == "--size") {
    read.Mode = SizeMode::ToSize;
    if (!ParseSize(words[1], read.Width, read.Height)) return false;
    for (size_t i = 2; i < words.size(); ++i) {
      const std::string& w = words[i];
      // Both words set SaveRatio, so a second one, the same or the other, is refused.
      if ((w == "--fit" || w == "--fill") && !read.SaveRatio) {
        read.SaveRatio = true;
        read.Fill = w == "--fill";
      } else if (w == "--any-orientation" && !read.AnyOrientation) {
        read.AnyOrientation = true;
      } else {
        return false;
      }
    }
  } else {
    return false;
  }
  choice = read;
  return true;
}

// The parser's result is not looked at: `options` must be text ReadOptions accepts, or the preset
// keeps the default choice with a zoom of 0.
Preset Made(const char* name, const char* options) {
  Preset preset;
  preset.Name = name;
  ReadOptions(options, preset.Choice);
  return preset;
}

}  // namespace

bool PresetNameValid(const std::string& name) { return !name.empty() && NameEndingValid(name); }

std::string SizeOptionsText(const SizeChoice& choice) {
  switch (choice.Mode) {
    case SizeMode::Zoom: return "--zoom " + ZoomText(choice.Zoom);
    case SizeMode::LongEdge: return "--long-edge " + std::to_string(choice.LongEdge);
    case SizeMode::ToSize: break;
  }
  std::string text = "--size " + std::to_string(choice.Width) + "x" + std::to_string(choice.Height);
  if (choice.SaveRatio) text += choice.Fill ? " --fill" : " --fit";
  if (choice.AnyOrientation) text += " --any-orientation";
  return text;
}

std::string PresetValue(const Preset& preset) { return preset.Name + "|" + SizeOptionsText(preset.Choice); }

bool ReadPreset(const std::string& value, Preset& preset) {
  // A name holds no "|".
  const size_t bar = value.find('|');
  if (bar == std::string::npos) return false;
  Preset read;
  read.Name = value.substr(0, bar);
  if (!PresetNameValid(read.Name) || !ReadOptions(value.substr(bar + 1), read.Choice)) return false;
  preset = read;
  return true;
}

const std::vector<Preset>& BuiltInPresets() {
  // Built on the first call and shared by later ones, so the returned reference stays valid.
  static const std::vector<Preset> presets = {
      Made("Half size", "--zoom 0.5"),
      Made("E-mail, long edge 1600", "--long-edge 1600"),
      Made("Web, 1280 x 720", "--size 1280x720 --fit --any-orientation"),
      Made("Full HD, 1920 x 1080", "--size 1920x1080 --fit --any-orientation"),
      Made("Shop, 1000 x 1000 filled", "--size 1000x1000 --fill"),
  };
  return presets;
}
