#include "platform/Files.h"

#include <windows.h>

#include "platform/Gdi_win.h"
#include "platform/WideText_win.h"

namespace platform {

bool IsPathSeparator(char c) { return c == '\\'; }
char PreferredSeparator() { return '\\'; }

std::string WithNativeSeparators(std::string path) {
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

bool FileExists(const std::string& path) {
  DWORD a = GetFileAttributesA(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool DirectoryExists(const std::string& path) {
  DWORD a = GetFileAttributesA(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// Device names (CON, NUL, COM1, \\.\pipe\...) are opened for no access at all, which
// neither reads nor waits, and asked what they are.
bool IsRegularFile(const std::string& path) {
  DWORD a = GetFileAttributesA(path.c_str());
  if (a == INVALID_FILE_ATTRIBUTES || (a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)))
    return false;
  const KernelHandle file(CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  return file && GetFileType(file.Get()) == FILE_TYPE_DISK;
}

// Checked here as well: Windows refuses to delete a read-only file, and the program
// relies on that refusal even where the system underneath would allow it.
bool DeleteFileAt(const std::string& path) {
  DWORD a = GetFileAttributesA(path.c_str());
  if (a == INVALID_FILE_ATTRIBUTES || (a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)))
    return false;
  return DeleteFileA(path.c_str()) != 0;
}

namespace {

// A handle that reads a file's or folder's attributes and shares it with everyone.
KernelHandle OpenForAttributes(const std::wstring& path) {
  return KernelHandle(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

// The full path of `path`; empty when it cannot be made.
std::wstring FullPathOf(const std::wstring& path) {
  const DWORD length = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (length == 0) return std::wstring();
  std::wstring full(length, L'\0');
  const DWORD written = GetFullPathNameW(path.c_str(), length, &full[0], nullptr);
  if (written == 0 || written >= length) return std::wstring();
  full.resize(written);
  return full;
}

// The same with no letter case, as Windows compares names.
std::wstring FullPathWithoutCase(const std::wstring& path) {
  std::wstring full = FullPathOf(path);
  if (!full.empty()) CharLowerBuffW(&full[0], static_cast<DWORD>(full.size()));
  return full;
}

// The path of the file that `path` leads to, as the system names the open file: another
// file's for a link (under Wine too, which shows links as the files they lead to).
std::wstring FinalPathWithoutCase(const std::wstring& path) {
  const KernelHandle file = OpenForAttributes(path);
  if (!file) return std::wstring();
  std::wstring named(MAX_PATH, L'\0');
  DWORD length = GetFinalPathNameByHandleW(file.Get(), &named[0], static_cast<DWORD>(named.size()), 0);
  if (length >= named.size()) {
    named.assign(length + 1, L'\0');
    length = GetFinalPathNameByHandleW(file.Get(), &named[0], static_cast<DWORD>(named.size()), 0);
  }
  if (length == 0 || length >= named.size()) return std::wstring();
  named.resize(length);
  // \\?\C:\... and \\?\UNC\server\... name what GetFullPathName gives as C:\... and
  // \\server\...
  if (named.compare(0, 8, L"\\\\?\\UNC\\") == 0)
    named = L"\\" + named.substr(7);
  else if (named.compare(0, 4, L"\\\\?\\") == 0)
    named = named.substr(4);
  return FullPathWithoutCase(named);
}

}  // namespace

// A name is deleted only when it is the plain file itself: not a folder, not read-only,
// no reparse point, and the open file's own path is this one. DeleteFile on a link under
// Wine deletes the file the link leads to, and Wine shows such a link as that file, so
// any other answer leaves the name alone.
bool ClearLeftover(const std::string& path) {
  const std::wstring wide = Widen(path);
  const DWORD a = GetFileAttributesW(wide.c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND;
  if (a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE))
    return false;
  const std::wstring own = FullPathWithoutCase(wide);
  if (own.empty() || FinalPathWithoutCase(wide) != own) return false;
  return DeleteFileW(wide.c_str()) != 0;
}

bool IdentityOf(const std::string& path, FileIdentity& identity) {
  const KernelHandle file = OpenForAttributes(Widen(path));
  BY_HANDLE_FILE_INFORMATION info;
  if (!file || !GetFileInformationByHandle(file.Get(), &info)) return false;
  identity.Volume = info.dwVolumeSerialNumber;
  identity.Index = (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return true;
}

std::string FullPath(const std::string& path) {
  const std::wstring full = FullPathOf(Widen(path));
  return full.empty() ? path : Narrow(full);
}

std::string ComparablePath(const std::string& path) {
  const std::wstring full = FullPathWithoutCase(Widen(path));
  return full.empty() ? path : Narrow(full);
}

bool IsReadOnly(const std::string& path) {
  DWORD a = GetFileAttributesA(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY);
}

bool MoveReplacing(const std::string& from, const std::string& to) {
  return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool CopyFileTimes(const std::string& from, const std::string& to) {
  const KernelHandle source = OpenForAttributes(Widen(from));
  FILETIME created, accessed, written;
  if (!source || !GetFileTime(source.Get(), &created, &accessed, &written)) return false;
  const KernelHandle target(CreateFileW(Widen(to).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  return target && SetFileTime(target.Get(), &created, nullptr, &written) != 0;
}

bool CreateFolder(const std::string& path) { return CreateDirectoryA(path.c_str(), nullptr) != 0; }

bool SetReadOnly(const std::string& path, bool readOnly) {
  DWORD a = GetFileAttributesA(path.c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return false;
  a = readOnly ? (a | FILE_ATTRIBUTE_READONLY) : (a & ~FILE_ATTRIBUTE_READONLY);
  if (a == 0) a = FILE_ATTRIBUTE_NORMAL;
  return SetFileAttributesA(path.c_str(), a) != 0;
}

namespace {

// Every entry that FindFirstFileA finds for the pattern, "." and ".." left out.
bool Find(const std::string& pattern, std::vector<FolderEntry>& entries) {
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA(pattern.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
  do {
    const std::string name = data.cFileName;
    if (name != "." && name != "..") entries.push_back({name, (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
  } while (FindNextFileA(find, &data));
  FindClose(find);
  return true;
}

}  // namespace

bool ListFolder(const std::string& folder, std::vector<FolderEntry>& entries) {
  if (!DirectoryExists(folder)) return false;
  const bool ends = !folder.empty() && (folder.back() == '\\' || folder.back() == '/' || folder.back() == ':');
  return Find(folder + (ends ? "*" : "\\*"), entries);
}

// The file system matches the pattern, in any letter case as Windows does.
bool FilesMatching(const std::string& pattern, std::vector<std::string>& names) {
  std::vector<FolderEntry> entries;
  const size_t cut = pattern.find_last_of("\\/:");
  const std::string folder = cut == std::string::npos ? "." : pattern.substr(0, cut + 1);
  if (!DirectoryExists(folder) || !Find(pattern, entries)) return false;
  for (const FolderEntry& e : entries)
    if (!e.IsFolder) names.push_back(e.Name);
  return true;
}

OutputFile::~OutputFile() { Close(); }

void OutputFile::Close() {
  if (Handle) CloseHandle(Handle);
  Handle = nullptr;
}

bool OutputFile::Create(const std::string& path) {
  Close();
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  Handle = h;
  return true;
}

bool OutputFile::CreateNew(const std::string& path) {
  Close();
  // CREATE_NEW fails on any existing name, a link included.
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  Handle = h;
  return true;
}

bool OutputFile::Flush() { return Handle && FlushFileBuffers(Handle) != 0; }

bool OutputFile::Write(const void* data, size_t count) {
  if (!Handle) return false;
  const char* p = static_cast<const char*>(data);
  while (count > 0) {
    if (Stopped()) return false;
    DWORD chunk = count > WriteChunk ? static_cast<DWORD>(WriteChunk) : static_cast<DWORD>(count);
    DWORD written = 0;
    if (!WriteFile(Handle, p, chunk, &written, nullptr) || written == 0) return false;
    p += written;
    count -= written;
  }
  return true;
}

uint64_t OutputFile::Position() const {
  if (!Handle) return 0;
  LARGE_INTEGER zero{}, pos{};
  if (!SetFilePointerEx(Handle, zero, &pos, FILE_CURRENT)) return 0;
  return static_cast<uint64_t>(pos.QuadPart);
}

bool OutputFile::SeekTo(uint64_t position) {
  if (!Handle) return false;
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(position);
  return SetFilePointerEx(Handle, to, nullptr, FILE_BEGIN) != 0;
}

}  // namespace platform
