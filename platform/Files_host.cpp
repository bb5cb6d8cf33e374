/*
 * Does the program's file work through POSIX calls and reports failure by return value, without
 * throwing. Most queries use stat and so judge what a link leads to, while deletion and IsReadOnly
 * use lstat and judge the name itself. FilesMatching builds on ListFolder, which asks
 * DirectoryExists about each entry. An OutputFile owns one descriptor, -1 when it has none: Create
 * or CreateNew must succeed before Write, Flush or SeekTo can, and opening again or destroying the
 * object closes the one it holds.
 */
#include "platform/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

namespace platform {

bool IsPathSeparator(char c) { return c == '/' || c == '\\'; }
char PreferredSeparator() { return '/'; }
std::string WithNativeSeparators(std::string path) { return path; }

bool FileExists(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Narrower than FileExists, which accepts anything that is not a folder: a pipe or a device passes
// there and fails here.
bool IsRegularFile(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Windows refuses to delete a read-only file; the stand-in does the same, even for
// root, so the program behaves alike in both builds.
bool DeleteFileAt(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  // unlink asks for write permission on the folder, not on the file, so the file's own bit has to
  // be tested here.
  if ((st.st_mode & S_IWUSR) == 0) return false;
  return unlink(path.c_str()) == 0;
}

// unlink removes a link itself, never what it leads to.
bool ClearLeftover(const std::string& path) {
  struct stat st;
  // A name that is already absent counts as cleared; any other lstat failure does not.
  if (lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  if (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0)) return false;
  return unlink(path.c_str()) == 0;
}

// Device and inode together identify a file, so two paths joined by a hard or symbolic link give
// equal identities. On failure `identity` is left untouched.
bool IdentityOf(const std::string& path, FileIdentity& identity) {
  struct stat st;
  if (path.empty() || stat(path.c_str(), &st) != 0) return false;
  identity.Volume = static_cast<uint64_t>(st.st_dev);
  identity.Index = static_cast<uint64_t>(st.st_ino);
  return true;
}

// Works on the text alone: the path need not exist and links are not resolved. "/a/./b//../c"
// keeps a, drops ".", pushes b, skips the empty name, pops b and pushes c, giving "/a/c".
std::string FullPath(const std::string& path) {
  std::string absolute = path;
  if (path.empty() || !IsPathSeparator(path[0])) {
    char here[4096];
    if (!getcwd(here, sizeof here)) return path;
    absolute = std::string(here) + "/" + path;
  }
  std::vector<std::string> names;
  size_t at = 0;
  while (at <= absolute.size()) {
    size_t end = at;
    while (end < absolute.size() && !IsPathSeparator(absolute[end])) ++end;
    const std::string name = absolute.substr(at, end - at);
    if (name == "..") {
      // At the root there is nothing to pop, so "/../a" gives "/a".
      if (!names.empty()) names.pop_back();
    } else if (!name.empty() && name != ".") {
      names.push_back(name);
    }
    at = end + 1;
  }
  std::string result;
  for (const std::string& name : names) result += "/" + name;
  return result.empty() ? "/" : result;
}

// The host's names keep their letter case.
std::string ComparablePath(const std::string& path) { return FullPath(path); }

bool IsReadOnly(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && !S_ISLNK(st.st_mode) && (st.st_mode & S_IWUSR) == 0;
}

// rename replaces an existing target in one step, and fails when the two paths lie on different
// file systems.
bool MoveReplacing(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

bool CopyFileTimes(const std::string& from, const std::string& to) {
  struct stat st;
  if (stat(from.c_str(), &st) != 0) return false;
  // utimensat takes the access time first, then the modification time.
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  return utimensat(AT_FDCWD, to.c_str(), times, 0) == 0;
}

bool CreateFolder(const std::string& path) {
  // Trailing separators are cut, but a lone "/" stays: "a/b//" becomes "a/b".
  std::string p = path;
  while (p.size() > 1 && IsPathSeparator(p.back())) p.pop_back();
  return !p.empty() && mkdir(p.c_str(), 0777) == 0;
}

bool SetReadOnly(const std::string& path, bool readOnly) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  // Setting clears all three write bits, clearing gives back the owner's only: 0664 becomes 0444,
  // then 0644.
  mode_t mode = readOnly ? (st.st_mode & ~(S_IWUSR | S_IWGRP | S_IWOTH)) : (st.st_mode | S_IWUSR);
  return chmod(path.c_str(), mode) == 0;
}

bool ListFolder(const std::string& folder, std::vector<FolderEntry>& entries) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return false;
  while (const dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    // Entries are added to what the caller's vector already holds. A link to a folder is listed as
    // a folder, because DirectoryExists follows it.
    entries.push_back({name, DirectoryExists(folder + "/" + name)});
  }
  closedir(dir);
  return true;
}

bool FilesMatching(const std::string& pattern, std::vector<std::string>& names) {
  const size_t slash = pattern.find_last_of("/\\");
  const std::string folder = slash == std::string::npos ? "." : pattern.substr(0, slash + 1);
  const std::string part = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
  std::vector<FolderEntry> entries;
  if (!ListFolder(folder, entries)) return false;
  for (const FolderEntry& e : entries)
    if (!e.IsFolder && fnmatch(part.c_str(), e.Name.c_str(), FNM_CASEFOLD) == 0) names.push_back(e.Name);
  return true;
}

OutputFile::~OutputFile() { Close(); }

void OutputFile::Close() {
  // 0 is a valid descriptor, hence the test against negative values.
  if (Descriptor >= 0) close(Descriptor);
  Descriptor = -1;
}

bool OutputFile::Create(const std::string& path) {
  Close();
  Descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  return Descriptor >= 0;
}

bool OutputFile::CreateNew(const std::string& path) {
  Close();
  // O_EXCL fails on any existing name, a dangling link included, and never follows one.
  Descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  return Descriptor >= 0;
}

bool OutputFile::Flush() {
  if (Descriptor < 0) return false;
  // A signal can interrupt fsync, which is then simply repeated.
  while (fsync(Descriptor) != 0)
    if (errno != EINTR) return false;
  return true;
}

bool OutputFile::Write(const void* data, size_t count) {
  if (Descriptor < 0) return false;
  const char* p = static_cast<const char*>(data);
  while (count > 0) {
    if (Stopped()) return false;
    // write may take fewer bytes than asked, so the loop advances by what it took. The chunk limit
    // also lets Stopped be asked again during a long write.
    ssize_t n = write(Descriptor, p, count < WriteChunk ? count : WriteChunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

uint64_t OutputFile::Position() const {
  if (Descriptor < 0) return 0;
  off_t pos = lseek(Descriptor, 0, SEEK_CUR);
  return pos < 0 ? 0 : static_cast<uint64_t>(pos);
}

bool OutputFile::SeekTo(uint64_t position) {
  return Descriptor >= 0 && lseek(Descriptor, static_cast<off_t>(position), SEEK_SET) >= 0;
}

}  // namespace platform
