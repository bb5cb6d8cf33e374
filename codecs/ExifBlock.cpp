#include "codecs/ExifBlock.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "codecs/ByteOrder.h"

namespace {

constexpr uint16_t OrientationTag = 0x0112;
constexpr uint16_t ImageWidthTag = 0x0100, ImageLengthTag = 0x0101;
constexpr uint16_t PixelXDimensionTag = 0xA002, PixelYDimensionTag = 0xA003;
constexpr uint16_t ExifIfdTag = 0x8769, GpsIfdTag = 0x8825, InteropIfdTag = 0xA005;
constexpr uint16_t ThumbnailOffsetTag = 0x0201, ThumbnailLengthTag = 0x0202;
constexpr uint16_t ShortType = 3, LongType = 4;
constexpr size_t EntryBytes = 12;

// Bytes of one value of a TIFF type; 0 for a type this reader does not know.
size_t TypeBytes(uint32_t type) {
  switch (type) {
    case 1: case 2: case 6: case 7: return 1;
    case 3: case 8: return 2;
    case 4: case 9: case 11: case 13: return 4;
    case 5: case 10: case 12: return 8;
    default: return 0;
  }
}

class Tiff {
 public:
  Tiff(std::vector<uint8_t>& bytes, bool bigEndian) : Bytes(bytes), Motorola(bigEndian) {}

  size_t Size() const { return Bytes.size(); }
  uint32_t U16(size_t at) const { return Motorola ? BigEndian16(&Bytes[at]) : LittleEndian16(&Bytes[at]); }
  uint32_t U32(size_t at) const { return Motorola ? BigEndian32(&Bytes[at]) : LittleEndian32(&Bytes[at]); }
  void Put16(size_t at, uint32_t v) {
    Bytes[at + (Motorola ? 1 : 0)] = uint8_t(v);
    Bytes[at + (Motorola ? 0 : 1)] = uint8_t(v >> 8);
  }
  void Put32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) Bytes[at + (Motorola ? 3 - i : i)] = uint8_t(v >> (8 * i));
  }

  // Whether a whole IFD lies at `at`: its count, entries and next-IFD offset.
  bool IfdFits(size_t at) const {
    if (at < 8 || at > Size() || Size() - at < 2) return false;
    return Size() - at - 2 >= U16(at) * EntryBytes + 4;
  }
  size_t Entries(size_t ifd) const { return U16(ifd); }
  size_t Entry(size_t ifd, size_t i) const { return ifd + 2 + i * EntryBytes; }
  size_t NextOffsetAt(size_t ifd) const { return Entry(ifd, Entries(ifd)); }

  // The end of an IFD and of every value stored outside it; false when one lies outside
  // the block or has a type this reader does not know.
  bool ExtentOf(size_t ifd, size_t& end) const {
    end = std::max(end, NextOffsetAt(ifd) + 4);
    for (size_t i = 0; i < Entries(ifd); ++i) {
      const size_t at = Entry(ifd, i);
      const size_t unit = TypeBytes(U16(at + 2));
      if (unit == 0) return false;
      const uint64_t bytes = uint64_t(unit) * U32(at + 4);
      if (bytes <= 4) continue;
      const uint64_t offset = U32(at + 8);
      if (offset + bytes > Size()) return false;
      end = std::max<size_t>(end, size_t(offset + bytes));
    }
    return true;
  }

  // Whether the IFDs at `a` and `b` share a byte: each rewritten in turn, one would
  // change the other's entries.
  bool Overlap(size_t a, size_t b) const {
    return a < NextOffsetAt(b) + 4 && b < NextOffsetAt(a) + 4;
  }

  // Gives every entry of `tag` in the IFD the value `value`: a SHORT or LONG of count 1 is
  // set in place (a SHORT too small for it becomes a LONG, which fits its 4-byte field as
  // well); an entry of any other form cannot be set so and is taken out, as is every one
  // when not `keep`: the entries after it moved up, the 12 bytes freed at the end of the
  // IFD cleared.
  void SetSize(size_t ifd, uint16_t tag, uint32_t value, bool keep) {
    for (size_t i = 0; i < Entries(ifd);) {
      const size_t at = Entry(ifd, i);
      if (U16(at) != tag) {
        ++i;
        continue;
      }
      const uint32_t type = U16(at + 2);
      if (keep && (type == ShortType || type == LongType) && U32(at + 4) == 1) {
        if (type == ShortType && value <= 0xFFFF) {
          Put16(at + 8, value);
        } else {
          Put16(at + 2, LongType);
          Put32(at + 8, value);
        }
        ++i;
        continue;
      }
      const size_t end = NextOffsetAt(ifd) + 4;
      std::memmove(&Bytes[at], &Bytes[at + EntryBytes], end - at - EntryBytes);
      std::fill(Bytes.begin() + static_cast<ptrdiff_t>(end - EntryBytes), Bytes.begin() + static_cast<ptrdiff_t>(end), 0);
      Put16(ifd, uint32_t(Entries(ifd) - 1));
    }
  }

  // The offset a pointer entry (a LONG to another IFD) holds, 0 for none.
  uint32_t Pointer(size_t ifd, uint16_t tag) const {
    for (size_t i = 0; i < Entries(ifd); ++i) {
      const size_t at = Entry(ifd, i);
      if (U16(at) == tag && U16(at + 2) == LongType && U32(at + 4) == 1) return U32(at + 8);
    }
    return 0;
  }

 private:
  std::vector<uint8_t>& Bytes;
  bool Motorola;
};

}  // namespace

bool ExifForWrittenPicture(std::vector<uint8_t>& bytes, uint32_t width, uint32_t height, FirstIfdSizes first) {
  if (bytes.size() < 8) return false;
  bool bigEndian;
  if (bytes[0] == 'I' && bytes[1] == 'I')
    bigEndian = false;
  else if (bytes[0] == 'M' && bytes[1] == 'M')
    bigEndian = true;
  else
    return false;
  Tiff tiff(bytes, bigEndian);
  if (tiff.U16(2) != 42) return false;
  const size_t ifd0 = tiff.U32(4);
  if (!tiff.IfdFits(ifd0)) return false;

  for (size_t i = 0; i < tiff.Entries(ifd0); ++i) {
    const size_t at = tiff.Entry(ifd0, i);
    if (tiff.U16(at) == OrientationTag && tiff.U16(at + 2) == ShortType && tiff.U32(at + 4) == 1) tiff.Put16(at + 8, 1);
  }
  const uint32_t exifIfd = tiff.Pointer(ifd0, ExifIfdTag);
  if (exifIfd && tiff.IfdFits(exifIfd) && tiff.Overlap(ifd0, exifIfd)) return false;
  tiff.SetSize(ifd0, ImageWidthTag, width, first == FirstIfdSizes::Set);
  tiff.SetSize(ifd0, ImageLengthTag, height, first == FirstIfdSizes::Set);
  if (exifIfd && tiff.IfdFits(exifIfd)) {
    tiff.SetSize(exifIfd, PixelXDimensionTag, width, true);
    tiff.SetSize(exifIfd, PixelYDimensionTag, height, true);
  }

  const size_t ifd1 = tiff.U32(tiff.NextOffsetAt(ifd0));
  tiff.Put32(tiff.NextOffsetAt(ifd0), 0);
  if (ifd1 == 0 || !tiff.IfdFits(ifd1)) return true;

  // Where the thumbnail lies, when IFD1 says so and it is inside the block.
  size_t thumbnail = 0, thumbnailBytes = 0;
  for (size_t i = 0; i < tiff.Entries(ifd1); ++i) {
    const size_t at = tiff.Entry(ifd1, i);
    if (tiff.U16(at + 2) != LongType || tiff.U32(at + 4) != 1) continue;
    if (tiff.U16(at) == ThumbnailOffsetTag) thumbnail = tiff.U32(at + 8);
    if (tiff.U16(at) == ThumbnailLengthTag) thumbnailBytes = tiff.U32(at + 8);
  }
  if (thumbnail > tiff.Size() || thumbnailBytes > tiff.Size() - thumbnail) thumbnail = thumbnailBytes = 0;

  // Everything the other IFDs hold; when it all ends before IFD1 and its image, the block
  // is cut there.
  size_t kept = 0;
  bool known = tiff.ExtentOf(ifd0, kept);
  for (const size_t ifd : {size_t(exifIfd), size_t(tiff.Pointer(ifd0, GpsIfdTag)),
                           size_t(exifIfd && tiff.IfdFits(exifIfd) ? tiff.Pointer(exifIfd, InteropIfdTag) : 0)}) {
    if (ifd == 0) continue;
    known = known && tiff.IfdFits(ifd) && tiff.ExtentOf(ifd, kept);
  }
  const size_t cut = thumbnailBytes ? std::min(ifd1, thumbnail) : ifd1;
  if (known && kept <= cut) {
    bytes.resize(cut);
    return true;
  }
  std::fill(bytes.begin() + static_cast<ptrdiff_t>(ifd1),
            bytes.begin() + static_cast<ptrdiff_t>(tiff.NextOffsetAt(ifd1) + 4), 0);
  std::fill(bytes.begin() + static_cast<ptrdiff_t>(thumbnail),
            bytes.begin() + static_cast<ptrdiff_t>(thumbnail + thumbnailBytes), 0);
  return true;
}
