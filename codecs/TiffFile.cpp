#include "codecs/TiffFile.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include "platform/RasterLayout.h"

namespace {

// Pages beyond this are not counted: the chain is only walked to tell that there are more.
constexpr int64_t MaxCountedPages = 65536;
// A directory of more entries is none: a classic TIFF's cannot hold more, and a BigTIFF's
// would make its entries' memory the file's.
constexpr uint64_t MaxEntries = 65535;
// XMP packets beyond this are left out, as an Exif block beyond it is in a JPEG.
constexpr uint64_t MaxXmpBytes = uint64_t(1) << 20;

// Adds and multiplies without wrapping: a result beyond 64 bits is the largest number.
uint64_t Plus(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }
uint64_t Times(uint64_t a, uint64_t b) { return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b; }

// The bytes of one value of each field type; 0 for types TIFF does not define.
uint64_t TypeBytes(uint32_t type) {
  switch (type) {
    case 1: case 2: case 6: case 7: return 1;    // BYTE ASCII SBYTE UNDEFINED
    case 3: case 8: return 2;                    // SHORT SSHORT
    case 4: case 9: case 11: case 13: return 4;  // LONG SLONG FLOAT IFD
    case 5: case 10: case 12: case 16: case 17: case 18: return 8;  // rationals DOUBLE LONG8 SLONG8 IFD8
    default: return 0;
  }
}

class TiffReader {
 public:
  TiffReader(ReadStream& stream, uint64_t begin) : Stream(stream), Begin(begin), Size(stream.Size() - begin) {}

  // The header: byte order, classic or BigTIFF, the first directory's offset.
  bool ReadHeader(uint64_t& first) {
    uint8_t h[16];
    if (Size < 8 || !At(0, h, 8)) return false;
    if (h[0] != h[1] || (h[0] != 'I' && h[0] != 'M')) return false;
    Big = h[0] == 'M';
    const uint32_t version = U16(h + 2);
    if (version == 42) {
      first = U32(h + 4);
      return true;
    }
    // BigTIFF: offsets of 8 bytes (the fixed 8 and a zero), then the first offset.
    if (version != 43 || Size < 16 || !At(0, h, 16) || U16(h + 4) != 8 || U16(h + 6) != 0) return false;
    Wide = true;
    first = U64(h + 8);
    return true;
  }

  struct Entry {
    uint32_t Tag = 0, Type = 0;
    uint64_t Count = 0;
    uint8_t Value[8] = {};  // the value or offset field as stored
  };

  // The entries of the directory at `offset` and the offset of the next one; false when
  // its count or entries lie outside the file.
  bool ReadDirectory(uint64_t offset, std::vector<Entry>& entries, uint64_t& next) {
    const uint64_t countBytes = Wide ? 8 : 2, entryBytes = Wide ? 20 : 12, nextBytes = Wide ? 8 : 4;
    uint8_t c[8];
    if (!At(offset, c, countBytes)) return false;
    const uint64_t count = Wide ? U64(c) : U16(c);
    const uint64_t end = Plus(Plus(offset, countBytes), Times(count, entryBytes));
    if (count > MaxEntries || end > Size || Plus(end, nextBytes) > Size) return false;
    std::vector<uint8_t> raw(static_cast<size_t>(count * entryBytes + nextBytes));
    if (!At(offset + countBytes, raw.data(), raw.size())) return false;
    entries.assign(static_cast<size_t>(count), Entry{});
    for (uint64_t i = 0; i < count; ++i) {
      const uint8_t* e = raw.data() + i * entryBytes;
      Entry& entry = entries[static_cast<size_t>(i)];
      entry.Tag = U16(e);
      entry.Type = U16(e + 2);
      entry.Count = Wide ? U64(e + 4) : U32(e + 4);
      std::memcpy(entry.Value, e + (Wide ? 12 : 8), Wide ? 8 : 4);
    }
    const uint8_t* n = raw.data() + count * entryBytes;
    next = Wide ? U64(n) : U32(n);
    return true;
  }

  // The offset of the next directory after the one at `offset`, without its entries.
  bool NextDirectory(uint64_t offset, uint64_t& next) {
    const uint64_t countBytes = Wide ? 8 : 2, entryBytes = Wide ? 20 : 12;
    uint8_t c[8];
    if (!At(offset, c, countBytes)) return false;
    const uint64_t count = Wide ? U64(c) : U16(c);
    uint8_t n[8];
    if (!At(Plus(Plus(offset, countBytes), Times(count, entryBytes)), n, Wide ? 8 : 4)) return false;
    next = Wide ? U64(n) : U32(n);
    return next != 0;
  }

  // The entry's data: where it lies and how many bytes it has; false when it does not lie
  // within the file or the type is unknown.
  bool Data(const Entry& entry, uint64_t& offset, uint64_t& bytes) const {
    const uint64_t size = TypeBytes(entry.Type);
    if (size == 0) return false;
    bytes = Times(entry.Count, size);
    if (bytes <= (Wide ? 8u : 4u)) {
      offset = UINT64_MAX;  // held in the entry itself
      return true;
    }
    offset = Wide ? U64(entry.Value) : U32(entry.Value);
    return offset <= Size && bytes <= Size - offset;
  }

  // Value `index` of an entry of unsigned integer type (BYTE, SHORT, LONG, LONG8).
  bool Number(const Entry& entry, uint64_t index, uint64_t& value) {
    const uint64_t size = TypeBytes(entry.Type);
    if ((entry.Type != 1 && entry.Type != 3 && entry.Type != 4 && entry.Type != 16) || index >= entry.Count) return false;
    uint64_t offset = 0, bytes = 0;
    if (!Data(entry, offset, bytes)) return false;
    uint8_t v[8];
    if (offset == UINT64_MAX)
      std::memcpy(v, entry.Value + index * size, static_cast<size_t>(size));
    else if (!At(offset + index * size, v, static_cast<size_t>(size)))
      return false;
    value = size == 1 ? v[0] : size == 2 ? U16(v) : size == 4 ? U32(v) : U64(v);
    return true;
  }

  // The entry's bytes as stored, for BYTE and UNDEFINED data.
  bool Bytes(const Entry& entry, std::vector<uint8_t>& bytes) {
    uint64_t offset = 0, count = 0;
    if ((entry.Type != 1 && entry.Type != 7) || !Data(entry, offset, count)) return false;
    bytes.resize(static_cast<size_t>(count));
    if (bytes.empty()) return true;
    if (offset == UINT64_MAX) {
      std::memcpy(bytes.data(), entry.Value, bytes.size());
      return true;
    }
    return At(offset, bytes.data(), bytes.size());
  }

 private:
  bool At(uint64_t offset, void* buffer, uint64_t count) {
    return offset <= Size && count <= Size - offset && Stream.Seek(Begin + offset) &&
           Stream.Read(buffer, static_cast<size_t>(count));
  }
  uint32_t U16(const uint8_t* p) const { return Big ? uint32_t(p[0]) << 8 | p[1] : uint32_t(p[1]) << 8 | p[0]; }
  uint32_t U32(const uint8_t* p) const {
    return Big ? U16(p) << 16 | U16(p + 2) : U16(p + 2) << 16 | U16(p);
  }
  uint64_t U64(const uint8_t* p) const {
    return Big ? uint64_t(U32(p)) << 32 | U32(p + 4) : uint64_t(U32(p + 4)) << 32 | U32(p);
  }

  ReadStream& Stream;
  uint64_t Begin, Size;
  bool Big = false, Wide = false;
};

}  // namespace

bool ReadTiffLayout(ReadStream& stream, TiffLayout& layout, PictureMetadata* metadata) {
  TiffReader reader(stream, stream.Position());
  uint64_t first = 0, next = 0;
  std::vector<TiffReader::Entry> entries;
  if (!reader.ReadHeader(first) || !reader.ReadDirectory(first, entries, next)) return false;
  TiffLayout read;
  bool sawWidth = false, sawHeight = false;
  // A tag given twice counts once, the first time.
  std::set<uint32_t> seenTags;
  for (const TiffReader::Entry& entry : entries) {
    uint64_t value = 0;
    if (!seenTags.insert(entry.Tag).second) continue;
    if (entry.Tag == 700 || entry.Tag == 34675) {
      if (!metadata) continue;
      uint64_t offset = 0, bytes = 0;
      const bool placed = reader.Data(entry, offset, bytes);
      if (entry.Tag == 34675) {
        // A tag of no bytes holds no profile: a broken one, as an empty PNG chunk is.
        metadata->IccProfileBroken = !placed || bytes == 0 || bytes > MaxIccProfileBytes ||
                                     !reader.Bytes(entry, metadata->IccProfile);
        if (metadata->IccProfileBroken) metadata->IccProfile.clear();
      } else if (entry.Tag == 700 && placed && bytes <= MaxXmpBytes && !reader.Bytes(entry, metadata->Xmp)) {
        metadata->Xmp.clear();
      }
      continue;
    }
    if (entry.Tag == 273 || entry.Tag == 324) {
      read.Blocks = std::max(read.Blocks, entry.Count);
      continue;
    }
    if (!reader.Number(entry, 0, value)) continue;
    switch (entry.Tag) {
      case 256: read.Width = static_cast<int64_t>(std::min<uint64_t>(value, INT64_MAX)), sawWidth = true; break;
      case 257: read.Height = static_cast<int64_t>(std::min<uint64_t>(value, INT64_MAX)), sawHeight = true; break;
      case 258: read.BitsPerSample = static_cast<int>(std::min<uint64_t>(value, 65535)); break;
      case 259: read.Compression = static_cast<int>(std::min<uint64_t>(value, 65535)); break;
      case 262: read.Photometric = static_cast<int>(std::min<uint64_t>(value, 65535)); break;
      case 274: read.Orientation = value >= 1 && value <= 8 ? static_cast<int>(value) : 1; break;
      case 277: read.SamplesPerPixel = static_cast<int>(std::min<uint64_t>(value, 65535)); break;
      case 278: read.RowsPerStrip = value; break;
      case 284: read.Planar = static_cast<int>(std::min<uint64_t>(value, 65535)); break;
      case 322: read.TileWidth = value, read.Tiled = true; break;
      case 323: read.TileLength = value, read.Tiled = true; break;
      default: break;
    }
  }
  if (!sawWidth || !sawHeight || read.Width <= 0 || read.Height <= 0) return false;
  // The chain of pages, each directory visited once: a loop ends the count.
  std::set<uint64_t> seen{first};
  uint64_t at = next;
  while (at != 0 && read.Pages < MaxCountedPages && seen.insert(at).second) {
    ++read.Pages;
    if (!reader.NextDirectory(at, at)) break;
  }
  layout = read;
  return true;
}

bool TiffConvertsToRgba(int photometric, int compression) { return (photometric == 6 && compression != 7) || compression == 6; }

uint64_t TiffDecodeBytes(const TiffLayout& layout) {
  const uint64_t width = static_cast<uint64_t>(layout.Width), height = static_cast<uint64_t>(layout.Height);
  const uint64_t samples = static_cast<uint64_t>(std::max(layout.SamplesPerPixel, 1));
  const uint64_t bits = static_cast<uint64_t>(std::max(layout.BitsPerSample, 1));
  // libtiff's tables: an offset and a byte count of 8 bytes each for every block, as many
  // as the size calls for even where the directory lists fewer.
  const uint64_t rowsPerBlock = std::max<uint64_t>(layout.Tiled ? layout.TileLength : layout.RowsPerStrip, 1);
  const uint64_t blockWidth = std::max<uint64_t>(layout.Tiled ? layout.TileWidth : width, 1);
  const uint64_t called = Times(Times((width - 1) / blockWidth + 1, (height - 1) / rowsPerBlock + 1),
                                layout.Planar == 2 ? samples : 1);
  const uint64_t tables = Times(std::max(layout.Blocks, called), 16);
  // A row of the widest block: all of the picture, or whole tiles.
  const uint64_t across = layout.Tiled ? Times((width - 1) / blockWidth + 1, blockWidth) : width;
  const uint64_t rows = layout.Tiled ? layout.TileLength : std::min(layout.RowsPerStrip, height);
  const uint64_t pixelBits = Times(samples, bits);
  const uint64_t band = Times(Plus(Times(across, pixelBits), 7) / 8, rows);
  // The block as libtiff decodes it: a tile, or a strip of one plane.
  const uint64_t block = layout.Tiled ? Times(Plus(Times(layout.TileWidth, layout.Planar == 2 ? bits : pixelBits), 7) / 8, rows)
                                      : (layout.Planar == 2 ? Times(Plus(Times(width, bits), 7) / 8, rows) : 0);
  if (TiffConvertsToRgba(layout.Photometric, layout.Compression))
    return Plus(Plus(tables, platform::RasterBytes(width, height, 32)), Plus(band, block));
  return Plus(tables, Plus(band, block));
}
