#pragma once
// Folders walked for their pictures, the same way for the console runner's inputs and for
// the folders dropped on the main window: a folder's pictures by name, then, with its
// subfolders, each subfolder's in name order, every folder taken once whatever path
// leads to it (a link to it, or to a folder above it, a loop).
#include <atomic>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/Files.h"

// A picture found, and the place of its folder below the folder walked: each level's name
// followed by the path separator ("day 1/"), empty for the walked folder's own pictures.
struct FolderPicture {
  std::string Path;
  std::string Subfolder;
};

class FolderWalk {
 public:
  // A walk that ends early, between two folders, once `*stop` is set.
  explicit FolderWalk(const std::atomic<bool>* stop = nullptr) : Stop(stop) {}

  // Gives `take` the pictures of `folder` and, with `subfolders`, those below it, in
  // order. A folder this walk has taken before is passed over and named in PassedOver;
  // one that cannot be read is named in Unreadable, and the walk goes on.
  void Add(const std::string& folder, bool subfolders, const std::function<void(const FolderPicture&)>& take);

  std::vector<std::string> PassedOver;
  std::vector<std::string> Unreadable;

 private:
  void AddBelow(const std::string& folder, const std::string& subfolder, bool subfolders,
                const std::function<void(const FolderPicture&)>& take);
  bool Stopped() const { return Stop && Stop->load(); }

  const std::atomic<bool>* Stop;
  std::set<platform::FileIdentity> Taken;
};

// Whether a folder below `folder`, at any depth, holds a picture; each folder is looked at
// once, and the search ends at the first picture (or when `*stop` is set).
bool PicturesBelow(const std::string& folder, const std::atomic<bool>* stop = nullptr);

// Makes every missing level of `folder` below `base` (a folder that exists, ending with a
// separator, of which `folder` is a subfolder); false when a level cannot be made, which
// `failed` then names when given.
bool MakeFolderLevels(const std::string& base, const std::string& folder, std::string* failed = nullptr);
