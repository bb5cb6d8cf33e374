#include "settings/Settings.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "convert/NameEnding.h"
#include "convert/NumberText.h"
#include "convert/SizeLimit.h"
#include "convert/StrictNumbers.h"

namespace {

constexpr const char ByteOrderMark[] = "\xEF\xBB\xBF";

// Well-formed UTF-8: no stray or overlong sequences, no surrogates, nothing beyond U+10FFFF.
bool IsUtf8(const std::string& text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<uint8_t>(text[i]);
    int more = 0;
    uint32_t code = 0, least = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      more = 1, code = c & 0x1F, least = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      more = 2, code = c & 0x0F, least = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      more = 3, code = c & 0x07, least = 0x10000;
    } else {
      return false;
    }
    if (text.size() - i <= static_cast<size_t>(more)) return false;
    for (int k = 1; k <= more; ++k) {
      const auto next = static_cast<uint8_t>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = code << 6 | (next & 0x3F);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += static_cast<size_t>(more) + 1;
  }
  return true;
}

bool HasControlCharacters(const std::string& text) {
  for (char c : text)
    if (static_cast<uint8_t>(c) < 0x20 || c == 0x7F) return true;
  return false;
}

// A text the window's edits could have held.
bool IsPlainText(const std::string& text) { return IsUtf8(text) && !HasControlCharacters(text); }

// A keyword without the blanks around it, in small letters.
std::string Keyword(const std::string& text) {
  size_t first = 0, last = text.size();
  while (first < last && (text[first] == ' ' || text[first] == '\t')) ++first;
  while (last > first && (text[last - 1] == ' ' || text[last - 1] == '\t')) --last;
  std::string word = text.substr(first, last - first);
  for (char& c : word)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return word;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = text.compare(0, 3, ByteOrderMark) == 0 ? 3 : 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

std::optional<bool> ReadSwitch(const std::string& value) {
  const std::string word = Keyword(value);
  if (word == "1") return true;
  if (word == "0") return false;
  return std::nullopt;
}

std::optional<std::string> Checked(const std::string& value, bool usable) {
  if (!IsPlainText(value) || !usable) return std::nullopt;
  return value;
}

bool UsableZoom(const std::string& value) {
  const double zoom = ZoomTextToFloat(value);
  return zoom > 0 && std::isfinite(zoom);
}

// Empty (no limit), or a limit Start takes.
bool UsableMaxSize(const std::string& value) {
  uint64_t bytes = 0;
  return value.find_first_not_of(' ') == std::string::npos || (ParseKilobytes(value, bytes) && bytes >= SmallestSizeLimit);
}

// A value that cannot be used leaves what an earlier line of the key gave.
template <class T>
void Keep(std::optional<T>& target, const std::optional<T>& value) {
  if (value) target = value;
}

std::optional<SizeMode> ReadMode(const std::string& value) {
  const std::string mode = Keyword(value);
  if (mode == "zoom") return SizeMode::Zoom;
  if (mode == "size") return SizeMode::ToSize;
  if (mode == "longedge") return SizeMode::LongEdge;
  return std::nullopt;
}

const char* ModeName(SizeMode mode) {
  switch (mode) {
    case SizeMode::ToSize: return "size";
    case SizeMode::LongEdge: return "longedge";
    case SizeMode::Zoom: break;
  }
  return "zoom";
}

// The number of a "PresetN" key (N from 1, without leading zeros), or 0.
uint32_t PresetNumber(const std::string& key) {
  const std::string prefix = "preset";
  if (key.compare(0, prefix.size(), prefix) != 0 || key.size() == prefix.size() || key.size() > prefix.size() + 9 ||
      key[prefix.size()] == '0')
    return 0;
  uint32_t n = 0;
  for (size_t i = prefix.size(); i < key.size(); ++i) {
    if (key[i] < '0' || key[i] > '9') return 0;
    n = n * 10 + static_cast<uint32_t>(key[i] - '0');
  }
  return n;
}

std::optional<OutputFormat> ReadFormat(const std::string& value) {
  const std::string format = Keyword(value);
  if (format == "bmp") return OutputFormat::Bmp;
  if (format == "jpeg") return OutputFormat::Jpeg;
  if (format == "png") return OutputFormat::Png;
  if (format == "webp") return OutputFormat::Webp;
  return std::nullopt;
}

// Takes the value of a key the program knows; false for any other key.
bool Take(Settings& s, const std::string& key, const std::string& value) {
  if (key == "destination") {
    Keep(s.Destination, Checked(value, !value.empty()));
  } else if (key == "sameasoriginal") {
    Keep(s.SameAsOriginal, ReadSwitch(value));
  } else if (key == "silencemode") {
    Keep(s.SilenceMode, ReadSwitch(value));
  } else if (key == "mode") {
    Keep(s.Mode, ReadMode(value));
  } else if (key == "zoom") {
    Keep(s.Zoom, Checked(value, UsableZoom(value)));
  } else if (key == "width") {
    Keep(s.Width, Checked(value, TextToInt(value) > 0));
  } else if (key == "height") {
    Keep(s.Height, Checked(value, TextToInt(value) > 0));
  } else if (key == "saveratio") {
    Keep(s.SaveRatio, ReadSwitch(value));
  } else if (key == "shrinkonly") {
    Keep(s.ShrinkOnly, ReadSwitch(value));
  } else if (key == "nameending") {
    Keep(s.NameEnding, Checked(value, IsUtf8(value) && NameEndingValid(value)));
  } else if (key == "format") {
    Keep(s.Format, ReadFormat(value));
  } else if (key == "quality") {
    const int32_t quality = TextToInt(value);
    Keep(s.Quality, Checked(value, quality >= 1 && quality <= 100));
  } else if (key == "maxsize") {
    Keep(s.MaxSize, Checked(value, UsableMaxSize(value)));
  } else if (key == "keepdates") {
    Keep(s.KeepDates, ReadSwitch(value));
  } else if (key == "longedge") {
    int32_t edge = 0;
    Keep(s.LongEdge, Checked(value, ParseCount(value, edge)));
  } else if (key == "fill") {
    Keep(s.Fill, ReadSwitch(value));
  } else if (key == "anyorientation") {
    Keep(s.AnyOrientation, ReadSwitch(value));
  } else if (key == "subfolders") {
    Keep(s.Subfolders, ReadSwitch(value));
  } else if (key == "keepmetadata") {
    Keep(s.KeepMetadata, ReadSwitch(value));
  } else {
    return false;
  }
  return true;
}

void Put(std::string& out, const char* key, const std::optional<std::string>& value) {
  if (!value || !IsUtf8(*value) || value->find_first_of("\r\n") != std::string::npos) return;
  out += std::string(key) + "=" + *value + "\r\n";
}

void Put(std::string& out, const char* key, const std::optional<bool>& value) {
  if (value) out += std::string(key) + "=" + (*value ? "1" : "0") + "\r\n";
}

const char* FormatName(OutputFormat format) {
  switch (format) {
    case OutputFormat::Jpeg: return "jpeg";
    case OutputFormat::Png: return "png";
    case OutputFormat::Webp: return "webp";
    case OutputFormat::Bmp: break;
  }
  return "bmp";
}

}  // namespace

bool IsSettingsText(const std::string& text) {
  const std::vector<std::string> lines = Lines(text);
  return (lines.size() == 1 && lines[0].empty()) || Keyword(lines[0]) == Keyword(SettingsHeader);
}

Settings ReadSettings(const std::string& text) {
  Settings s;
  const std::vector<std::string> lines = Lines(text);
  if (Keyword(lines[0]) != Keyword(SettingsHeader)) return s;
  std::vector<std::pair<uint32_t, std::string>> presets;
  size_t i = 1;
  for (; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    // Another section of the file is not ours; it is kept whole.
    if (!line.empty() && line[0] == '[') break;
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    // Texts are taken as they stand (an ending may begin with a blank); keywords and
    // switches without the blanks around them.
    const std::string key = Keyword(line.substr(0, equals));
    const std::string value = line.substr(equals + 1);
    if (key.empty()) continue;
    if (const uint32_t number = PresetNumber(key)) {
      if (IsPlainText(value)) presets.push_back({number, value});
    } else if (!Take(s, key, value)) {
      s.Kept.push_back(line);
    }
  }
  for (; i < lines.size(); ++i)
    if (!lines[i].empty()) s.Kept.push_back(lines[i]);
  std::stable_sort(presets.begin(), presets.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& preset : presets) s.Presets.push_back(preset.second);
  return s;
}

std::string WriteSettings(const Settings& s) {
  std::string out = std::string(SettingsHeader) + "\r\n";
  Put(out, "Destination", s.Destination);
  Put(out, "SameAsOriginal", s.SameAsOriginal);
  Put(out, "SilenceMode", s.SilenceMode);
  if (s.Mode) out += std::string("Mode=") + ModeName(*s.Mode) + "\r\n";
  Put(out, "Zoom", s.Zoom);
  Put(out, "Width", s.Width);
  Put(out, "Height", s.Height);
  Put(out, "SaveRatio", s.SaveRatio);
  Put(out, "ShrinkOnly", s.ShrinkOnly);
  Put(out, "NameEnding", s.NameEnding);
  if (s.Format) out += std::string("Format=") + FormatName(*s.Format) + "\r\n";
  Put(out, "Quality", s.Quality);
  Put(out, "MaxSize", s.MaxSize);
  Put(out, "KeepDates", s.KeepDates);
  Put(out, "LongEdge", s.LongEdge);
  Put(out, "Fill", s.Fill);
  Put(out, "AnyOrientation", s.AnyOrientation);
  Put(out, "Subfolders", s.Subfolders);
  Put(out, "KeepMetadata", s.KeepMetadata);
  for (size_t i = 0; i < s.Presets.size(); ++i) Put(out, ("Preset" + std::to_string(i + 1)).c_str(), s.Presets[i]);
  for (const std::string& line : s.Kept)
    if (line.find_first_of("\r\n") == std::string::npos) out += line + "\r\n";
  return out;
}
