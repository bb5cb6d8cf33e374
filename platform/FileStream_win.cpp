/*
 * Opens a disk file, takes its size once and moves the handle into a stream that reads and seeks
 * with it.
 */
#include <windows.h>

#include <utility>

#include "platform/Gdi_win.h"
#include "platform/ReadStream.h"

namespace {

class FileReadStream final : public SourceStream {
 public:
  FileReadStream(platform::KernelHandle file, uint64_t size) : SourceStream(size), File(std::move(file)) {}

 private:
  bool Fetch(void* buffer, size_t count) override {
    char* p = static_cast<char*>(buffer);
    while (count > 0) {
      // ReadFile counts in 32 bits, so large requests go in pieces: 2.5 GiB is asked for as 1, 1
      // and 0.5.
      DWORD chunk = count > 0x40000000u ? 0x40000000u : static_cast<DWORD>(count);
      DWORD got = 0;
      // Zero bytes means the end of the file; without this test the loop would never finish.
      if (!ReadFile(File.Get(), p, chunk, &got, nullptr) || got == 0) return false;
      p += got;
      count -= got;
    }
    return true;
  }
  bool MoveTo(uint64_t position) override {
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(position);
    return SetFilePointerEx(File.Get(), to, nullptr, FILE_BEGIN) != 0;
  }

  platform::KernelHandle File;
};

}  // namespace

// Existing files only, shared with other readers; a pipe or a device is no file to read.
std::unique_ptr<ReadStream> OpenFileStream(const std::string& path) {
  // Without write sharing, no other program can write the file while it is open, so the size stays
  // true.
  platform::KernelHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  LARGE_INTEGER size;
  if (!file || GetFileType(file.Get()) != FILE_TYPE_DISK || !GetFileSizeEx(file.Get(), &size)) return nullptr;
  return std::make_unique<FileReadStream>(std::move(file), static_cast<uint64_t>(size.QuadPart));
}
