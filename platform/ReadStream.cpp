#include "platform/ReadStream.h"

#include <cstring>

bool MemoryStream::Read(void* buffer, size_t count) {
  if (Pos > Bytes.size() || count > Bytes.size() - Pos) return false;
  if (count) std::memcpy(buffer, Bytes.data() + Pos, count);
  Pos += count;
  return true;
}

bool MemoryStream::Skip(uint64_t count) {
  if (Pos > Bytes.size() || count > Bytes.size() - Pos) return false;
  Pos += count;
  return true;
}

bool MemoryStream::Seek(uint64_t position) {
  if (position > Bytes.size()) return false;
  Pos = position;
  return true;
}
