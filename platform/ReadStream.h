#pragma once
// A seekable read stream: what the PNG decoder reads from.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ReadStream {
 public:
  virtual ~ReadStream() = default;
  virtual uint64_t Size() const = 0;
  virtual uint64_t Position() const = 0;
  // Reads exactly `count` bytes; false (position unspecified) when it cannot.
  virtual bool Read(void* buffer, size_t count) = 0;
  virtual bool Skip(uint64_t count) = 0;
  virtual bool Seek(uint64_t position) = 0;
};

// What every stream over a source of known size shares: its size, its position, and the
// bounds of reads, skips and seeks. The source gives the bytes at its position (Fetch,
// only for bytes that are there) and moves (MoveTo, only within the size).
class SourceStream : public ReadStream {
 public:
  uint64_t Size() const final { return Length; }
  uint64_t Position() const final { return Pos; }
  bool Read(void* buffer, size_t count) final;
  bool Skip(uint64_t count) final;
  bool Seek(uint64_t position) final;

 protected:
  explicit SourceStream(uint64_t length) : Length(length) {}
  virtual bool Fetch(void* buffer, size_t count) = 0;
  virtual bool MoveTo(uint64_t position) = 0;

 private:
  uint64_t Length;
  uint64_t Pos = 0;
};

// A stream over bytes someone else holds (a file's bytes in memory); they must outlive it.
class ByteViewStream : public SourceStream {
 public:
  ByteViewStream(const uint8_t* data, size_t size) : SourceStream(size), Data(data) {}

 private:
  bool Fetch(void* buffer, size_t count) final;
  bool MoveTo(uint64_t) final { return true; }

  const uint8_t* Data;
};

// The bytes a MemoryStream holds, made before the view over them.
struct HeldBytes {
  std::vector<uint8_t> Bytes;
};

// A stream over bytes of its own (tests, fuzzing).
class MemoryStream final : private HeldBytes, public ByteViewStream {
 public:
  explicit MemoryStream(std::vector<uint8_t> bytes)
      : HeldBytes{std::move(bytes)}, ByteViewStream(Bytes.data(), Bytes.size()) {}
};

// Opens an existing file for reading, shared with other readers; nullptr when it
// cannot be opened, and for anything but a regular file (never waits on a pipe or a
// device). Every read goes to the system.
std::unique_ptr<ReadStream> OpenFileStream(const std::string& path);

// The bytes that a windowed stream keeps of its file.
constexpr size_t FileWindowBytes = size_t(256) << 10;

// The same file read through a window of `windowBytes` (OpenFileStream's rules): small
// reads are served from the window, which is filled a window at a time; reads of a
// window or more go to the system directly. So a decoder can read a file of any size
// without holding it, a few bytes at a time.
std::unique_ptr<ReadStream> OpenFileWindow(const std::string& path, size_t windowBytes = FileWindowBytes);
