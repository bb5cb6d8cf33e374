// Symbolic links for tests, as a user's file system has them: made with the host's own
// call, and under Wine with the host's ln, since links that Wine makes itself are not the
// links of the file system underneath.
#pragma once

#include <filesystem>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace pictrim::test {

#ifdef _WIN32
// Starts a host program under Wine; Wine cannot wait for it.
inline bool StartHostProgram(std::string command) {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return false;
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

// Waits until `done` holds, for a few seconds at most.
template <class Done>
bool AwaitHost(Done done) {
  for (int i = 0; i < 500; ++i) {
    if (done()) return true;
    Sleep(10);
  }
  return false;
}

// The host path of a Windows path, from Wine's kernel32; empty outside Wine.
inline std::string UnixPathOf(const std::string& path) {
  using Convert = char*(__cdecl*)(const WCHAR*);
  const auto convert = reinterpret_cast<Convert>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
  wchar_t wide[MAX_PATH];
  if (!convert || !MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wide, MAX_PATH)) return std::string();
  char* unix = convert(wide);
  if (!unix) return std::string();
  std::string result = unix;
  HeapFree(GetProcessHeap(), 0, unix);
  return result;
}
#endif

// A link at `link` to `target` (a path relative to the link's folder, or absolute), which
// must exist (make a dangling link by removing the target afterwards). False when it
// cannot be made.
inline bool MakeLink(const std::string& target, const std::string& link) {
#ifdef _WIN32
  const bool absolute = target.size() > 1 && target[1] == ':';
  std::string unixTarget = absolute ? UnixPathOf(target) : target;
  for (char& c : unixTarget)
    if (c == '\\') c = '/';
  const std::string unixLink = UnixPathOf(link);
  if (unixTarget.empty() || unixLink.empty()) return false;
  // The link is there once its name leads somewhere.
  return StartHostProgram("Z:\\bin\\ln -s \"" + unixTarget + "\" \"" + unixLink + "\"") &&
         AwaitHost([&] { return GetFileAttributesA(link.c_str()) != INVALID_FILE_ATTRIBUTES; });
#else
  return symlink(target.c_str(), link.c_str()) == 0;
#endif
}

// Removes a folder with everything in it, links as links: Wine shows a dangling link as
// nothing and cannot remove it, nor the folder that holds it.
inline bool RemoveFolderWithLinks(const std::string& folder) {
#ifdef _WIN32
  const std::string unixFolder = UnixPathOf(folder);
  return !unixFolder.empty() && StartHostProgram("Z:\\bin\\rm -rf \"" + unixFolder + "\"") &&
         AwaitHost([&] { return GetFileAttributesA(folder.c_str()) == INVALID_FILE_ATTRIBUTES; });
#else
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return !std::filesystem::exists(folder);
#endif
}

}  // namespace pictrim::test
