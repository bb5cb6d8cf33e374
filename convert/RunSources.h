#pragma once
// The sources of a run told apart by what they are rather than by the path that names
// them, so an output that would replace one is recognised however it is spelled: in
// another letter case, by a short name, or through a hard or symbolic link.
#include <set>
#include <string>

#include "convert/ProcessState.h"
#include "platform/Files.h"

// Whether the run keeps every source as it is where an output would replace one: in
// silence mode, for every format but BMP (a BMP over its own source is replaced as
// confirmed when silence mode was chosen), unless the console runner was told it may.
bool KeepsSources(const ProcessState& state);

class RunSources {
 public:
  // A source that does not exist or cannot be opened has no identity and adds nothing.
  void Add(const std::string& path);
  // Whether `path` is an existing file that is one of the sources added.
  bool Holds(const std::string& path) const;

 private:
  std::set<platform::FileIdentity> Identities;
};
