/*
 * Reads a regular file into one malloc block, which the object owns until Close, the next Open or
 * the destructor frees it. The size is taken once from fstat, and the fields are set only after
 * that many bytes have arrived, so a failed Open leaves the object empty.
 */
#include "platform/FileBytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace platform {

FileBytes::~FileBytes() { Close(); }

bool FileBytes::Open(const std::string& path, uint64_t maxBytes) {
  Close();
  // Opened without waiting (a pipe would wait for a writer) and taken only when it is a
  // regular file.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) <= maxBytes;
  uint8_t* bytes = nullptr;
  const size_t size = ok ? static_cast<size_t>(st.st_size) : 0;
  if (ok && size > 0) {
    bytes = static_cast<uint8_t*>(std::malloc(size));
    size_t got = 0;
    while (bytes && got < size) {
      const ssize_t n = read(fd, bytes + got, size - got);
      if (n < 0 && errno == EINTR) continue;
      // Zero here means the file ended before the size fstat gave, which fails the whole Open.
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    ok = bytes && got == size;
  }
  close(fd);
  if (!ok) {
    std::free(bytes);
    return false;
  }
  Bytes = bytes;
  Length = size;
  return true;
}

void FileBytes::Close() {
  std::free(const_cast<uint8_t*>(Bytes));
  Bytes = nullptr;
  Length = 0;
}

}  // namespace platform
