/*
 * Asks the shell for each name's length, then its text, and skips names of no length.
 */
#include "platform/DroppedFiles_win.h"

#include "platform/WideText_win.h"

namespace platform {

std::vector<std::string> DroppedFileNames(HDROP drop) {
  std::vector<std::string> names;
  const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    std::wstring name(DragQueryFileW(drop, i, nullptr, 0), L'\0');
    if (name.empty()) continue;
    // The size passed counts the closing null the call writes.
    DragQueryFileW(drop, i, &name[0], static_cast<UINT>(name.size() + 1));
    names.push_back(Narrow(name));
  }
  return names;
}

}  // namespace platform
