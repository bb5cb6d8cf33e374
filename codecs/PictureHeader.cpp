#include "codecs/PictureHeader.h"

#include <cstring>
#include <vector>

#include "codecs/ByteOrder.h"
#include "codecs/ExifOrientation.h"

namespace {

// Puts the stream back where it was when this goes.
class KeepPosition {
 public:
  explicit KeepPosition(ReadStream& stream) : Stream(stream), Position(stream.Position()) {}
  ~KeepPosition() { Stream.Seek(Position); }
  KeepPosition(const KeepPosition&) = delete;
  KeepPosition& operator=(const KeepPosition&) = delete;

 private:
  ReadStream& Stream;
  uint64_t Position;
};

bool ReadByte(ReadStream& stream, uint8_t& byte) { return stream.Read(&byte, 1); }

// The orientation of the TIFF block of `bytes` bytes at the stream's position, which
// moves past it. Blocks beyond this size are passed over.
constexpr uint32_t MaxExifBytes = uint32_t(1) << 20;

bool ReadExif(ReadStream& stream, uint32_t bytes, int& orientation) {
  if (bytes > MaxExifBytes) return stream.Skip(bytes);
  std::vector<uint8_t> block(bytes);
  if (!stream.Read(block.data(), block.size())) return false;
  orientation = ExifOrientation(block.data(), block.size());
  return true;
}

// The start-of-frame markers: C0 to CF but DHT (C4), JPG (C8) and DAC (CC).
bool IsFrameMarker(uint8_t marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// After the start of image: segments up to the first frame header. Bytes between
// segments that are no marker are passed over, as JPEG decoders tolerate them.
bool ReadJpegFrame(ReadStream& stream, PictureHeader& header) {
  bool sawExif = false;
  for (;;) {
    uint8_t byte = 0;
    do {
      if (!ReadByte(stream, byte)) return false;
    } while (byte != 0xFF);
    uint8_t marker = 0xFF;
    while (marker == 0xFF)
      if (!ReadByte(stream, marker)) return false;
    // Stuffed zero, restart markers and TEM carry no length.
    if (marker == 0x00 || (marker >= 0xD0 && marker <= 0xD8) || marker == 0x01) continue;
    // End of image or start of scan before any frame: no size to be had.
    if (marker == 0xD9 || marker == 0xDA) return false;
    uint8_t length[2];
    if (!stream.Read(length, 2)) return false;
    // A length below 2 holds nothing; decoders read on after it, and so does this.
    if (BigEndian16(length) < 2) continue;
    const uint32_t bytes = BigEndian16(length) - 2;
    if (IsFrameMarker(marker)) {
      uint8_t frame[5];
      if (bytes < sizeof frame || !stream.Read(frame, sizeof frame)) return false;
      header.Height = BigEndian16(frame + 1);
      header.Width = BigEndian16(frame + 3);
      return true;
    }
    // The first APP1 segment that starts "Exif\0\0" holds the orientation.
    if (marker == 0xE1 && !sawExif && bytes >= 6) {
      uint8_t name[6];
      if (!stream.Read(name, sizeof name)) return false;
      if (std::memcmp(name, "Exif\0\0", 6) == 0) {
        sawExif = true;
        if (!ReadExif(stream, bytes - 6, header.Orientation)) return false;
      } else if (!stream.Skip(bytes - 6)) {
        return false;
      }
      continue;
    }
    if (!stream.Skip(bytes)) return false;
  }
}

// After the PNG's header chunk: the chunks before the image data, for an eXIf one. The
// size is known already; a damaged chunk only ends the search.
void ReadPngOrientation(ReadStream& stream, PictureHeader& header) {
  if (!stream.Skip(13 + 4)) return;  // IHDR's data and CRC
  for (;;) {
    uint8_t chunk[8];
    if (!stream.Read(chunk, sizeof chunk)) return;
    const uint32_t length = BigEndian32(chunk);
    if (std::memcmp(chunk + 4, "IDAT", 4) == 0 || std::memcmp(chunk + 4, "IEND", 4) == 0) return;
    if (std::memcmp(chunk + 4, "eXIf", 4) == 0) {
      ReadExif(stream, length, header.Orientation);
      return;
    }
    if (!stream.Skip(uint64_t(length) + 4)) return;
  }
}

}  // namespace

bool ReadPictureHeader(ReadStream& stream, PictureHeader& header) {
  header = PictureHeader{};
  KeepPosition keep(stream);
  const uint64_t begin = stream.Position();
  uint8_t start[26] = {};
  const uint64_t left = stream.Size() - begin;
  const size_t got = left < sizeof start ? static_cast<size_t>(left) : sizeof start;
  if (!stream.Read(start, got)) return false;

  PictureHeader read;
  static const uint8_t PngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (got >= 3 && start[0] == 0xFF && start[1] == 0xD8 && start[2] == 0xFF) {
    read.Format = PictureFormat::Jpeg;
    if (!stream.Seek(begin + 2) || !ReadJpegFrame(stream, read)) return false;
  } else if (got >= 24 && std::memcmp(start, PngSignature, 8) == 0 &&
             std::memcmp(start + 12, "IHDR", 4) == 0) {
    read.Format = PictureFormat::Png;
    read.Width = BigEndian32(start + 16);
    read.Height = BigEndian32(start + 20);
    if (stream.Seek(begin + 16)) ReadPngOrientation(stream, read);
  } else if (got >= 10 && (std::memcmp(start, "GIF87a", 6) == 0 || std::memcmp(start, "GIF89a", 6) == 0)) {
    read.Format = PictureFormat::Gif;
    read.Width = LittleEndian16(start + 6);
    read.Height = LittleEndian16(start + 8);
  } else if (got >= 22 && start[0] == 'B' && start[1] == 'M') {
    read.Format = PictureFormat::Bmp;
    // The old OS/2 header has 16-bit sides; the others 32-bit ones, a negative height
    // for rows stored top-down.
    if (LittleEndian32(start + 14) == 12) {
      read.Width = LittleEndian16(start + 18);
      read.Height = LittleEndian16(start + 20);
    } else if (got >= 26) {
      read.Width = static_cast<int32_t>(LittleEndian32(start + 18));
      const int64_t height = static_cast<int32_t>(LittleEndian32(start + 22));
      read.Height = height < 0 ? -height : height;
    }
  } else {
    return false;
  }
  if (read.Width <= 0 || read.Height <= 0) return false;
  header = read;
  return true;
}
