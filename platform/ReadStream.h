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

// A stream over bytes held in memory (tests, fuzzing).
class MemoryStream final : public ReadStream {
 public:
  explicit MemoryStream(std::vector<uint8_t> bytes) : Bytes(std::move(bytes)) {}
  uint64_t Size() const override { return Bytes.size(); }
  uint64_t Position() const override { return Pos; }
  bool Read(void* buffer, size_t count) override;
  bool Skip(uint64_t count) override;
  bool Seek(uint64_t position) override;

 private:
  std::vector<uint8_t> Bytes;
  uint64_t Pos = 0;
};

// Opens an existing file for reading, shared with other readers; nullptr when it
// cannot be opened.
std::unique_ptr<ReadStream> OpenFileStream(const std::string& path);
