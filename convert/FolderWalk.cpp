/*
 * Walks folder trees depth first, giving a folder's own pictures before it goes down into its
 * subfolders, and makes missing folder levels from the top down. Both walks record folder
 * identities rather than paths, which is what ends a loop of links. FolderWalk keeps its record
 * from one Add to the next, while PicturesBelow starts a new one for each search.
 */
#include "convert/FolderWalk.h"

#include "convert/PictureFiles.h"

void FolderWalk::Add(const std::string& folder, bool subfolders,
                     const std::function<void(const FolderPicture&)>& take) {
  AddBelow(folder, std::string(), subfolders, take);
}

void FolderWalk::AddBelow(const std::string& folder, const std::string& subfolder, bool subfolders,
                          const std::function<void(const FolderPicture&)>& take) {
  // Checked only on entering a folder, so the pictures of one already listed are all still given.
  if (Stopped()) return;
  platform::FileIdentity identity;
  if (platform::IdentityOf(folder, identity) && !Taken.insert(identity).second) {
    PassedOver.push_back(folder);
    return;
  }
  std::vector<platform::FolderEntry> found;
  if (!SortedFolderEntries(folder, found)) {
    Unreadable.push_back(folder);
    return;
  }
  for (const platform::FolderEntry& e : found)
    if (!e.IsFolder && IsPictureFileName(e.Name)) take({JoinedPath(folder, e.Name), subfolder});
  if (!subfolders) return;
  for (const platform::FolderEntry& e : found)
    if (e.IsFolder) AddBelow(JoinedPath(folder, e.Name), subfolder + e.Name + platform::PreferredSeparator(), true, take);
}

namespace {

// With `own` false the folder's own pictures do not count, yet its identity is recorded, so a link
// back to it from below finds nothing either.
bool PicturesIn(const std::string& folder, std::set<platform::FileIdentity>& taken, bool own,
                const std::atomic<bool>* stop) {
  if (stop && stop->load()) return false;
  platform::FileIdentity identity;
  if (platform::IdentityOf(folder, identity) && !taken.insert(identity).second) return false;
  std::vector<platform::FolderEntry> found;
  if (!platform::ListFolder(folder, found)) return false;
  for (const platform::FolderEntry& e : found)
    if (own && !e.IsFolder && IsPictureFileName(e.Name)) return true;
  for (const platform::FolderEntry& e : found)
    if (e.IsFolder && PicturesIn(JoinedPath(folder, e.Name), taken, true, stop)) return true;
  return false;
}

}  // namespace

bool PicturesBelow(const std::string& folder, const std::atomic<bool>* stop) {
  std::set<platform::FileIdentity> taken;
  return PicturesIn(folder, taken, false, stop);
}

bool MakeFolderLevels(const std::string& base, const std::string& folder, std::string* failed) {
  // With base "out/" and folder "out/a/b", the separator at 5 gives "out/a" and the last character
  // gives "out/a/b".
  for (size_t at = base.size(); at < folder.size(); ++at) {
    if (!platform::IsPathSeparator(folder[at]) && at + 1 < folder.size()) continue;
    const std::string level = folder.substr(0, platform::IsPathSeparator(folder[at]) ? at : at + 1);
    if (platform::DirectoryExists(level) || platform::CreateFolder(level)) continue;
    if (failed) *failed = level;
    return false;
  }
  return true;
}
