#include "codecs/PictureHeader.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <zlib.h>

#include "codecs/ByteOrder.h"
#include "codecs/ExifOrientation.h"
#include "codecs/HeifFile.h"
#include "codecs/TiffFile.h"
#include "codecs/WebpFile.h"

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

// Exif blocks beyond this size are passed over.
constexpr uint32_t MaxExifBytes = uint32_t(1) << 20;
// PNG chunks beyond this are not read into memory: more than an Exif block or a profile,
// however poorly compressed, can hold.
constexpr uint64_t MaxKeptChunkBytes = MaxExifBytes + MaxIccProfileBytes;

// The TIFF block of `bytes` bytes at the stream's position, which moves past it: its
// orientation, and the block itself when `kept` is given.
bool ReadExif(ReadStream& stream, uint32_t bytes, int& orientation, std::vector<uint8_t>* kept) {
  if (bytes > MaxExifBytes) return stream.Skip(bytes);
  std::vector<uint8_t> block(bytes);
  if (!stream.Read(block.data(), block.size())) return false;
  orientation = ExifOrientation(block.data(), block.size());
  if (kept) *kept = std::move(block);
  return true;
}

const uint8_t ExifName[6] = {'E', 'x', 'i', 'f', 0, 0};
const char XmpName[] = "http://ns.adobe.com/xap/1.0/";  // with its terminator, 29 bytes
const char IccName[] = "ICC_PROFILE";                   // with its terminator, 12 bytes

// What the application and comment segments of a JPEG give: the Exif orientation (from the
// first Exif segment before the frame), and with `metadata` the blocks it keeps.
struct JpegBlocks {
  JpegBlocks(PictureHeader& header, PictureMetadata* metadata) : Header(header), Metadata(metadata) {}

  PictureHeader& Header;
  PictureMetadata* Metadata;
  bool SawExif = false;
  bool SawXmp = false;
  std::vector<IccChunk> Icc;

  bool Wanted(uint8_t marker, bool beforeFrame) const {
    if (Metadata) return marker == 0xE1 || marker == 0xE2 || marker == 0xFE;
    return marker == 0xE1 && beforeFrame && !SawExif;
  }

  // The segment's `bytes` at the stream's position; false when they cannot be read.
  bool Take(ReadStream& stream, uint8_t marker, uint32_t bytes, bool beforeFrame) {
    std::vector<uint8_t> data(bytes);
    if (!stream.Read(data.data(), data.size())) return false;
    if (marker == 0xFE) {
      Metadata->Comments.push_back(std::move(data));
    } else if (marker == 0xE1 && bytes >= 6 && std::memcmp(data.data(), ExifName, 6) == 0 && !SawExif) {
      SawExif = true;
      std::vector<uint8_t> tiff(data.begin() + 6, data.end());
      if (beforeFrame) Header.Orientation = ExifOrientation(tiff.data(), tiff.size());
      if (Metadata) Metadata->Exif = std::move(tiff);
    } else if (Metadata && marker == 0xE1 && bytes > sizeof XmpName &&
               std::memcmp(data.data(), XmpName, sizeof XmpName) == 0 && !SawXmp) {
      SawXmp = true;
      Metadata->Xmp.assign(data.begin() + sizeof XmpName, data.end());
    } else if (Metadata && marker == 0xE2 && bytes >= sizeof IccName + 2 &&
               std::memcmp(data.data(), IccName, sizeof IccName) == 0) {
      IccChunk chunk;
      chunk.Sequence = data[sizeof IccName];
      chunk.Count = data[sizeof IccName + 1];
      chunk.Bytes.assign(data.begin() + sizeof IccName + 2, data.end());
      Icc.push_back(std::move(chunk));
    }
    return true;
  }

  void Finish() {
    if (!Metadata || Icc.empty()) return;
    Metadata->IccProfile = AssembleIccProfile(Icc);
    Metadata->IccProfileBroken = Metadata->IccProfile.empty();
  }
};

// The start-of-frame markers: C0 to CF but DHT (C4), JPG (C8) and DAC (CC).
bool IsFrameMarker(uint8_t marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

bool IsProgressive(uint8_t marker) { return marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE; }

// The next marker and, for a segment, the bytes of its data; the stream stands at them.
// Bytes between segments that are no marker are passed over, as JPEG decoders tolerate
// them; stuffed zeros, restart markers and TEM carry no length and are passed over too.
bool NextSegment(ReadStream& stream, uint8_t& marker, uint32_t& bytes) {
  for (;;) {
    uint8_t byte = 0;
    do {
      if (!ReadByte(stream, byte)) return false;
    } while (byte != 0xFF);
    marker = 0xFF;
    while (marker == 0xFF)
      if (!ReadByte(stream, marker)) return false;
    if (marker == 0x00 || (marker >= 0xD0 && marker <= 0xD8) || marker == 0x01) continue;
    bytes = 0;
    if (marker == 0xD9) return true;
    uint8_t length[2];
    if (!stream.Read(length, 2)) return false;
    // A length below 2 holds nothing; decoders read on after it, and so does this.
    if (BigEndian16(length) < 2) continue;
    bytes = BigEndian16(length) - 2;
    return true;
  }
}

// The coefficients of the whole picture, as libjpeg stores them: per component, its
// blocks rounded up to whole MCUs, 64 values of 2 bytes each. `frame` holds `bytes` of the
// frame header; 0 when they do not describe every component.
uint64_t CoefficientBytes(const uint8_t* frame, size_t bytes) {
  if (bytes < 6) return 0;
  const uint64_t height = BigEndian16(frame + 1), width = BigEndian16(frame + 3);
  const unsigned count = frame[5];
  if (bytes < 6 + 3 * size_t(count)) return 0;
  auto across = [&](unsigned i) { return std::max(1u, unsigned(frame[7 + 3 * i]) >> 4); };
  auto down = [&](unsigned i) { return std::max(1u, unsigned(frame[7 + 3 * i]) & 15u); };
  unsigned maxAcross = 1, maxDown = 1;
  for (unsigned i = 0; i < count; ++i) {
    maxAcross = std::max(maxAcross, across(i));
    maxDown = std::max(maxDown, down(i));
  }
  uint64_t total = 0;
  for (unsigned i = 0; i < count; ++i) {
    const uint64_t h = across(i), v = down(i);
    const uint64_t blocksAcross = (width * h + 8 * maxAcross - 1) / (8 * maxAcross);
    const uint64_t blocksDown = (height * v + 8 * maxDown - 1) / (8 * maxDown);
    total += (blocksAcross + h - 1) / h * h * ((blocksDown + v - 1) / v * v) * 128;
  }
  return total;
}

// After the start of image: segments up to the first frame header, for the size, then
// on to the first scan, for how libjpeg will hold the picture and for the metadata.
bool ReadJpegFrame(ReadStream& stream, PictureHeader& header, PictureMetadata* metadata) {
  JpegBlocks blocks(header, metadata);
  uint8_t marker = 0;
  uint32_t bytes = 0;
  for (;;) {
    if (!NextSegment(stream, marker, bytes)) return false;
    // End of image or start of scan before any frame: no size to be had.
    if (marker == 0xD9 || marker == 0xDA) return false;
    if (IsFrameMarker(marker)) break;
    if (blocks.Wanted(marker, true)) {
      if (!blocks.Take(stream, marker, bytes, true)) return false;
      continue;
    }
    if (!stream.Skip(bytes)) return false;
  }
  // At most 255 components of 3 bytes each after the 6 of the frame's own.
  uint8_t frame[6 + 3 * 255];
  const size_t held = std::min<size_t>(bytes, sizeof frame);
  if (held < 5 || !stream.Read(frame, held)) return false;
  header.Height = BigEndian16(frame + 1);
  header.Width = BigEndian16(frame + 3);
  header.JpegCoefficientBytes = CoefficientBytes(frame, held);
  if (held >= 6) header.JpegComponents = frame[5];
  for (size_t i = 0; i < 4 && 8 + 3 * i <= held && i < frame[5]; ++i) header.JpegSampling[i] = frame[7 + 3 * i];
  const bool onePassPossible = !IsProgressive(marker) && held >= 6;
  if ((!onePassPossible && !metadata) || !stream.Skip(bytes - held)) {
    blocks.Finish();
    return true;
  }
  // A first scan with every component is decoded as it is read.
  while (NextSegment(stream, marker, bytes) && marker != 0xD9) {
    if (marker == 0xDA) {
      uint8_t components = 0;
      if (onePassPossible && bytes >= 1 && ReadByte(stream, components) && components == frame[5])
        header.JpegCoefficientBytes = 0;
      break;
    }
    if (blocks.Wanted(marker, false) ? !blocks.Take(stream, marker, bytes, false) : !stream.Skip(bytes)) break;
  }
  blocks.Finish();
  return true;
}

// After the PNG's header chunk: the chunks before the image data, for an eXIf one and,
// with `metadata`, an iCCP one. The size is known already; a damaged chunk only ends the
// search. The blocks kept must pass their CRC.
void ReadPngChunks(ReadStream& stream, PictureHeader& header, PictureMetadata* metadata) {
  if (!stream.Skip(13 + 4)) return;  // IHDR's data and CRC
  bool sawExif = false, sawProfile = false;
  for (;;) {
    uint8_t chunk[8];
    if (!stream.Read(chunk, sizeof chunk)) return;
    const uint32_t length = BigEndian32(chunk);
    if (std::memcmp(chunk + 4, "IDAT", 4) == 0 || std::memcmp(chunk + 4, "IEND", 4) == 0) return;
    const bool exif = std::memcmp(chunk + 4, "eXIf", 4) == 0 && !sawExif;
    const bool profile = metadata && std::memcmp(chunk + 4, "iCCP", 4) == 0 && !sawProfile;
    if (exif && !metadata) {
      ReadExif(stream, length, header.Orientation, nullptr);
      return;
    }
    if (profile && length > MaxKeptChunkBytes) {
      sawProfile = true;
      metadata->IccProfileBroken = true;
    }
    if ((exif || profile) && length <= MaxKeptChunkBytes) {
      std::vector<uint8_t> data(length);
      uint8_t crc[4];
      if (!stream.Read(data.data(), data.size()) || !stream.Read(crc, 4)) return;
      uLong sum = crc32(0, chunk + 4, 4);
      sum = crc32(sum, data.data(), static_cast<uInt>(data.size()));
      const bool whole = sum == BigEndian32(crc);
      if (exif) {
        sawExif = true;
        // A block beyond the limit is passed over, as it is when no metadata is read.
        if (length <= MaxExifBytes) {
          header.Orientation = ExifOrientation(data.data(), data.size());
          if (whole) metadata->Exif = std::move(data);
        }
      } else {
        sawProfile = true;
        if (whole) metadata->IccProfile = IccProfileOfPngChunk(data.data(), data.size());
        metadata->IccProfileBroken = metadata->IccProfile.empty();
      }
      continue;
    }
    if (!stream.Skip(uint64_t(length) + 4)) return;
  }
}

}  // namespace

PictureFormat FormatOf(const uint8_t* bytes, size_t size) {
  static const uint8_t PngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (size >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) return PictureFormat::Jpeg;
  if (size >= 8 && std::memcmp(bytes, PngSignature, 8) == 0) return PictureFormat::Png;
  if (size >= 6 && (std::memcmp(bytes, "GIF87a", 6) == 0 || std::memcmp(bytes, "GIF89a", 6) == 0))
    return PictureFormat::Gif;
  if (size >= 2 && bytes[0] == 'B' && bytes[1] == 'M') return PictureFormat::Bmp;
  if (size >= 12 && std::memcmp(bytes, "RIFF", 4) == 0 && std::memcmp(bytes + 8, "WEBP", 4) == 0)
    return PictureFormat::Webp;
  if (size >= 4 && (std::memcmp(bytes, "II*\0", 4) == 0 || std::memcmp(bytes, "MM\0*", 4) == 0 ||
                    std::memcmp(bytes, "II+\0", 4) == 0 || std::memcmp(bytes, "MM\0+", 4) == 0))
    return PictureFormat::Tiff;
  if (HasHeifBrand(bytes, size)) return PictureFormat::Heif;
  return PictureFormat::Unknown;
}

PictureColours ColoursOf(const PictureHeader& header) {
  if (header.Format == PictureFormat::Jpeg)
    return header.JpegComponents == 1 ? PictureColours::Grey
           : header.JpegComponents == 4 ? PictureColours::Cmyk
                                        : PictureColours::Rgb;
  if (header.Format == PictureFormat::Png && (header.PngColourType == 0 || header.PngColourType == 4))
    return PictureColours::Grey;
  if (header.Format == PictureFormat::Tiff && (header.TiffPhotometric == 0 || header.TiffPhotometric == 1))
    return PictureColours::Grey;
  if (header.Format == PictureFormat::Tiff && header.TiffPhotometric == 5) return PictureColours::Cmyk;
  return PictureColours::Rgb;
}

bool ReadPictureHeader(ReadStream& stream, PictureHeader& header, PictureMetadata* metadata) {
  header = PictureHeader{};
  if (metadata) *metadata = PictureMetadata{};
  KeepPosition keep(stream);
  const uint64_t begin = stream.Position();
  uint8_t start[HeifBrandBytes] = {};
  const uint64_t left = stream.Size() - begin;
  const size_t got = left < sizeof start ? static_cast<size_t>(left) : sizeof start;
  if (!stream.Read(start, got)) return false;

  PictureHeader read;
  read.Format = FormatOf(start, got);
  if (read.Format == PictureFormat::Jpeg) {
    if (!stream.Seek(begin + 2) || !ReadJpegFrame(stream, read, metadata)) return false;
  } else if (read.Format == PictureFormat::Png && got >= 26 && std::memcmp(start + 12, "IHDR", 4) == 0) {
    read.Width = BigEndian32(start + 16);
    read.Height = BigEndian32(start + 20);
    read.PngBitDepth = start[24];
    read.PngColourType = start[25];
    read.PngInterlaced = got >= 29 && start[28] == 1;
    if (stream.Seek(begin + 16)) ReadPngChunks(stream, read, metadata);
  } else if (read.Format == PictureFormat::Gif && got >= 10) {
    read.Width = LittleEndian16(start + 6);
    read.Height = LittleEndian16(start + 8);
  } else if (read.Format == PictureFormat::Bmp && got >= 22) {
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
  } else if (read.Format == PictureFormat::Webp) {
    if (!stream.Seek(begin) || !ReadWebpHeader(stream, read, metadata)) return false;
  } else if (read.Format == PictureFormat::Tiff) {
    TiffLayout layout;
    if (!stream.Seek(begin) || !ReadTiffLayout(stream, layout, metadata)) return false;
    read.Width = layout.Width;
    read.Height = layout.Height;
    read.Orientation = layout.Orientation;
    read.TiffPhotometric = layout.Photometric;
    read.TiffDecodeBytes = TiffRowDecodeBytes(layout);
    read.Pages = layout.Pages;
  } else if (read.Format == PictureFormat::Heif) {
    if (!stream.Seek(begin) || !ReadHeifHeader(stream, read, metadata)) return false;
  } else {
    return false;
  }
  if (read.Width <= 0 || read.Height <= 0) return false;
  header = read;
  return true;
}
