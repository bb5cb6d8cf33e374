#include "app/TextRules.h"

#include <algorithm>

#include "app/Settings.h"

const char ImageFilter[] =
    "All supported images|*.jpg;*.jpeg;*.bmp;*.gif;*.png;*.heic;*.heif;*.hif;*.avif;*.webp;*.tif;*.tiff|"
    "BMP images|*.bmp|GIF images|*.gif|Jpeg images|*.jpg;*.jpeg|PNG images|*.png|"
    "HEIF images|*.heic;*.heif;*.hif;*.avif|WebP images|*.webp|TIFF images|*.tif;*.tiff";

std::vector<std::string> PictureExtensions() {
  const std::string filter = ImageFilter;
  const size_t start = filter.find('|') + 1;
  const std::string patterns = filter.substr(start, filter.find('|', start) - start);
  std::vector<std::string> extensions;
  for (size_t at = 0; at < patterns.size();) {
    const size_t end = std::min(patterns.find(';', at), patterns.size());
    // Each pattern is "*" and the extension.
    extensions.push_back(patterns.substr(at + 1, end - at - 1));
    at = end + 1;
  }
  return extensions;
}

std::string SupportMailLink() {
  return std::string("mailto:") + SupportAddress + "?subject=Pictrim%20Support";
}

std::string TurnNulsIntoCr(const std::string& result) {
  std::string text = result;
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == '\0' && text[i + 1] != '\0') text[i] = '\r';
  }
  size_t end = text.find('\0');
  if (end != std::string::npos) text.resize(end);
  return text;
}

std::vector<std::string> EntriesFromResult(const std::string& text) {
  size_t first = text.find('\r');
  if (first == std::string::npos) return {text};
  // The backslash is added whatever the folder ends with, as the list always did.
  std::string prefix = text.substr(0, first) + "\\";
  std::string rest = text.substr(first + 1);
  std::vector<std::string> entries;
  while (!rest.empty()) {
    size_t next = rest.find('\r');
    std::string name = rest.substr(0, next);
    rest = next == std::string::npos ? std::string() : rest.substr(next + 1);
    entries.push_back(prefix + name);
  }
  return entries;
}
