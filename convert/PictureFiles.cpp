#include "convert/PictureFiles.h"

#include <algorithm>

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool IsPictureFileName(const std::string& name) {
  static const char* const Extensions[] = {".jpg",  ".jpeg", ".bmp",  ".gif", ".png", ".heic",
                                           ".heif", ".hif",  ".avif", ".webp", ".tif", ".tiff"};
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

bool NameBefore(const std::string& a, const std::string& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i)
    if (Lower(a[i]) != Lower(b[i])) return Lower(a[i]) < Lower(b[i]);
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

bool SortedFolderEntries(const std::string& folder, std::vector<platform::FolderEntry>& entries) {
  entries.clear();
  if (!platform::ListFolder(folder, entries)) return false;
  std::sort(entries.begin(), entries.end(),
            [](const platform::FolderEntry& a, const platform::FolderEntry& b) { return NameBefore(a.Name, b.Name); });
  return true;
}

std::string JoinedPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (platform::IsPathSeparator(folder.back()) || folder.back() == ':') return folder + name;
  return folder + platform::PreferredSeparator() + name;
}
