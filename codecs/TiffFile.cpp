#include "codecs/TiffFile.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <thread>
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
// The byte counts of blocks read at once for the largest of them.
constexpr uint64_t CountsAtOnce = 8192;

// What libtiff does with a page, for what it holds: the strips it chops a single
// uncompressed strip into (STRIP_SIZE_DEFAULT), the bytes of a block beyond which its byte count must not be
// more than ten times the decoded block and 4 KiB, and the rows and bytes it reads of a
// large strip ahead of a row (TIFFReadScanline's read-ahead, twice over).
constexpr uint64_t ChoppedStripBytes = 8192;
constexpr uint64_t UncheckedBlockBytes = uint64_t(1) << 20;
// The decoded bytes of the blocks decoded side by side at once, unless a block of each
// thread takes more: enough that the threads wait for each other seldom.
constexpr uint64_t BatchBytes = uint64_t(2) << 20;
constexpr unsigned MostDecodeThreads = 4;
constexpr uint64_t ReadAheadRows = 16, ReadAheadBytes = 5000;
// libtiff's state for a handle beside what is counted by the page: its structure, its
// fields, the YCbCr conversion's tables; for each directory entry its field and value
// records; LZW's 5119 codes.
constexpr uint64_t LibraryStateBytes = uint64_t(32) << 10;
constexpr uint64_t EntryStateBytes = 128;
constexpr uint64_t LzwStateBytes = uint64_t(96) << 10;
// What the codecs of other libraries allocate themselves: zlib's state and window;
// libjpeg's state, and its rows of a strip or tile this wide (a few MCU rows for every
// component).
constexpr uint64_t ZlibStateBytes = uint64_t(48) << 10;
constexpr uint64_t JpegStateBytes = uint64_t(64) << 10;
constexpr uint64_t JpegRowsBytesPerPixel = 64 * 4;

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

  // The largest of the first `limit` values of an entry of unsigned integer type; false
  // when they do not lie within the file.
  bool Largest(const Entry& entry, uint64_t limit, uint64_t& largest) {
    const uint64_t size = TypeBytes(entry.Type);
    if (entry.Type != 3 && entry.Type != 4 && entry.Type != 16) return false;
    uint64_t offset = 0, bytes = 0;
    if (!Data(entry, offset, bytes)) return false;
    const uint64_t count = std::min(entry.Count, limit);
    largest = 0;
    std::vector<uint8_t> values;
    for (uint64_t first = 0; first < count; first += CountsAtOnce) {
      const uint64_t n = std::min(CountsAtOnce, count - first);
      values.resize(static_cast<size_t>(n * size));
      if (offset == UINT64_MAX)
        std::memcpy(values.data(), entry.Value, values.size());
      else if (!At(offset + first * size, values.data(), values.size()))
        return false;
      for (uint64_t i = 0; i < n; ++i) {
        const uint8_t* v = values.data() + i * size;
        largest = std::max<uint64_t>(largest, size == 2 ? U16(v) : size == 4 ? U32(v) : U64(v));
      }
    }
    return true;
  }

  uint64_t FileBytes() const { return Size; }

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

// The rows of a strip: the tag's, at most the picture's.
uint64_t StripRows(const TiffLayout& layout) {
  const uint64_t height = static_cast<uint64_t>(layout.Height);
  return layout.RowsPerStrip == 0 ? height : std::min(layout.RowsPerStrip, height);
}

// The bytes of `rows` rows `width` pixels wide as libtiff stores them: a chunky or
// planar row's samples, or YCbCr of three samples in its sampling blocks (each block of
// h x v luma samples and two chroma samples).
uint64_t StoredBytes(const TiffLayout& layout, uint64_t width, uint64_t rows) {
  const uint64_t bits = static_cast<uint64_t>(std::max(layout.BitsPerSample, 1));
  const uint64_t samples = static_cast<uint64_t>(std::max(layout.SamplesPerPixel, 1));
  if (layout.Planar == 1 && layout.Photometric == 6 && samples == 3 && layout.Compression != 7) {
    const uint64_t h = static_cast<uint64_t>(std::max(layout.YCbCrSubsampling[0], 1));
    const uint64_t v = static_cast<uint64_t>(std::max(layout.YCbCrSubsampling[1], 1));
    const uint64_t across = (width + h - 1) / h, down = (rows + v - 1) / v;
    return Times(Plus(Times(Times(across, h * v + 2), bits), 7) / 8, down);
  }
  return Times(Plus(Times(Times(width, bits), layout.Planar == 2 ? 1 : samples), 7) / 8, rows);
}

// The blocks libtiff expects of the page: strips or tiles, for each plane apart.
uint64_t BlockCount(const TiffLayout& layout) {
  const uint64_t width = static_cast<uint64_t>(layout.Width), height = static_cast<uint64_t>(layout.Height);
  const uint64_t planes = layout.Planar == 2 ? static_cast<uint64_t>(std::max(layout.SamplesPerPixel, 1)) : 1;
  if (!layout.Tiled) return Times((height - 1) / StripRows(layout) + 1, planes);
  if (layout.TileWidth == 0 || layout.TileLength == 0) return 0;
  return Times(Times((width - 1) / layout.TileWidth + 1, (height - 1) / layout.TileLength + 1), planes);
}

uint64_t Round1024(uint64_t bytes) { return Plus(bytes, 1023) / 1024 * 1024; }

// The most data of a block that a decode reads: the largest byte count, never more than
// the file, nor more than libtiff takes (ten times the decoded block and 4 KiB, where
// that is above 1 MiB).
uint64_t BlockData(const TiffLayout& layout, const TiffBlocks& blocks) {
  const uint64_t stored = StoredBytes(layout, blocks.BlockWidth, blocks.BlockRows);
  const uint64_t largest = layout.LargestBlockBytes > 0 ? layout.LargestBlockBytes : layout.FileBytes;
  const uint64_t accepted = std::max(UncheckedBlockBytes, Plus(Times(stored, 10), 4096 + 10));
  return std::min(std::min(largest, layout.FileBytes), accepted);
}

}  // namespace

bool ReadTiffLayout(ReadStream& stream, TiffLayout& layout, PictureMetadata* metadata) {
  TiffReader reader(stream, stream.Position());
  uint64_t first = 0, next = 0;
  std::vector<TiffReader::Entry> entries;
  if (!reader.ReadHeader(first) || !reader.ReadDirectory(first, entries, next)) return false;
  TiffLayout read;
  read.FileBytes = reader.FileBytes();
  read.Entries = entries.size();
  bool sawWidth = false, sawHeight = false;
  const TiffReader::Entry* counts = nullptr;
  // A tag given twice counts once, the first time.
  std::set<uint32_t> seenTags;
  for (const TiffReader::Entry& entry : entries) {
    uint64_t value = 0;
    if (!seenTags.insert(entry.Tag).second) continue;
    const bool blocks = entry.Tag == 273 || entry.Tag == 279 || entry.Tag == 324 || entry.Tag == 325;
    if (!blocks) {
      // libtiff reads the values (within the file) and keeps them as an array of its own
      // type, of 8 bytes a value at most, of a byte a value for bytes and text.
      const uint64_t size = TypeBytes(entry.Type);
      const uint64_t count = size == 0 ? 0 : std::min(entry.Count, read.FileBytes / size);
      read.DirectoryBytes = Plus(read.DirectoryBytes, Times(count, size + (size == 1 ? 1 : 8)));
    }
    if (entry.Tag == 279 || entry.Tag == 325) counts = &entry;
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
    if (entry.Tag == 338) {
      // Extra samples: 1 associated alpha, 2 unassociated.
      for (uint64_t i = 0; i < std::min<uint64_t>(entry.Count, 65535); ++i)
        if (reader.Number(entry, i, value) && (value == 1 || value == 2)) read.AlphaSample = true;
      continue;
    }
    if (entry.Tag == 530) {
      for (int i = 0; i < 2; ++i)
        if (reader.Number(entry, static_cast<uint64_t>(i), value))
          read.YCbCrSubsampling[i] = static_cast<int>(std::min<uint64_t>(value, 65535));
      continue;
    }
    if (blocks || !reader.Number(entry, 0, value)) continue;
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
  // libtiff reads as many byte counts as the page has blocks; counts that do not lie
  // within the file are read from it by no one.
  if (counts && !reader.Largest(*counts, BlockCount(read), read.LargestBlockBytes)) read.LargestBlockBytes = 0;
  read.LargestBlockBytes = std::min(read.LargestBlockBytes, read.FileBytes);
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

TiffBlocks TiffBlocksOf(const TiffLayout& layout) {
  TiffBlocks b;
  b.Width = static_cast<uint64_t>(layout.Width);
  b.Height = static_cast<uint64_t>(layout.Height);
  b.Samples = static_cast<uint64_t>(std::max(layout.SamplesPerPixel, 1));
  b.Bits = static_cast<uint64_t>(std::max(layout.BitsPerSample, 1));
  b.Separate = layout.Planar == 2 && b.Samples > 1;
  b.Tiled = layout.Tiled;
  b.Photometric = layout.Photometric;
  b.Compression = layout.Compression;
  b.Alpha = layout.AlphaSample;
  if (b.Tiled) {
    b.BlockWidth = layout.TileWidth;
    b.BlockRows = layout.TileLength;
    b.BlockData = BlockData(layout, b);
    return b;
  }
  b.BlockWidth = b.Width;
  b.BlockRows = StripRows(layout);
  // One uncompressed chunky strip: libtiff makes strips of whole sampling blocks of
  // rows, as many as fill 8 KiB (at least one), when that is fewer rows.
  if (layout.Planar == 1 && layout.Compression == 1 && b.BlockRows == b.Height) {
    const uint64_t block = layout.Photometric == 6 ? static_cast<uint64_t>(std::max(layout.YCbCrSubsampling[1], 0)) : 1;
    const uint64_t blockBytes = StoredBytes(layout, b.Width, block);
    const uint64_t rows = blockBytes > ChoppedStripBytes ? block : blockBytes > 0 ? ChoppedStripBytes / blockBytes * block : 0;
    if (rows > 0 && rows < b.BlockRows) b.BlockRows = rows;
  }
  b.BlockData = BlockData(layout, b);
  return b;
}

unsigned TiffDecodeThreads() {
  static const unsigned threads = std::min(MostDecodeThreads, std::max(1u, std::thread::hardware_concurrency()));
  return threads;
}

bool TiffSideBySide(const TiffBlocks& blocks) {
  // LZW, Deflate, PackBits and JPEG. Uncompressed blocks take no decoding; CCITT's
  // decoders tell of damage in a way TIFFReadFromUserBuffer takes for success.
  const int c = blocks.Compression;
  const bool decoded = c == 5 || c == 7 || c == 8 || c == 32946 || c == 32773;
  const TiffReading reading = TiffReadingOf(blocks);
  return (reading == TiffReading::Strips || reading == TiffReading::Tiles) && decoded && TiffDecodeThreads() > 1;
}

uint64_t TiffBatchBlocks(const TiffBlocks& blocks) {
  // Strips, or the tiles of a row of tiles.
  const uint64_t width = blocks.Tiled ? blocks.BlockWidth : blocks.Width;
  const uint64_t decoded = std::max<uint64_t>(Times(TiffRowBytes(blocks, width, false), blocks.BlockRows), 1);
  const uint64_t blocksThere = blocks.Tiled ? (blocks.Width - 1) / std::max<uint64_t>(blocks.BlockWidth, 1) + 1
                                            : (blocks.Height - 1) / std::max<uint64_t>(blocks.BlockRows, 1) + 1;
  return std::min(std::max<uint64_t>(TiffDecodeThreads(), BatchBytes / decoded), blocksThere);
}

TiffReading TiffReadingOf(const TiffBlocks& blocks) {
  const bool rgba = TiffConvertsToRgba(blocks.Photometric, blocks.Compression);
  if (blocks.Tiled) return rgba ? TiffReading::RgbaTiles : TiffReading::Tiles;
  if (rgba) return TiffReading::RgbaStrips;
  return Times(TiffRowBytes(blocks, blocks.Width, blocks.Separate), blocks.BlockRows) > TiffWholeStripBytes
             ? TiffReading::Rows
             : TiffReading::Strips;
}

uint64_t TiffRowBytes(const TiffBlocks& blocks, uint64_t pixels, bool separate) {
  return Plus(Times(Times(pixels, blocks.Bits), separate ? 1 : blocks.Samples), 7) / 8;
}

uint64_t TiffOwnBytes(const TiffBlocks& blocks) {
  const uint64_t width = blocks.Width, rows = std::min(blocks.BlockRows, blocks.Height);
  const uint64_t tileWidth = blocks.BlockWidth, tileRows = blocks.BlockRows;
  const uint64_t chunky = TiffRowBytes(blocks, width, false), plane = TiffRowBytes(blocks, width, true);
  const uint64_t inks = blocks.Photometric == 5 ? Times(blocks.Tiled ? tileWidth : width, 4) : 0;
  // A row of tiles' colours, and opacity.
  const uint64_t band = Times(Times(width, tileRows), blocks.Alpha ? 4 : 3);
  if (TiffSideBySide(blocks)) {
    // The data of a batch of blocks, each plane's; each thread's block, plane and inks;
    // the strips of a batch converted, or a row of tiles' colours.
    const uint64_t across = blocks.Tiled ? tileWidth : width, down = blocks.Tiled ? tileRows : rows;
    const uint64_t batch = TiffBatchBlocks(blocks), planes = blocks.Separate ? blocks.Samples : 1;
    const uint64_t decoded = Times(TiffRowBytes(blocks, across, false), down);
    const uint64_t threadPlane = blocks.Separate ? Times(TiffRowBytes(blocks, across, true), down) : 0;
    const uint64_t converted = blocks.Tiled ? band : Times(batch, Times(Times(width, rows), blocks.Alpha ? 4 : 3));
    const uint64_t data = Times(batch, Times(planes, blocks.BlockData));
    return Plus(Plus(data, converted), Times(TiffDecodeThreads(), Plus(Plus(decoded, threadPlane), inks)));
  }
  switch (TiffReadingOf(blocks)) {
    case TiffReading::Strips:
      return Plus(Times(chunky, rows), Plus(blocks.Separate ? Times(plane, rows) : 0, inks));
    case TiffReading::Rows:
      return Plus(chunky, Plus(blocks.Separate ? Times(plane, blocks.Samples) : 0, inks));
    case TiffReading::Tiles: {
      const uint64_t tile = Times(TiffRowBytes(blocks, tileWidth, blocks.Separate), tileRows);
      const uint64_t joined = blocks.Separate ? Times(TiffRowBytes(blocks, tileWidth, false), tileRows) : 0;
      return Plus(Plus(tile, joined), Plus(band, inks));
    }
    case TiffReading::RgbaStrips:
      return Times(Times(width, rows), 4);
    case TiffReading::RgbaTiles: {
      // Uncompressed tiles are read into a buffer of the decoder's (see the decoder).
      const uint64_t raw = blocks.Compression == 1 ? Times(TiffRowBytes(blocks, tileWidth, blocks.Separate), tileRows) : 0;
      return Plus(Times(Times(tileWidth, tileRows), 4), Plus(Times(Times(width, tileRows), 3), raw));
    }
  }
  return UINT64_MAX;
}

uint64_t TiffHandles(const TiffBlocks& blocks) {
  if (TiffSideBySide(blocks)) return TiffDecodeThreads();
  return TiffReadingOf(blocks) == TiffReading::Rows && blocks.Separate ? blocks.Samples : 1;
}

uint64_t TiffLibraryBytes(const TiffLayout& layout) {
  const TiffBlocks b = TiffBlocksOf(layout);
  const TiffReading reading = TiffReadingOf(b);
  const uint64_t state = Plus(Plus(LibraryStateBytes, Times(layout.Entries, EntryStateBytes)), layout.DirectoryBytes);
  // CCITT's runs of a row and the row before, and that row.
  const bool fax = layout.Compression == 2 || layout.Compression == 3 || layout.Compression == 4 ||
                   layout.Compression == 32771;
  const uint64_t codec = fax                       ? Plus(Times(b.BlockWidth, 16), b.BlockWidth / 8 + 4096)
                         : layout.Compression == 5 ? LzwStateBytes
                         : layout.Compression == 6 ? Times(b.BlockWidth, JpegRowsBytesPerPixel)  // old JPEG's rows
                                                   : 0;
  // An offset and a byte count of 8 bytes for every block, and the directory's array of
  // one of them while the other is made; and the strips of a chopped strip.
  uint64_t tables = Times(BlockCount(layout), 24);
  if (!b.Tiled && b.BlockRows < StripRows(layout)) tables = Plus(tables, Times((b.Height - 1) / b.BlockRows + 1, 16));
  // The block's data (in a buffer rounded to 1 KiB); uncompressed blocks are decoded
  // straight from the file into the decoder's buffer, blocks decoded side by side from
  // the decoder's buffers, and old-style JPEG reads through a buffer of a few KiB.
  const uint64_t stored = StoredBytes(layout, b.BlockWidth, b.BlockRows);
  const uint64_t block = Round1024(b.BlockData);
  uint64_t data = 0;
  switch (reading) {
    case TiffReading::Strips:
    case TiffReading::Tiles:
      data = layout.Compression == 1 || TiffSideBySide(b) ? 0 : block;
      break;
    case TiffReading::Rows: {
      const uint64_t scanline = TiffRowBytes(b, b.Width, b.Separate);
      data = Round1024(Times(Plus(Times(scanline, ReadAheadRows), ReadAheadBytes), 2));
      break;
    }
    case TiffReading::RgbaStrips:
    case TiffReading::RgbaTiles:
      // And the block's samples, which libtiff converts.
      data = Plus(layout.Compression == 6 || (b.Tiled && layout.Compression == 1) ? 0 : block, stored);
      break;
  }
  return Plus(Plus(state, codec), Plus(tables, data));
}

uint64_t TiffCodecBytes(const TiffLayout& layout) {
  const TiffBlocks b = TiffBlocksOf(layout);
  switch (layout.Compression) {
    case 6:
    case 7: return Plus(JpegStateBytes, Times(b.BlockWidth, JpegRowsBytesPerPixel));
    case 8:
    case 32946: return ZlibStateBytes;
    default: return 0;
  }
}

uint64_t TiffRowDecodeBytes(const TiffLayout& layout) {
  const TiffBlocks b = TiffBlocksOf(layout);
  return Plus(Times(TiffHandles(b), Plus(TiffLibraryBytes(layout), TiffCodecBytes(layout))), TiffOwnBytes(b));
}
