#include "platform/ReadStream.h"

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
