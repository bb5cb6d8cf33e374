/*
 * Looks through the first IFD of a TIFF block for the orientation entry and falls back to 1
 * whenever the structure or the value does not fit.
 */
#include "codecs/ExifOrientation.h"

#include "codecs/ByteOrder.h"

namespace {

constexpr uint16_t OrientationTag = 0x0112;
constexpr uint16_t ShortType = 3;
constexpr size_t EntryBytes = 12;

// Reads do no bounds checks; the caller must know that the 2 or 4 bytes at `at` exist.
class TiffReader {
 public:
  TiffReader(const uint8_t* data, bool bigEndian) : Data(data), Motorola(bigEndian) {}
  uint32_t U16(size_t at) const { return Motorola ? BigEndian16(Data + at) : LittleEndian16(Data + at); }
  uint32_t U32(size_t at) const { return Motorola ? BigEndian32(Data + at) : LittleEndian32(Data + at); }

 private:
  const uint8_t* Data;
  bool Motorola;  // big-endian ("MM"), else Intel order ("II")
};

}  // namespace

int ExifOrientation(const uint8_t* tiff, size_t size) {
  if (!tiff || size < 8) return 1;
  bool bigEndian;
  if (tiff[0] == 'I' && tiff[1] == 'I')
    bigEndian = false;
  else if (tiff[0] == 'M' && tiff[1] == 'M')
    bigEndian = true;
  else
    return 1;
  const TiffReader r(tiff, bigEndian);
  if (r.U16(2) != 42) return 1;
  const uint32_t ifd = r.U32(4);
  // The 8-byte header cannot hold an IFD, and the upper bound leaves room for the entry count.
  if (ifd < 8 || ifd > size - 2) return 1;
  const uint32_t count = r.U16(ifd);
  // Only entries that lie whole inside the block are read.
  const size_t room = (size - ifd - 2) / EntryBytes;
  // A count of 20 with 30 bytes left gives 2 entries.
  const size_t entries = count < room ? count : room;
  for (size_t i = 0; i < entries; ++i) {
    const size_t at = ifd + 2 + i * EntryBytes;
    if (r.U16(at) != OrientationTag) continue;
    // The first entry with the tag decides; later duplicates are not consulted.
    if (r.U16(at + 2) != ShortType || r.U32(at + 4) != 1) return 1;
    const uint32_t value = r.U16(at + 8);  // a single short sits at the start of the value field
    return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
  }
  return 1;
}
