#pragma once
// File and folder services used by the pipeline and Start.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// The path separator of this build's paths: '\\' on Windows; '/' on the host, where
// '\\' is also taken as one.
bool IsPathSeparator(char c);
char PreferredSeparator();
// The path with every separator this build's system takes written as PreferredSeparator:
// on Windows "/" becomes "\\"; on the host nothing changes.
std::string WithNativeSeparators(std::string path);

bool FileExists(const std::string& path);       // an existing file, not a folder
bool DirectoryExists(const std::string& path);
// A file whose bytes can be read as they stand: not a folder, a pipe or a device.
// Never waits, whatever the path names.
bool IsRegularFile(const std::string& path);
// Deletes a file (a link itself, not what it points to); refuses (false) a read-only
// file or one in use, as Windows does.
bool DeleteFileAt(const std::string& path);
// Removes what a stopped run may have left at `path` without touching any other file: a
// plain file is deleted; a link or reparse point is removed as such where the system can
// do that safely (the host), and left alone where it cannot tell a link from what it
// leads to (Wine, which would delete the link's target); a folder or a read-only file is
// left alone. True when nothing of that name is in the way any more.
bool ClearLeftover(const std::string& path);
// A read-only file, which Windows refuses to delete or replace.
bool IsReadOnly(const std::string& path);
// Puts the file `from` in the place of `to` in one step: an existing `to` stays as it
// was until the new file has its name. False when that cannot be done.
bool MoveReplacing(const std::string& from, const std::string& to);
// Gives `to` the modification time of `from` (and on Windows its creation time); false
// when either cannot be had.
bool CopyFileTimes(const std::string& from, const std::string& to);
// Creates one folder level; false when it cannot.
bool CreateFolder(const std::string& path);
// Makes a file read-only or writable again (tests).
bool SetReadOnly(const std::string& path, bool readOnly);

// What a file or folder is, whatever path leads to it: device and file number on the host,
// volume serial number and file index on Windows.
struct FileIdentity {
  uint64_t Volume = 0;
  uint64_t Index = 0;
  bool operator<(const FileIdentity& other) const {
    return Volume != other.Volume ? Volume < other.Volume : Index < other.Index;
  }
};
// False when the path leads to nothing, or its identity cannot be told.
bool IdentityOf(const std::string& path, FileIdentity& identity);

// The path made absolute from the current folder, "." and ".." resolved, one separator
// between names (on Windows "/" taken as "\\"); links are not followed.
std::string FullPath(const std::string& path);

// The path written the one way the file system reads it, for comparing paths: absolute,
// "." and ".." resolved, one separator between names and, on Windows, without letter case
// and with "/" taken as "\". Links are not followed.
std::string ComparablePath(const std::string& path);

struct FolderEntry {
  std::string Name;
  bool IsFolder = false;
};
// The files and folders in a folder (not "." and ".."), in no particular order; false
// when it cannot be read.
bool ListFolder(const std::string& folder, std::vector<FolderEntry>& entries);
// The names of the files (not folders) in the folder of `pattern` whose names match its
// last part, where * stands for any text and ? for one character, in any letter case.
// False when the folder cannot be read.
bool FilesMatching(const std::string& pattern, std::vector<std::string>& names);

}  // namespace platform

namespace platform {

// A file being written: created anew or truncated, others may read it meanwhile.
// Closed when the object goes.
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  bool Create(const std::string& path);
  // Creates the file only when nothing of that name exists, never through a link.
  bool CreateNew(const std::string& path);
  // Writes all bytes or reports false; false too once `*stop` is set (checked between
  // chunks of WriteChunk bytes), so a large write can be stopped.
  bool Write(const void* data, size_t count);
  void StopWhen(const std::atomic<bool>* stop, const std::atomic<bool>* orStop = nullptr) {
    Stop = stop;
    OrStop = orStop;
  }
  // A stop flag is set: for writers that do long work before their bytes are written.
  bool Stopped() const { return (Stop && Stop->load()) || (OrStop && OrStop->load()); }
  uint64_t Position() const;
  bool SeekTo(uint64_t position);
  // Puts what was written on the disk; false when the system reports a failure.
  bool Flush();
  void Close();

  // Writes go to the system a megabyte at a time, so a stop takes effect soon.
  static constexpr size_t WriteChunk = size_t(1) << 20;

 private:
  const std::atomic<bool>* Stop = nullptr;
  const std::atomic<bool>* OrStop = nullptr;
#ifdef _WIN32
  void* Handle = nullptr;
#else
  int Descriptor = -1;
#endif
};

}  // namespace platform
