#include <windows.h>

#include "platform/ReadStream.h"

namespace {

class FileReadStream final : public SourceStream {
 public:
  FileReadStream(HANDLE file, uint64_t size) : SourceStream(size), File(file) {}
  ~FileReadStream() override { CloseHandle(File); }

 private:
  bool Fetch(void* buffer, size_t count) override {
    char* p = static_cast<char*>(buffer);
    while (count > 0) {
      DWORD chunk = count > 0x40000000u ? 0x40000000u : static_cast<DWORD>(count);
      DWORD got = 0;
      if (!ReadFile(File, p, chunk, &got, nullptr) || got == 0) return false;
      p += got;
      count -= got;
    }
    return true;
  }
  bool MoveTo(uint64_t position) override {
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(position);
    return SetFilePointerEx(File, to, nullptr, FILE_BEGIN) != 0;
  }

  HANDLE File;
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
