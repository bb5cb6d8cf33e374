#include <sys/stat.h>

#include <cstdio>

#include "codecs/ReadStream.h"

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

std::unique_ptr<ReadStream> OpenFileStream(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return nullptr;
  struct stat st;
  if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
    std::fclose(f);
    return nullptr;
  }
  return std::make_unique<FileReadStream>(f, static_cast<uint64_t>(st.st_size));
}
