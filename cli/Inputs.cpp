/*
 * Turns the inputs of the command line into a flat list of files, in the order the inputs were
 * given. A pattern is replaced by its sorted matches, a folder by the pictures FolderWalk finds,
 * and anything else goes in unchanged, without a test that it exists. The first pattern without a
 * match or unreadable folder stops the work with a message; entries added before it stay in the
 * list.
 */
#include "cli/Inputs.h"

#include <algorithm>

#include "convert/FolderWalk.h"
#include "convert/PictureFiles.h"
#include "convert/Pipeline.h"
#include "platform/Files.h"

namespace {

bool HasPattern(const std::string& text) { return text.find_first_of("*?") != std::string::npos; }

}  // namespace

bool ExpandsPatterns() {
#ifdef _WIN32
  // The Windows shell hands patterns over unexpanded, while Unix shells expand them first, so
  // elsewhere a * still present is taken as part of a name.
  return true;
#else
  return false;
#endif
}

bool ExpandInputs(const std::vector<std::string>& inputs, bool recursive, const std::string& destFolder,
                  std::vector<BatchEntry>& entries, std::vector<std::string>& passedOver, std::string& error) {
  FolderWalk walk;
  for (const std::string& input : inputs) {
    if (ExpandsPatterns() && HasPattern(input)) {
      std::vector<std::string> names;
      if (!platform::FilesMatching(input, names) || names.empty()) {
        error = "no file matches \"" + input + "\"";
        return false;
      }
      std::sort(names.begin(), names.end(), NameBefore);
      // The matches are joined to the pattern's own folder, as they come without it.
      const std::string folder = FolderOf(input);
      for (const std::string& name : names) entries.push_back({folder + name, std::string()});
    } else if (platform::DirectoryExists(input)) {
      walk.Add(input, recursive, [&](const FolderPicture& picture) {
        // The second field is set only for a picture in a subfolder when there is a destination
        // folder. The two are joined as they stand, with no separator added.
        entries.push_back({picture.Path, destFolder.empty() || picture.Subfolder.empty()
                                             ? std::string()
                                             : destFolder + picture.Subfolder});
      });
      if (!walk.Unreadable.empty()) {
        error = "cannot read the folder \"" + walk.Unreadable.front() + "\"";
        return false;
      }
    } else {
      entries.push_back({input, std::string()});
    }
  }
  passedOver = walk.PassedOver;
  return true;
}
