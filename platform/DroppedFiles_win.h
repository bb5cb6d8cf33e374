#pragma once
// The names of files dropped from Explorer (CF_HDROP), whether on a window or handed to
// the program's drop target, in the program's text encoding.
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

namespace platform {

// Every name of the drop, in its order; taken in wide characters, so a name in any
// language and of any length reaches the program as it is.
std::vector<std::string> DroppedFileNames(HDROP drop);

}  // namespace platform
