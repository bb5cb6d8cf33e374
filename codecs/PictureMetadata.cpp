/*
 * Rebuilds an ICC profile from JPEG chunks given in any order, or by inflating a PNG chunk's body;
 * the caller gets the whole profile or an empty vector.
 */
#include "codecs/PictureMetadata.h"

#include <algorithm>
#include <cstring>

#include <zlib.h>

std::vector<uint8_t> AssembleIccProfile(const std::vector<IccChunk>& chunks) {
  if (chunks.empty()) return {};
  const int count = chunks.front().Count;
  if (count < 1 || static_cast<size_t>(count) != chunks.size()) return {};
  std::vector<const IccChunk*> ordered(static_cast<size_t>(count), nullptr);
  size_t total = 0;
  for (const IccChunk& chunk : chunks) {
    if (chunk.Count != count || chunk.Sequence < 1 || chunk.Sequence > count) return {};
    const IccChunk*& slot = ordered[static_cast<size_t>(chunk.Sequence - 1)];
    if (slot) return {};
    slot = &chunk;
    total += chunk.Bytes.size();
    if (total > MaxIccProfileBytes) return {};
  }
  std::vector<uint8_t> profile;
  profile.reserve(total);
  // No slot is null here: as many chunks as slots, each in range and none doubled, fill them all.
  for (const IccChunk* chunk : ordered) profile.insert(profile.end(), chunk->Bytes.begin(), chunk->Bytes.end());
  return profile;
}

std::vector<uint8_t> IccProfileOfPngChunk(const uint8_t* data, size_t size) {
  if (size == 0) return {};
  // A name of 1 to 79 bytes, its terminator, the compression method.
  const uint8_t* end = static_cast<const uint8_t*>(std::memchr(data, 0, std::min<size_t>(size, 80)));
  // For a 3-byte name the method is at index 4 and the zlib stream starts at 5, so a size below 5
  // must fail before end[1] is read.
  if (!end || end == data || static_cast<size_t>(end - data) + 2 > size || end[1] != 0) return {};
  const size_t start = static_cast<size_t>(end - data) + 2;
  z_stream zip{};
  if (inflateInit(&zip) != Z_OK) return {};
  zip.next_in = const_cast<Bytef*>(data + start);
  zip.avail_in = static_cast<uInt>(size - start);
  std::vector<uint8_t> profile;
  uint8_t buffer[16384];
  int rc = Z_OK;
  while (rc == Z_OK) {
    zip.next_out = buffer;
    zip.avail_out = sizeof buffer;
    rc = inflate(&zip, Z_NO_FLUSH);
    profile.insert(profile.end(), buffer, buffer + (sizeof buffer - zip.avail_out));
    // Spare output room with no input left means a cut stream; a full buffer may leave output
    // pending, so the loop goes on.
    if (profile.size() > MaxIccProfileBytes || (rc == Z_OK && zip.avail_in == 0 && zip.avail_out != 0)) rc = Z_DATA_ERROR;
  }
  inflateEnd(&zip);
  if (rc != Z_STREAM_END) return {};
  return profile;
}
