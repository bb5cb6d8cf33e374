#include "platform/ReadStream.h"

#include <algorithm>
#include <cstring>

bool SourceStream::Read(void* buffer, size_t count) {
  if (count > Length - Pos || !Fetch(buffer, count)) return false;
  Pos += count;
  return true;
}

bool SourceStream::Skip(uint64_t count) { return count <= Length - Pos && Seek(Pos + count); }

bool SourceStream::Seek(uint64_t position) {
  if (position > Length || !MoveTo(position)) return false;
  Pos = position;
  return true;
}

bool ByteViewStream::Fetch(void* buffer, size_t count) {
  if (count) std::memcpy(buffer, Data + Position(), count);
  return true;
}

namespace {

class WindowedStream final : public SourceStream {
 public:
  WindowedStream(std::unique_ptr<ReadStream> file, size_t windowBytes)
      : SourceStream(file->Size()), File(std::move(file)), Window(windowBytes) {}

 private:
  bool Fetch(void* buffer, size_t count) override {
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint64_t at = Position();
    while (count > 0) {
      if (at >= WindowStart && at < WindowStart + WindowLength) {
        const size_t offset = static_cast<size_t>(at - WindowStart);
        const size_t n = std::min(count, WindowLength - offset);
        std::memcpy(out, Window.data() + offset, n);
        out += n, at += n, count -= n;
        continue;
      }
      if (count >= Window.size()) return File->Seek(at) && File->Read(out, count);
      const size_t fill = static_cast<size_t>(std::min<uint64_t>(Window.size(), Size() - at));
      WindowLength = 0;
      if (!File->Seek(at) || !File->Read(Window.data(), fill)) return false;
      WindowStart = at;
      WindowLength = fill;
    }
    return true;
  }
  // Reads find their place themselves.
  bool MoveTo(uint64_t) override { return true; }

  std::unique_ptr<ReadStream> File;
  std::vector<uint8_t> Window;
  uint64_t WindowStart = 0;
  size_t WindowLength = 0;
};

}  // namespace

std::unique_ptr<ReadStream> OpenFileWindow(const std::string& path, size_t windowBytes) {
  std::unique_ptr<ReadStream> file = OpenFileStream(path);
  if (!file || windowBytes == 0) return nullptr;
  return std::make_unique<WindowedStream>(std::move(file), windowBytes);
}
