#include <windows.h>

#include "platform/ReadStream.h"

namespace {

class FileReadStream final : public ReadStream {
 public:
  FileReadStream(HANDLE file, uint64_t size) : File(file), Length(size) {}
  ~FileReadStream() override { CloseHandle(File); }
  uint64_t Size() const override { return Length; }
  uint64_t Position() const override { return Pos; }
  bool Read(void* buffer, size_t count) override {
    if (count > Length - Pos) return false;
    char* p = static_cast<char*>(buffer);
    while (count > 0) {
      DWORD chunk = count > 0x40000000u ? 0x40000000u : static_cast<DWORD>(count);
      DWORD got = 0;
      if (!ReadFile(File, p, chunk, &got, nullptr) || got == 0) return false;
      p += got;
      count -= got;
      Pos += got;
    }
    return true;
  }
  bool Skip(uint64_t count) override {
    if (count > Length - Pos) return false;
    return Seek(Pos + count);
  }
  bool Seek(uint64_t position) override {
    if (position > Length) return false;
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(position);
    if (!SetFilePointerEx(File, to, nullptr, FILE_BEGIN)) return false;
    Pos = position;
    return true;
  }

 private:
  HANDLE File;
  uint64_t Length;
  uint64_t Pos = 0;
};

}  // namespace

// Existing files only, shared with other readers.
std::unique_ptr<ReadStream> OpenFileStream(const std::string& path) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  LARGE_INTEGER size;
  if (!GetFileSizeEx(h, &size)) {
    CloseHandle(h);
    return nullptr;
  }
  return std::make_unique<FileReadStream>(h, static_cast<uint64_t>(size.QuadPart));
}
