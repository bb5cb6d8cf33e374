#include "app/TextRules.h"

#include "app/Settings.h"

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
