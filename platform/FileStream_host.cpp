#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "platform/ReadStream.h"

namespace {

class FileReadStream final : public SourceStream {
 public:
  FileReadStream(std::FILE* file, uint64_t size) : SourceStream(size), File(file) {}
  ~FileReadStream() override { std::fclose(File); }

 private:
  bool Fetch(void* buffer, size_t count) override { return std::fread(buffer, 1, count, File) == count; }
  bool MoveTo(uint64_t position) override { return fseeko(File, static_cast<off_t>(position), SEEK_SET) == 0; }

  std::FILE* File;
};

}  // namespace

// Opened without waiting (a pipe would wait for a writer) and taken only when it is a
// regular file.
std::unique_ptr<ReadStream> OpenFileStream(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  std::FILE* f = nullptr;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !(f = fdopen(fd, "rb"))) {
    close(fd);
    return nullptr;
  }
  return std::make_unique<FileReadStream>(f, static_cast<uint64_t>(st.st_size));
}
