#include "convert/PictureFiles.h"

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool IsPictureFileName(const std::string& name) {
  static const char* const Extensions[] = {".jpg", ".jpeg", ".bmp", ".gif", ".png"};
  for (const char* e : Extensions) {
    const std::string extension = e;
    if (name.size() <= extension.size()) continue;
    bool same = true;
    for (size_t i = 0; i < extension.size() && same; ++i)
      same = Lower(name[name.size() - extension.size() + i]) == extension[i];
    if (same) return true;
  }
  return false;
}
