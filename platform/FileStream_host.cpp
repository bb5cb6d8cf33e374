#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "platform/ReadStream.h"

namespace {

class FileReadStream final : public ReadStream {
 public:
  FileReadStream(std::FILE* file, uint64_t size) : File(file), Length(size) {}
  ~FileReadStream() override { std::fclose(File); }
  uint64_t Size() const override { return Length; }
  uint64_t Position() const override { return Pos; }
  bool Read(void* buffer, size_t count) override {
    if (count > Length - Pos) return false;
    size_t got = std::fread(buffer, 1, count, File);
    Pos += got;
    return got == count;
  }
  bool Skip(uint64_t count) override {
    if (count > Length - Pos) return false;
    return Seek(Pos + count);
  }
  bool Seek(uint64_t position) override {
    if (position > Length || fseeko(File, static_cast<off_t>(position), SEEK_SET) != 0) return false;
    Pos = position;
    return true;
  }

 private:
  std::FILE* File;
  uint64_t Length;
  uint64_t Pos = 0;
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
