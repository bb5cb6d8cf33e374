#pragma once
// The whole content of a regular file, read-only, for as long as the object lives. On
// Windows it is a mapped view: nothing is copied, fresh memory costs nothing, and the
// system keeps the file from shrinking while it is mapped. On the host it is a copy in
// memory, since a mapping there faults when another process cuts the file.
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

class FileBytes {
 public:
  FileBytes() = default;
  ~FileBytes();
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;

  // False for anything but a regular file that can be read whole, and for a file of
  // more than `maxBytes`. Never waits, whatever the path names. An empty file gives
  // no bytes.
  bool Open(const std::string& path, uint64_t maxBytes);
  const uint8_t* Data() const { return Bytes; }
  size_t Size() const { return Length; }
  // Gives the bytes back early.
  void Close();

 private:
  const uint8_t* Bytes = nullptr;
  size_t Length = 0;
};

}  // namespace platform
