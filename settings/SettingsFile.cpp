#include "settings/SettingsFile.h"

#include <cstdint>

#include "convert/Pipeline.h"
#include "platform/FileBytes.h"
#include "platform/Files.h"

namespace {

// Far beyond any settings file: anything larger is not one, and is not read.
constexpr uint64_t MostSettingsBytes = 64 * 1024;

// What the file at `path` holds: false when it is there but cannot be read as a
// settings file may be (a folder, a device, too large).
bool ReadText(const std::string& path, std::string& text, bool& exists) {
  text.clear();
  exists = platform::FileExists(path) || platform::DirectoryExists(path);
  if (!exists) return true;
  platform::FileBytes bytes;
  if (!bytes.Open(path, MostSettingsBytes)) return false;
  text.assign(reinterpret_cast<const char*>(bytes.Data()), bytes.Size());
  return true;
}

std::string FolderWithSeparator(std::string folder) {
  if (!folder.empty() && !platform::IsPathSeparator(folder.back())) folder += platform::PreferredSeparator();
  return folder;
}

}  // namespace

std::string SettingsPath(const SettingsPlaces& places) {
  if (!places.Named.empty()) return platform::FullPath(places.Named);
  if (!places.ProgramFolder.empty()) {
    const std::string portable = FolderWithSeparator(places.ProgramFolder) + SettingsFileName;
    if (platform::FileExists(portable)) return platform::FullPath(portable);
  }
  if (places.UserFolder.empty()) return {};
  return platform::FullPath(FolderWithSeparator(places.UserFolder) + "Pictrim" + platform::PreferredSeparator() +
                            SettingsFileName);
}

Settings LoadSettingsFile(const std::string& path) {
  std::string text;
  bool exists = false;
  if (path.empty() || !ReadText(path, text, exists)) return {};
  return ReadSettings(text);
}

bool SaveSettingsFile(const std::string& path, const Settings& settings) {
  if (path.empty()) return false;
  std::string old;
  bool exists = false;
  if (!ReadText(path, old, exists) || !IsSettingsText(old)) return false;
  // A read-only file is kept as it is (a replacing move would overwrite it on some systems).
  if (exists && platform::IsReadOnly(path)) return false;
  if (!exists) {
    const std::string folder = FolderOf(path);
    if (!folder.empty() && !platform::DirectoryExists(folder) && !platform::CreateFolder(folder)) return false;
  }
  // What the file holds that this program does not know stays in it.
  Settings merged = settings;
  merged.Kept = ReadSettings(old).Kept;
  const std::string text = WriteSettings(merged);
  for (int attempt = 0; attempt < TemporaryNames; ++attempt) {
    const std::string temporary = TemporaryPathFor(path, attempt);
    platform::OutputFile file;
    if (!platform::ClearLeftover(temporary) || !file.CreateNew(temporary)) continue;
    const bool written = file.Write(text.data(), text.size()) && file.Flush();
    file.Close();
    if (written && platform::MoveReplacing(temporary, path)) return true;
    platform::DeleteFileAt(temporary);
    return false;
  }
  return false;
}
