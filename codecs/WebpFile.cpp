#include "codecs/WebpFile.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "codecs/ByteOrder.h"
#include "codecs/ExifOrientation.h"

namespace {

// Exif and XMP blocks beyond this size are passed over, as a PNG's Exif block is.
constexpr uint32_t MaxKeptBlockBytes = uint32_t(1) << 20;

constexpr uint8_t VP8XAnimation = 0x02;
constexpr uint8_t VP8XAlpha = 0x10;

bool Is(const uint8_t* tag, const char (&name)[5]) { return std::memcmp(tag, name, 4) == 0; }

uint32_t LittleEndian24(const uint8_t* p) { return LittleEndian16(p) | uint32_t(p[2]) << 16; }

// The size of a VP8 key frame: its frame tag, start code and 14-bit sides.
bool ReadVp8Size(const uint8_t* p, uint32_t bytes, PictureHeader& header) {
  if (bytes < 10 || (p[0] & 1) != 0 || p[3] != 0x9D || p[4] != 0x01 || p[5] != 0x2A) return false;
  header.Width = LittleEndian16(p + 6) & 0x3FFF;
  header.Height = LittleEndian16(p + 8) & 0x3FFF;
  return true;
}

// The size and alpha hint of a VP8L stream: its signature byte, then 14 bits of width - 1,
// 14 of height - 1, the alpha bit and a version of 0.
bool ReadVp8lSize(const uint8_t* p, uint32_t bytes, PictureHeader& header) {
  if (bytes < 5 || p[0] != 0x2F) return false;
  const uint32_t bits = LittleEndian32(p + 1);
  if (bits >> 29 != 0) return false;
  header.Width = (bits & 0x3FFF) + 1;
  header.Height = (bits >> 14 & 0x3FFF) + 1;
  header.WebpAlpha = (bits >> 28 & 1) != 0;
  return true;
}

// The chunks after an extended file's VP8X chunk, from `position` up to `end`.
void ReadExtendedChunks(ReadStream& stream, uint64_t position, uint64_t end, PictureHeader& header,
                        PictureMetadata* metadata) {
  bool sawImage = false, sawExif = false, sawXmp = false, sawProfile = false;
  // A chunk of odd size is followed by a pad byte, which may be the form's last.
  while (position < end && end - position >= 8 && stream.Seek(position)) {
    uint8_t chunk[8];
    if (!stream.Read(chunk, sizeof chunk)) return;
    const uint32_t bytes = LittleEndian32(chunk + 4);
    if (bytes > end - position - 8) return;
    position += 8 + uint64_t(bytes) + (bytes & 1);
    const uint8_t* tag = chunk;
    if (!sawImage && (Is(tag, "VP8 ") || Is(tag, "VP8L"))) {
      sawImage = true;
      header.WebpLossless = Is(tag, "VP8L");
    } else if (Is(tag, "ALPH")) {
      header.WebpAlpha = true;
    } else if (Is(tag, "EXIF") && !sawExif) {
      sawExif = true;
      if (bytes > MaxKeptBlockBytes) continue;
      std::vector<uint8_t> block(bytes);
      if (!stream.Read(block.data(), block.size())) return;
      static const uint8_t ExifName[6] = {'E', 'x', 'i', 'f', 0, 0};
      if (block.size() >= 6 && std::memcmp(block.data(), ExifName, 6) == 0) block.erase(block.begin(), block.begin() + 6);
      header.Orientation = ExifOrientation(block.data(), block.size());
      if (!metadata && sawImage) return;
      if (metadata) metadata->Exif = std::move(block);
    } else if (metadata && Is(tag, "XMP ") && !sawXmp) {
      sawXmp = true;
      if (bytes > MaxKeptBlockBytes) continue;
      metadata->Xmp.resize(bytes);
      if (!stream.Read(metadata->Xmp.data(), bytes)) {
        metadata->Xmp.clear();
        return;
      }
    } else if (metadata && Is(tag, "ICCP") && !sawProfile) {
      sawProfile = true;
      if (bytes <= MaxIccProfileBytes) {
        metadata->IccProfile.resize(bytes);
        if (!stream.Read(metadata->IccProfile.data(), bytes)) metadata->IccProfile.clear();
      }
      metadata->IccProfileBroken = metadata->IccProfile.empty();
    }
  }
}

}  // namespace

bool ReadWebpHeader(ReadStream& stream, PictureHeader& header, PictureMetadata* metadata) {
  const uint64_t begin = stream.Position();
  // The form's header, the first chunk's header and the first bytes of its data.
  uint8_t start[12 + 8 + 10];
  const uint64_t fileEnd = stream.Size();
  if (fileEnd < begin || fileEnd - begin < 12 + 8 + 5 || !stream.Read(start, 12 + 8)) return false;
  if (!Is(start, "RIFF") || !Is(start + 8, "WEBP")) return false;
  const uint64_t end = std::min<uint64_t>(begin + 8 + LittleEndian32(start + 4), fileEnd);
  if (end < begin + 12 + 8) return false;
  const uint8_t* tag = start + 12;
  const uint32_t bytes = LittleEndian32(start + 16);
  const uint32_t held = static_cast<uint32_t>(std::min<uint64_t>({bytes, 10, end - begin - 20}));
  uint8_t* data = start + 20;
  if (!stream.Read(data, held)) return false;
  if (Is(tag, "VP8 ")) return ReadVp8Size(data, held, header);
  if (Is(tag, "VP8L")) {
    header.WebpLossless = true;
    return ReadVp8lSize(data, held, header);
  }
  if (!Is(tag, "VP8X") || bytes != 10 || held != 10) return false;
  header.Width = LittleEndian24(data + 4) + 1;
  header.Height = LittleEndian24(data + 7) + 1;
  header.WebpAnimated = (data[0] & VP8XAnimation) != 0;
  header.WebpAlpha = (data[0] & VP8XAlpha) != 0;
  ReadExtendedChunks(stream, begin + 12 + 8 + 10, end, header, metadata);
  return true;
}
