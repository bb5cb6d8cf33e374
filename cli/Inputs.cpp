#include "cli/Inputs.h"

#include <algorithm>
#include <set>

#include "convert/PictureFiles.h"
#include "convert/Pipeline.h"
#include "platform/Files.h"

namespace {

bool HasPattern(const std::string& text) { return text.find_first_of("*?") != std::string::npos; }

// The folders taken so far, by what they are rather than by the path to them, and the
// paths passed over because they lead to one of them again.
struct TakenFolders {
  std::set<platform::FileIdentity> Identities;
  std::vector<std::string>& PassedOver;
};

// The pictures of `folder`, then (recursive) those of its subfolders; `relative` is the
// folder's place below the input folder, the part its outputs keep. A folder already taken
// (through a link to it, or to a folder above it) is passed over: every picture is taken
// once, and a link loop ends.
bool AddFolder(const std::string& folder, const std::string& relative, bool recursive,
               const std::string& destFolder, std::vector<BatchEntry>& entries, TakenFolders& taken,
               std::string& error) {
  platform::FileIdentity identity;
  if (platform::IdentityOf(folder, identity) && !taken.Identities.insert(identity).second) {
    taken.PassedOver.push_back(folder);
    return true;
  }
  std::vector<platform::FolderEntry> found;
  if (!SortedFolderEntries(folder, found)) {
    error = "cannot read the folder \"" + folder + "\"";
    return false;
  }
  const std::string outputFolder = destFolder.empty() || relative.empty() ? std::string() : destFolder + relative;
  for (const platform::FolderEntry& e : found)
    if (!e.IsFolder && IsPictureFileName(e.Name)) entries.push_back({JoinedPath(folder, e.Name), outputFolder});
  if (!recursive) return true;
  for (const platform::FolderEntry& e : found)
    if (e.IsFolder &&
        !AddFolder(JoinedPath(folder, e.Name), relative + e.Name + platform::PreferredSeparator(), true, destFolder,
                   entries, taken, error))
      return false;
  return true;
}

}  // namespace

bool ExpandsPatterns() {
#ifdef _WIN32
  return true;
#else
  return false;
#endif
}

bool ExpandInputs(const std::vector<std::string>& inputs, bool recursive, const std::string& destFolder,
                  std::vector<BatchEntry>& entries, std::vector<std::string>& passedOver, std::string& error) {
  TakenFolders taken{{}, passedOver};
  for (const std::string& input : inputs) {
    if (ExpandsPatterns() && HasPattern(input)) {
      std::vector<std::string> names;
      if (!platform::FilesMatching(input, names) || names.empty()) {
        error = "no file matches \"" + input + "\"";
        return false;
      }
      std::sort(names.begin(), names.end(), NameBefore);
      const std::string folder = FolderOf(input);
      for (const std::string& name : names) entries.push_back({folder + name, std::string()});
    } else if (platform::DirectoryExists(input)) {
      if (!AddFolder(input, std::string(), recursive, destFolder, entries, taken, error)) return false;
    } else {
      entries.push_back({input, std::string()});
    }
  }
  return true;
}
