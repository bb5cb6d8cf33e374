// What an output's Exif block and XMP packet state of its picture: the sizes the written
// ones (set in place, a SHORT made a LONG, a form that cannot hold them taken out), the
// orientation 1, in both byte orders and both XMP forms; broken blocks left out; the JPEG
// segment's limit; and whole runs to JPEG and PNG.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "codecs/ExifBlock.h"
#include "codecs/ExifOrientation.h"
#include "codecs/JpegEncoder.h"
#include "codecs/PictureHeader.h"
#include "codecs/PngEncoder.h"
#include "codecs/WrittenMetadata.h"
#include "codecs/XmpPacket.h"
#include "tests/loader/PictureFixtures.h"
#include "tests/pipeline/RunFixture.h"

namespace {

using namespace pipelinetest;
using fixtures::Bytes;

// TIFF type codes. A test states an entry's form with them, and UnitBytes turns them into the
// bytes that one value takes, which decides whether the value fits inside its entry.
constexpr uint16_t Short = 3, Long = 4, Rational = 5, Ascii = 2;
constexpr uint16_t ImageWidth = 0x0100, ImageLength = 0x0101, Make = 0x010F, Orientation = 0x0112;
// Tiff::Make adds these two entries to IFD0 itself, and ReadBlock follows them from IFD0 alone. A
// test passes the fields of the other IFDs and leaves out the pointers.
constexpr uint16_t ExifPointer = 0x8769, GpsPointer = 0x8825;
constexpr uint16_t ExposureTime = 0x829A, PixelX = 0xA002, PixelY = 0xA003, GpsLatitude = 0x0002;

// ---- Exif blocks -----------------------------------------------------------------

// One entry: for RATIONAL two numbers a value, for ASCII one byte a value.
struct Field {
  uint16_t Tag, Type;
  // Numbers as they are before the byte order is applied. A rational 1/250 is the two elements 1
  // and 250, while "Nikon" with its NUL is six elements of one byte each.
  std::vector<uint32_t> Values;
};

// Whatever is not SHORT, LONG or RATIONAL counts as one byte a value. The one entry of type 9 in
// the tests is therefore laid out as a single byte padded to four, which is enough for an entry
// expected to be taken out.
size_t UnitBytes(uint16_t type) { return type == Short ? 2 : type == Long ? 4 : type == Rational ? 8 : 1; }
// The count as TIFF states it, in values and not in numbers: the latitude's six numbers 48, 1, 51,
// 1, 24, 1 make a count of 3.
uint32_t CountOf(const Field& f) { return uint32_t(f.Type == Rational ? f.Values.size() / 2 : f.Values.size()); }

// A TIFF block: IFD0 at 8, then the Exif IFD and the GPS IFD when they have entries (the
// pointers to them added to IFD0), each IFD followed by the values stored outside it,
// and last a thumbnail IFD with 40 bytes of image when asked.
class Tiff {
 public:
  explicit Tiff(bool motorola) : Motorola(motorola) {}

  // Works in two passes, because the pointers need offsets that depend on the size of IFD0, which
  // itself grows by the pointers. They go in with the value 0, the sizes are added up, and the
  // real offsets are filled in before a byte is written. With one field in IFD0 and both pointers,
  // IFD0 takes 2 + 36 + 4 = 42 bytes, so the Exif IFD starts at 8 + 42 = 50.
  Bytes Make(std::vector<Field> ifd0, const std::vector<Field>& exif, const std::vector<Field>& gps = {},
             bool thumbnail = false) const {
    if (!exif.empty()) ifd0.push_back({ExifPointer, Long, {0}});
    if (!gps.empty()) ifd0.push_back({GpsPointer, Long, {0}});
    // TIFF wants the entries of an IFD in ascending tag order, and the pointers were added at the
    // end. Only IFD0 is sorted; the Exif and GPS fields are written in the order the test gives,
    // which one case uses to put the exposure after the sizes.
    std::stable_sort(ifd0.begin(), ifd0.end(), [](const Field& a, const Field& b) { return a.Tag < b.Tag; });
    // An IFD without fields is not written, so it adds nothing and the next one takes its place.
    // These sums must follow the order of the Ifd calls below.
    const size_t exifAt = 8 + Size(ifd0), gpsAt = exifAt + (exif.empty() ? 0 : Size(exif));
    const size_t thumbAt = gpsAt + (gps.empty() ? 0 : Size(gps));
    for (Field& f : ifd0) {
      // A single LONG sits inside its entry, so changing its value here leaves the sizes just
      // added up as they were.
      if (f.Tag == ExifPointer) f.Values = {uint32_t(exifAt)};
      if (f.Tag == GpsPointer) f.Values = {uint32_t(gpsAt)};
    }
    Bytes b;
    // Both bytes of the mark are equal, so it comes out the same whichever order Put writes.
    Put(b, Motorola ? 0x4D4D : 0x4949, 2);
    Put(b, 42, 2);
    Put(b, 8, 4);
    // The offset after IFD0's last entry leads to the thumbnail IFD; 0 ends the chain. The Exif
    // and GPS IFDs have no next one.
    Ifd(b, ifd0, thumbnail ? uint32_t(thumbAt) : 0);
    if (!exif.empty()) Ifd(b, exif, 0);
    if (!gps.empty()) Ifd(b, gps, 0);
    if (thumbnail) {
      // The image starts right behind this IFD: 2 bytes of count, two entries of 12 and 4 bytes of
      // next offset put it 30 bytes after thumbAt. An IFD at 122 has its image at 152, and the 40
      // bytes end at 192.
      Ifd(b, {{0x0201, Long, {uint32_t(thumbAt + 2 + 2 * 12 + 4)}}, {0x0202, Long, {40}}}, 0);
      b.insert(b.end(), 40, 0xD8);
    }
    return b;
  }

  // No bounds check here or in U32: the caller must know that the bytes are there. The tests use
  // them on blocks they built or that the code under test accepted.
  uint32_t U16(const Bytes& b, size_t at) const { return Motorola ? uint32_t(b[at]) << 8 | b[at + 1] : b[at] | uint32_t(b[at + 1]) << 8; }
  uint32_t U32(const Bytes& b, size_t at) const {
    // The two halves swap places with the byte order, as the bytes within each half do in U16.
    return Motorola ? U16(b, at) << 16 | U16(b, at + 2) : U16(b, at) | U16(b, at + 2) << 16;
  }

 private:
  // The bytes of an IFD with its values stored outside.
  static size_t Size(const std::vector<Field>& fields) {
    size_t bytes = 2 + 12 * fields.size() + 4;
    for (const Field& f : fields) {
      const size_t value = UnitBytes(f.Type) * CountOf(f);
      // Must agree with the test in Ifd, down to adding no padding byte after an odd length. If
      // the two differed, the offsets Make works out would no longer be where the bytes land.
      if (value > 4) bytes += value;
    }
    return bytes;
  }
  void Put(Bytes& b, uint32_t v, int bytes) const {
    // Motorola order starts from the highest byte, Intel order from the lowest: 0x0112 in two
    // bytes is 01 12 or 12 01.
    for (int i = 0; i < bytes; ++i) b.push_back(uint8_t(v >> (8 * (Motorola ? bytes - 1 - i : i))));
  }
  void Values(Bytes& b, const Field& f) const {
    // A rational's unit is 8 bytes, but its numerator and denominator are separate elements here,
    // each written as 4 bytes in the block's order.
    for (uint32_t v : f.Values) Put(b, v, f.Type == Rational ? 4 : int(UnitBytes(f.Type)));
  }
  // Appends one IFD at the end of `b`, so it must be called when `b` has grown to exactly the
  // offset that points at it. Values too long for their entry are gathered in `after` while the
  // entries are written, then follow the next-IFD offset.
  void Ifd(Bytes& b, const std::vector<Field>& fields, uint32_t next) const {
    // Where the first value stored outside will land: behind the count, all entries and the
    // next-IFD offset. It moves on by each such value's length, in step with `after`.
    size_t outside = b.size() + 2 + 12 * fields.size() + 4;
    Put(b, uint32_t(fields.size()), 2);
    Bytes after;
    for (const Field& f : fields) {
      Put(b, f.Tag, 2);
      Put(b, f.Type, 2);
      Put(b, CountOf(f), 4);
      const size_t value = UnitBytes(f.Type) * CountOf(f);
      if (value > 4) {
        Put(b, uint32_t(outside), 4);
        Values(after, f);
        outside += value;
      } else {
        Bytes inline_;
        Values(inline_, f);
        // A short value sits at the left of the four bytes in either order, with zeros after it: a
        // SHORT 800 is 03 20 00 00 in Motorola order and 20 03 00 00 in Intel order.
        inline_.resize(4, 0);
        b.insert(b.end(), inline_.begin(), inline_.end());
      }
    }
    Put(b, next, 4);
    b.insert(b.end(), after.begin(), after.end());
  }
  bool Motorola;
};

// What a block holds, read by the test on its own: IFD by IFD (0, the Exif IFD, the GPS
// IFD), tag by tag, the type, the count and the first value.
struct Read {
  // Only the first value is kept, so two equal Reads do not prove that a long value came through
  // whole: of the make they compare the type, the length and the letter N.
  uint16_t Type;
  uint32_t Count, Value;
  bool operator==(const Read& o) const { return Type == o.Type && Count == o.Count && Value == o.Value; }
};
using Ifds = std::map<int, std::map<uint16_t, Read>>;

// Expects a well-formed block and the byte order its caller knows; it looks at neither the mark
// nor the lengths. An IFD with no entries leaves no key in the result, and the next-IFD offset is
// not followed, so the thumbnail's entries do not show up.
Ifds ReadBlock(const Bytes& b, bool motorola) {
  const Tiff t(motorola);
  Ifds out;
  std::vector<std::pair<int, size_t>> todo = {{0, t.U32(b, 4)}};
  while (!todo.empty()) {
    const auto [which, at] = todo.back();
    todo.pop_back();
    const size_t count = t.U16(b, at);
    for (size_t i = 0; i < count; ++i) {
      const size_t e = at + 2 + 12 * i;
      const uint16_t type = uint16_t(t.U16(b, e + 2));
      const uint32_t n = t.U32(b, e + 4);
      const size_t bytes = UnitBytes(type) * n;
      // The entry's last four bytes hold either the value itself or the offset of a longer one.
      const size_t value = bytes > 4 ? t.U32(b, e + 8) : e + 8;
      // For a rational this is the first numerator, such as 48 for the latitude. A type with no
      // branch of its own is read as a LONG.
      const uint32_t first = type == Short ? t.U16(b, value) : type == Ascii ? b[value] : t.U32(b, value);
      const uint16_t tag = uint16_t(t.U16(b, e));
      out[which][tag] = {type, n, first};
      // Pointers count in IFD0 alone, so a pointer tag inside another IFD cannot make the loop go
      // round.
      if (which == 0 && tag == ExifPointer) todo.push_back({1, first});
      if (which == 0 && tag == GpsPointer) todo.push_back({2, first});
    }
  }
  return out;
}

// Camera fields that must come through whatever happens to the sizes: the make (ASCII
// outside IFD0), the exposure (a rational outside the Exif IFD), the latitude (three
// rationals outside the GPS IFD).
const std::vector<Field> Camera = {{Make, Ascii, {'N', 'i', 'k', 'o', 'n', 0}}};
// Put into most Exif IFDs of the table to show that a neighbour with its value outside survives
// when the size entries around it are changed or taken out.
const Field Exposure = {ExposureTime, Rational, {1, 250}};
const std::vector<Field> Gps = {{GpsLatitude, Rational, {48, 1, 51, 1, 24, 1}}};

// Each case is built with the same camera fields, orientation 6 and a thumbnail, rewritten in both
// byte orders and read back by ReadBlock. The cases hold the rule for a size: one SHORT or LONG
// value is set in place, a SHORT turns into a LONG from 65536 on (65535 still fits), and an entry
// of another type or count goes.
TEST(ExifSizes, SetToTheWrittenPictureOrTakenOut) {
  // No field in the table has type 0, so it can stand for an entry that must not be there.
  constexpr uint16_t Gone = 0;
  struct Expect {
    int Ifd;
    uint16_t Tag, Type;  // Gone: no such entry
    uint32_t Value;
  };
  // Width and Height are those of the written picture; the sizes in the fields are the source's
  // and must not survive.
  const struct Case {
    const char* Name;
    std::vector<Field> Ifd0, Exif;
    uint32_t Width, Height;
    std::vector<Expect> Expected;
  } cases[] = {
      {"SHORT sizes in both IFDs",
       {{ImageWidth, Short, {4000}}, {ImageLength, Short, {3000}}},
       {Exposure, {PixelX, Short, {4000}}, {PixelY, Short, {3000}}},
       800, 600,
       {{0, ImageWidth, Short, 800}, {0, ImageLength, Short, 600}, {1, PixelX, Short, 800}, {1, PixelY, Short, 600}}},
      {"LONG sizes in both IFDs",
       {{ImageWidth, Long, {4000}}, {ImageLength, Long, {3000}}},
       {Exposure, {PixelX, Long, {4000}}, {PixelY, Long, {3000}}},
       1500, 70000,
       {{0, ImageWidth, Long, 1500}, {0, ImageLength, Long, 70000}, {1, PixelX, Long, 1500}, {1, PixelY, Long, 70000}}},
      {"a SHORT too small for the size becomes a LONG",
       {{ImageWidth, Short, {400}}},
       {Exposure, {PixelX, Short, {400}}, {PixelY, Short, {30}}},
       70000, 3,
       {{0, ImageWidth, Long, 70000}, {1, PixelX, Long, 70000}, {1, PixelY, Short, 3}}},
      {"the largest SHORT stays a SHORT", {}, {{PixelX, Short, {1}}, {PixelY, Long, {1}}}, 65535, 65536,
       {{1, PixelX, Short, 65535}, {1, PixelY, Long, 65536}}},
      {"forms that cannot hold a size are taken out",
       {{ImageWidth, Short, {4000, 4000}}, {ImageLength, Rational, {3000, 1}}},
       {{PixelX, Long, {4000, 1}}, {PixelY, Ascii, {'3', '0', '0', '0', 0}}, Exposure},
       800, 600,
       {{0, ImageWidth, Gone, 0}, {0, ImageLength, Gone, 0}, {1, PixelX, Gone, 0}, {1, PixelY, Gone, 0}}},
      {"one of two taken out, the other set",
       {{ImageWidth, Long, {4000}}, {ImageLength, Short, {3000, 1}}},
       {{PixelX, Short, {4000}}, {PixelY, 9 /* SLONG */, {3000}}},
       800, 600,
       {{0, ImageWidth, Long, 800}, {0, ImageLength, Gone, 0}, {1, PixelX, Short, 800}, {1, PixelY, Gone, 0}}},
      {"sizes without an Exif IFD", {{ImageWidth, Short, {4000}}, {ImageLength, Long, {3000}}}, {}, 8, 6,
       {{0, ImageWidth, Short, 8}, {0, ImageLength, Long, 6}}},
  };
  for (bool motorola : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.Name) + (motorola ? ", Motorola order" : ", Intel order"));
      std::vector<Field> ifd0 = c.Ifd0;
      ifd0.insert(ifd0.end(), Camera.begin(), Camera.end());
      ifd0.push_back({Orientation, Short, {6}});
      const Bytes source = Tiff(motorola).Make(ifd0, c.Exif, Gps, true);
      // The block is rewritten in place, so the source is kept aside for the comparison of
      // everything else.
      Bytes block = source;
      ASSERT_TRUE(ExifForWrittenPicture(block, c.Width, c.Height));
      const Ifds read = ReadBlock(block, motorola);
      for (const Expect& e : c.Expected) {
        SCOPED_TRACE("IFD " + std::to_string(e.Ifd) + " tag " + std::to_string(e.Tag));
        const auto& ifd = read.at(e.Ifd);
        if (e.Type == Gone) {
          EXPECT_EQ(ifd.count(e.Tag), 0u);
        } else {
          ASSERT_EQ(ifd.count(e.Tag), 1u);
          // The count must be 1 and the type the expected one, so a LONG that fits a SHORT stays a
          // LONG, as with 1500 in the second case.
          EXPECT_EQ(ifd.at(e.Tag), (Read{e.Type, 1, e.Value}));
        }
      }
      // Everything else as it was: the camera fields, the orientation upright, the
      // thumbnail gone.
      const Ifds before = ReadBlock(source, motorola);
      EXPECT_EQ(read.at(0).at(Make), before.at(0).at(Make));
      EXPECT_EQ(read.at(0).at(Orientation), (Read{Short, 1, 1}));
      EXPECT_EQ(read.at(2).at(GpsLatitude), before.at(2).at(GpsLatitude));
      // The case without an Exif IFD has no key 1 in the map, and at(1) would throw.
      if (!c.Exif.empty()) {
        for (const auto& [tag, value] : before.at(1))
          if (tag != PixelX && tag != PixelY) {
            EXPECT_EQ(read.at(1).at(tag), value) << "Exif tag " << tag;
          }
      }
      // Each true adds 1, giving the number of entries that should have gone.
      size_t taken = 0;
      for (const Expect& e : c.Expected) taken += e.Type == Gone;
      // Catches an entry added or lost that no check above names. In the case where one of two
      // sizes goes in each IFD, IFD0 has 6 entries with its pointers and the Exif IFD 2, so 8 - 2
      // = 6 must remain.
      EXPECT_EQ(read.at(0).size() + (read.count(1) ? read.at(1).size() : 0),
                before.at(0).size() + (before.count(1) ? before.at(1).size() : 0) - taken);
      // The next-IFD offset follows the last entry, so its place is worked out from the count in
      // the rewritten block, which is smaller when entries were taken out. It pointed to the
      // thumbnail in the source.
      EXPECT_EQ(Tiff(motorola).U32(block, 8 + 2 + 12 * Tiff(motorola).U16(block, 8)), 0u) << "no second IFD";
      // The program's own reader must agree with the test's.
      EXPECT_EQ(ExifOrientation(block.data(), block.size()), 1);
    }
  }
}

// Exif keeps ImageWidth and ImageLength out of a JPEG file's first IFD.
TEST(ExifSizes, TheFirstIfdsSizesTakenOutWhereTheFormatHasNone) {
  for (bool motorola : {false, true}) {
    SCOPED_TRACE(motorola ? "Motorola order" : "Intel order");
    std::vector<Field> ifd0 = Camera;
    ifd0.push_back({ImageWidth, Short, {4000}});
    ifd0.push_back({ImageLength, Long, {3000}});
    Bytes block = Tiff(motorola).Make(ifd0, {{PixelX, Short, {4000}}, {PixelY, Long, {3000}}}, Gps);
    // Asks for the first IFD's sizes to go even though both have forms that could be set; the Exif
    // IFD's sizes are still set, each in its own type.
    ASSERT_TRUE(ExifForWrittenPicture(block, 800, 600, FirstIfdSizes::TakenOut));
    const Ifds read = ReadBlock(block, motorola);
    EXPECT_EQ(read.at(0).count(ImageWidth) + read.at(0).count(ImageLength), 0u);
    // One camera field and two pointers make 3. The block had no orientation, and this also shows
    // that none is added.
    EXPECT_EQ(read.at(0).size(), Camera.size() + 2) << "the camera and the two pointers";
    EXPECT_EQ(read.at(1).at(PixelX), (Read{Short, 1, 800}));
    EXPECT_EQ(read.at(1).at(PixelY), (Read{Long, 1, 600}));
    EXPECT_EQ(read.at(2).at(GpsLatitude).Count, 3u);
  }
}

TEST(ExifSizes, ABlockWithoutSizesKeepsEveryOtherByte) {
  for (bool motorola : {false, true}) {
    SCOPED_TRACE(motorola ? "Motorola order" : "Intel order");
    std::vector<Field> ifd0 = Camera;
    ifd0.push_back({Orientation, Short, {8}});
    const Bytes source = Tiff(motorola).Make(ifd0, {Exposure}, Gps);
    Bytes block = source;
    ASSERT_TRUE(ExifForWrittenPicture(block, 800, 600));
    std::vector<Field> upright = Camera;
    upright.push_back({Orientation, Short, {1}});
    // Compared with a block built afresh with orientation 1, so every offset and outside value
    // must be the same to the byte. There is no thumbnail here, as dropping one would change the
    // block further.
    EXPECT_EQ(block, Tiff(motorola).Make(upright, {Exposure}, Gps));
  }
}

TEST(ExifSizes, HostileBlocks) {
  const Tiff t(false);
  std::vector<Field> ifd0 = {{ImageWidth, Short, {4000}}};
  // 192 bytes long, with IFD0 from 8 to 50 and the Exif IFD at 50; the offsets tried below are
  // chosen against these places.
  const Bytes good = t.Make(ifd0, {{PixelX, Short, {4000}}, {PixelY, Short, {3000}}}, Gps, true);
  // The second entry starts at 8 + 2 + 12 = 22 and its value 8 bytes later, at 30. The next line
  // makes sure that this entry is the Exif pointer.
  const size_t exifPointerValue = 8 + 2 + 12 * 1 + 8;  // IFD0: ImageWidth, then the Exif pointer
  ASSERT_EQ(t.U16(good, 8 + 2 + 12), ExifPointer);
  const auto withExifAt = [&](uint32_t at) {
    Bytes b = good;
    // Lowest byte first, as the block is in Intel order.
    for (int i = 0; i < 4; ++i) b[exifPointerValue + i] = uint8_t(at >> (8 * i));
    return b;
  };
  // An Exif IFD that cannot be read is passed over; IFD0 is still set.
  for (const uint32_t at : {uint32_t(good.size()), uint32_t(good.size() - 3), 0xFFFFFFF0u}) {
    // The three places are just past the end, three bytes before it, where no whole IFD fits, and
    // so near the top of 32 bits that adding an IFD's length to the offset in 32 bits would wrap
    // round to a small number.
    SCOPED_TRACE("Exif IFD at " + std::to_string(at));
    Bytes b = withExifAt(at);
    ASSERT_TRUE(ExifForWrittenPicture(b, 80, 60));
    // Offset 18 is the value of IFD0's first entry, ImageWidth, still a SHORT.
    EXPECT_EQ(t.U16(b, 8 + 2 + 8), 80u);
  }
  // One over IFD0 would have its entries changed by the other's: the block is left out.
  for (const uint32_t at : {8u, 12u, 8u + 2 + 12 + 6}) {
    // All three lie within IFD0's bytes 8 to 50: its very start, the inside of its first entry,
    // and 28, two bytes before the pointer's own value.
    SCOPED_TRACE("Exif IFD at " + std::to_string(at));
    Bytes b = withExifAt(at);
    EXPECT_FALSE(ExifForWrittenPicture(b, 80, 60));
  }
  // Cut at every length: left out or made upright, never read past its end (ASan).
  for (size_t length = 0; length < good.size(); ++length) {
    Bytes b(good.begin(), good.begin() + static_cast<ptrdiff_t>(length));
    // Either answer is right for a cut block. What is checked is that an accepted one is upright.
    if (ExifForWrittenPicture(b, 80, 60)) {
      EXPECT_EQ(ExifOrientation(b.data(), b.size()), 1) << length;
    }
  }
}

// ---- XMP packets -------------------------------------------------------------------

const std::string Rdf = "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"";
// The declarations are kept apart from Packet so that each description binds just the prefixes it
// needs, and a test can leave one unbound or bind it to another name.
const std::string ExifNs = "xmlns:exif=\"http://ns.adobe.com/exif/1.0/\"";
const std::string TiffNs = "xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\"";

// The smallest packet with an rdf:RDF inside its root element, and without the xpacket wrapper:
// with no end marker there is no padding to take from or give to.
std::string Packet(const std::string& descriptions) {
  return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF " + Rdf + ">" + descriptions + "</rdf:RDF></x:xmpmeta>";
}

// B and S copy by length, so NUL bytes inside a packet survive the way there and back.
Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }
std::string S(const Bytes& b) { return std::string(b.begin(), b.end()); }

// The packet rewritten for 800 x 600 without a limit, or nothing when it is broken.
std::optional<std::string> Rewritten(const std::string& packet, uint32_t width = 800, uint32_t height = 600,
                                     size_t limit = SIZE_MAX) {
  Bytes b = B(packet);
  // A refusal becomes nullopt, which equals no string, so a test that expects a packet fails on it
  // too.
  if (!XmpForWrittenPicture(b, width, height, limit)) return std::nullopt;
  // Still a packet this reader follows, and a second rewriting changes nothing.
  Bytes again = b;
  // EXPECT and not ASSERT, because a fatal check cannot return from a function that gives back a
  // value.
  EXPECT_TRUE(XmpForWrittenPicture(again, width, height, limit));
  EXPECT_EQ(S(again), S(b));
  return S(b);
}

// Run for 800 x 600. Only the value changes: the quotes, the spaces round the equals sign, line
// breaks and other attributes stay as the source has them. In the element form the whole text is
// replaced, so " 8 " becomes "1" without its spaces.
TEST(XmpSizes, AttributeAndElementForms) {
  const struct {
    const char* Name;
    std::string Source, Written;
  } cases[] = {
      {"attributes",
       Packet("<rdf:Description rdf:about=\"\" " + ExifNs + " " + TiffNs +
              " exif:PixelXDimension=\"4000\" exif:PixelYDimension='3000' tiff:ImageWidth=\"4000\"\n"
              "   tiff:ImageLength = \"3000\" tiff:Orientation=\"6\"/>"),
       Packet("<rdf:Description rdf:about=\"\" " + ExifNs + " " + TiffNs +
              " exif:PixelXDimension=\"800\" exif:PixelYDimension='600' tiff:ImageWidth=\"800\"\n"
              "   tiff:ImageLength = \"600\" tiff:Orientation=\"1\"/>")},
      {"elements",
       Packet("<rdf:Description rdf:about=\"\" " + ExifNs + " " + TiffNs +
              ">\n <exif:PixelXDimension>4000</exif:PixelXDimension>\n <exif:PixelYDimension>3000</exif:PixelYDimension>\n"
              " <tiff:ImageWidth>4000</tiff:ImageWidth>\n <tiff:ImageLength>3000</tiff:ImageLength >\n"
              " <tiff:Orientation> 8 </tiff:Orientation>\n</rdf:Description>"),
       Packet("<rdf:Description rdf:about=\"\" " + ExifNs + " " + TiffNs +
              ">\n <exif:PixelXDimension>800</exif:PixelXDimension>\n <exif:PixelYDimension>600</exif:PixelYDimension>\n"
              " <tiff:ImageWidth>800</tiff:ImageWidth>\n <tiff:ImageLength>600</tiff:ImageLength >\n"
              " <tiff:Orientation>1</tiff:Orientation>\n</rdf:Description>")},
      {"both forms in descriptions of their own",
       Packet("<rdf:Description rdf:about=\"\" " + TiffNs + " tiff:Orientation=\"3\"/><rdf:Description rdf:about=\"\" " +
              ExifNs + "><exif:PixelXDimension rdf:datatype=\"http://www.w3.org/2001/XMLSchema#integer\">4000"
              "</exif:PixelXDimension></rdf:Description>"),
       Packet("<rdf:Description rdf:about=\"\" " + TiffNs + " tiff:Orientation=\"1\"/><rdf:Description rdf:about=\"\" " +
              ExifNs + "><exif:PixelXDimension rdf:datatype=\"http://www.w3.org/2001/XMLSchema#integer\">800"
              "</exif:PixelXDimension></rdf:Description>")},
      {"namespaces by their names, not their prefixes",
       Packet("<rdf:Description xmlns:e=\"http://ns.adobe.com/exif/1.0/\" xmlns:tiff=\"http://example.com/tiff/\" "
              "e:PixelXDimension=\"4000\" tiff:ImageWidth=\"4000\"><ImageLength xmlns=\"http://ns.adobe.com/tiff/1.0/\">"
              "3000</ImageLength></rdf:Description>"),
       Packet("<rdf:Description xmlns:e=\"http://ns.adobe.com/exif/1.0/\" xmlns:tiff=\"http://example.com/tiff/\" "
              "e:PixelXDimension=\"800\" tiff:ImageWidth=\"4000\"><ImageLength xmlns=\"http://ns.adobe.com/tiff/1.0/\">"
              "600</ImageLength></rdf:Description>")},
      {"values that are more than text are taken out with their lines",
       Packet("<rdf:Description " + TiffNs + ">\n  <tiff:Orientation rdf:parseType=\"Resource\"><rdf:value>6</rdf:value>"
              "</tiff:Orientation>\n  <tiff:ImageWidth/>\n\t<tiff:ImageLength>3000<!-- high --></tiff:ImageLength>\n"
              "  <tiff:Make>Nikon</tiff:Make>\n</rdf:Description>"),
       Packet("<rdf:Description " + TiffNs + ">\n  <tiff:Make>Nikon</tiff:Make>\n</rdf:Description>")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Rewritten(c.Source), c.Written);
  }
}

TEST(XmpSizes, WhatIsNotThePicturesStaysAsItIs) {
  // Each must come back byte for byte although several hold numbers other than 800 and 600. The
  // packet with NUL bytes is given its length, 58 characters and 3 NULs, since a plain literal
  // would end at the first NUL.
  const std::string unchanged[] = {
      // Nothing that states a size or a turn.
      Packet("<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
             "<dc:format>image/jpeg</dc:format><dc:title dc:note=\"a>b, 'c'\"><![CDATA[<tiff:Orientation>6]]></dc:title>"
             "<!-- tiff:Orientation=\"6\" --></rdf:Description>"),
      // Already right.
      Packet("<rdf:Description " + TiffNs + " tiff:Orientation=\"1\"><tiff:ImageWidth>800</tiff:ImageWidth>"
             "</rdf:Description>"),
      // The document it was made from, and a pantry of other documents, describe other
      // pictures.
      Packet("<rdf:Description rdf:about=\"\" xmlns:xmpMM=\"http://ns.adobe.com/xap/1.0/mm/\" " + TiffNs +
             "><xmpMM:DerivedFrom rdf:parseType=\"Resource\"><tiff:ImageWidth>4000</tiff:ImageWidth></xmpMM:DerivedFrom>"
             "<xmpMM:Pantry><rdf:Bag><rdf:li><rdf:Description tiff:Orientation=\"6\" tiff:ImageLength=\"3000\"/>"
             "</rdf:li></rdf:Bag></xmpMM:Pantry></rdf:Description>"),
      // A property of the same name outside rdf:RDF, and an unbound prefix.
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" " + TiffNs + "><tiff:Orientation>6</tiff:Orientation><rdf:RDF/></x:xmpmeta>",
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF/></x:xmpmeta>",
      "<x/>",
      // NUL bytes after the root element, as some writers fill a segment.
      std::string("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF/></x:xmpmeta>\0\0\0", 61),
  };
  for (const std::string& packet : unchanged) {
    SCOPED_TRACE(packet);
    EXPECT_EQ(Rewritten(packet), packet);
  }
}

// A packet as Adobe's toolkit writes it: the wrapper, the description, `padding` spaces,
// the end marker.
std::string Wrapped(const std::string& description, size_t padding) {
  // The line break after the packet is written even for a padding of 0, so a wrapped packet has
  // one byte more to give than `padding` says.
  return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n" + Packet(description) + "\n" +
         std::string(padding, ' ') + "<?xpacket end=\"w\"?>";
}

// A changed number is made up for in the spaces before the end marker, so that the packet keeps
// its length as far as they reach.
TEST(XmpSizes, TheLengthAndThePadding) {
  const std::string attributes = "<rdf:Description " + TiffNs + " tiff:ImageWidth=\"W\" tiff:ImageLength=\"H\"/>";
  const auto with = [&](const std::string& w, const std::string& h) {
    std::string d = attributes;
    // Searched with its quotes, so that the W in ImageWidth is not taken for the placeholder.
    d.replace(d.find("\"W\""), 3, "\"" + w + "\"");
    d.replace(d.find("\"H\""), 3, "\"" + h + "\"");
    return d;
  };
  // A wrapped packet with nothing between the root element and the end marker, the line break gone
  // too: what remains once the padding is used up.
  const auto tight = [](const std::string& description) {
    std::string packet = Wrapped(description, 0);
    packet.erase(packet.find("\n<?xpacket end"), 1);
    return packet;
  };
  // From 80 and 60 to 1000 and 7500 is 4 digits more, so 50 spaces become 46; from 4000 and 3000
  // to 800 and 60 is 3 fewer, so they become 53. From 8 and 6 to 1000 and 60 is 4 more against one
  // space and one line break, so both go and the packet grows by 2.
  const struct {
    const char* Name;
    std::string Source;
    uint32_t Width, Height;
    std::string Written;
  } cases[] = {
      {"longer numbers taken from the padding", Wrapped(with("80", "60"), 50), 1000, 7500, Wrapped(with("1000", "7500"), 46)},
      {"shorter numbers given to the padding", Wrapped(with("4000", "3000"), 50), 800, 60, Wrapped(with("800", "60"), 53)},
      // The line break before the spaces is padding too.
      {"more than the padding holds", Wrapped(with("8", "6"), 1), 1000, 60, tight(with("1000", "60"))},
      {"no padding to take from", tight(with("8", "6")), 1000, 60, tight(with("1000", "60"))},
      {"no end marker", Packet(with("8", "6")), 1000, 60, Packet(with("1000", "60"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Rewritten(c.Source, c.Width, c.Height), c.Written);
  }
  // A packet that grows past the limit has its sizes and orientation taken out instead,
  // in either form; one whose length stays may be as long as it was.
  const std::string both = Packet("<rdf:Description " + TiffNs + " " + ExifNs +
                                  " tiff:ImageWidth=\"8\" tiff:Orientation=\"6\">\n  <exif:PixelXDimension>8"
                                  "</exif:PixelXDimension>\n  <tiff:Make>Nikon</tiff:Make></rdf:Description>");
  const std::string without = Packet("<rdf:Description " + TiffNs + " " + ExifNs +
                                     ">\n  <tiff:Make>Nikon</tiff:Make></rdf:Description>");
  // Both widths go from "8" to "1000", 3 bytes each, and the orientation keeps its length: the
  // packet grows by 6. A limit 5 above the old size is one byte short, while 6 is just enough.
  EXPECT_EQ(Rewritten(both, 1000, 60, both.size() + 5), without);
  EXPECT_EQ(Rewritten(both, 1000, 60, both.size() + 6), std::optional<std::string>(
      Packet("<rdf:Description " + TiffNs + " " + ExifNs + " tiff:ImageWidth=\"1000\" tiff:Orientation=\"1\">\n"
             "  <exif:PixelXDimension>1000</exif:PixelXDimension>\n  <tiff:Make>Nikon</tiff:Make></rdf:Description>")));
  const std::string padded = Wrapped(with("80", "60"), 10);
  // The packet is longer than 100 bytes before and after, yet it passes: 4 of its 10 spaces pay
  // for the digits, so it does not grow.
  EXPECT_EQ(Rewritten(padded, 1000, 7500, 100), Wrapped(with("1000", "7500"), 6)) << "the padding keeps its length";
  EXPECT_EQ(Rewritten(Packet(with("80", "60")), 1000, 7500, 10), std::nullopt) << "still too long without its sizes";
}

TEST(XmpSizes, BrokenPacketsAreLeftOut) {
  // Strings with a NUL inside are given their length, or they would be cut at the NUL and test
  // something else.
  const std::string broken[] = {
      "",
      "just text",
      "<a>",
      "<a></b>",
      "</a>",
      "<a/><b/>",
      "<!DOCTYPE a [<!ENTITY w \"4000\">]><a/>",
      std::string("<a>\0</a>", 8),
      std::string("\0<a/>", 5),
      "<a><!-- open</a>",
      "<a><?pi open</a>",
      "<![CDATA[x]]><a/>",
      "<a b=c/>",
      "<a b=\"1\"c=\"2\"/>",
      "<a b=\"x<y\"/>",
      "<a b=\"open/>",
      "<a b/>",
      "<a/ >",
      "< a/>",
      std::string("\xFE\xFF\0<\0a\0/\0>", 10),  // UTF-16, which a JPEG's packet may not be
  };
  for (const std::string& packet : broken) {
    SCOPED_TRACE(packet);
    EXPECT_EQ(Rewritten(packet), std::nullopt);
  }
  // Cut at every length: broken until the root element has closed, and again inside the
  // end marker.
  const std::string good = Wrapped("<rdf:Description " + TiffNs + " tiff:Orientation=\"6\"/>", 20);
  // The 12 is the length of the closing tag, so rootEnd is the first cut that holds the whole root
  // element.
  const size_t rootEnd = good.find("</x:xmpmeta>") + 12, trailer = good.find("<?xpacket end");
  for (size_t length = 0; length < good.size(); ++length) {
    SCOPED_TRACE(length);
    // A cut exactly at `trailer` has all the padding and no marker, which is a whole packet. One
    // character further begins an instruction that no shorter cut closes.
    EXPECT_EQ(Rewritten(good.substr(0, length)).has_value(), length >= rootEnd && length <= trailer);
  }
}

// ---- the blocks a writer takes -------------------------------------------------------

TEST(WrittenBlocks, EachBrokenBlockIsLeftOutAlone) {
  PictureMetadata m;
  const Bytes exif = Tiff(true).Make({{Orientation, Short, {6}}}, {{PixelX, Short, {4000}}});
  const std::string xmp = Packet("<rdf:Description " + TiffNs + " tiff:Orientation=\"6\"/>");
  m.Exif = exif;
  m.Xmp = B("<broken");
  WrittenBlocks w = BlocksForWrittenPicture(m, 20, 10, BlockRules{});
  EXPECT_TRUE(w.Xmp.empty());
  ASSERT_FALSE(w.Exif.empty());
  EXPECT_EQ(ReadBlock(w.Exif, true).at(1).at(PixelX), (Read{Short, 1, 20}));
  // Twelve bytes hold the header, the entry count and only the first 2 bytes of an entry.
  m.Exif = Bytes(exif.begin(), exif.begin() + 12);
  m.Xmp = B(xmp);
  w = BlocksForWrittenPicture(m, 20, 10, BlockRules{});
  EXPECT_TRUE(w.Exif.empty());
  EXPECT_EQ(S(w.Xmp), Packet("<rdf:Description " + TiffNs + " tiff:Orientation=\"1\"/>"));
  EXPECT_TRUE(BlocksForWrittenPicture(PictureMetadata{}, 20, 10, BlockRules{}).Exif.empty());
}

Bytes ExifSegment(const Bytes& tiff) {
  // The name that marks a JPEG segment as Exif, with its two NULs; the TIFF offsets count from the
  // byte after it.
  Bytes b = {'E', 'x', 'i', 'f', 0, 0};
  b.insert(b.end(), tiff.begin(), tiff.end());
  return b;
}

Bytes XmpSegment(const std::string& packet) {
  // The NUL ends the name that marks an XMP segment. It is added by itself because a string made
  // from a literal stops before the literal's own NUL.
  Bytes b = B(std::string("http://ns.adobe.com/xap/1.0/") + '\0');
  b.insert(b.end(), packet.begin(), packet.end());
  return b;
}

PictureMetadata MetadataOf(const Bytes& file) {
  MemoryStream stream(file);
  PictureHeader header;
  PictureMetadata metadata;
  // A header that cannot be read fails the test but still returns, with whatever metadata had been
  // filled in.
  EXPECT_TRUE(ReadPictureHeader(stream, header, &metadata));
  return metadata;
}

class WrittenFile : public RunFixture {};

// XMP's rule for JPEG: a packet of more than 65502 bytes is not written.
TEST_F(WrittenFile, AJpegPacketThatWouldGrowPastTheLimit) {
  BitmapPtr picture = Bitmap::Create(20, 10);
  picture->SetEncoding(PixelEncoding::Rgb24);
  // The attribute x is filler, stretched by `sized` to bring the packet to an exact length. The
  // sizes start with one digit each, so stating 20 and 10 costs 2 bytes.
  const std::string head = "<rdf:Description " + TiffNs + " tiff:ImageWidth=\"1\" tiff:ImageLength=\"1\" x=\"";
  const std::string tail = "\"/>";
  // Measures the packet with an empty filler, then fills the rest. `bytes` must be no less than
  // that length, or the subtraction wraps round.
  const auto sized = [&](size_t bytes, size_t padding) {
    const std::string shell = Wrapped(head + tail, padding);
    return Wrapped(head + std::string(bytes - shell.size(), 'a') + tail, padding);
  };
  // The growth is 2. At 65502 without spaces the line break gives back one byte, leaving 65503,
  // one too many. Two spaces give back both, and from 65500 even the full growth ends at the
  // limit.
  const struct {
    const char* Name;
    std::string Source;
    bool Sizes;  // the written packet states the sizes (else they are taken out)
  } cases[] = {
      {"at the limit, no padding", sized(65502, 0), false},
      {"at the limit, padding enough", sized(65502, 2), true},
      {"below the limit by the growth", sized(65500, 0), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    PictureMetadata m;
    m.Xmp = B(c.Source);
    const std::string path = In(Out, "limit.jpg");
    {
      // The inner scope ends the output file's life before the path is read again.
      platform::OutputFile file;
      ASSERT_TRUE(file.Create(path));
      ASSERT_TRUE(WriteJpeg(*picture, JpegOptions{}, m, file));
    }
    const std::string written = S(MetadataOf(ReadBytes(path)).Xmp);
    EXPECT_LE(written.size(), 65502u);
    EXPECT_EQ(written.find("tiff:ImageWidth=\"20\" tiff:ImageLength=\"10\"") != std::string::npos, c.Sizes);
    // With the check above: either both sizes are stated as 20 and 10, or no tiff:Image attribute
    // is left, so a packet with just one of them fails.
    EXPECT_EQ(written.find("tiff:Image") != std::string::npos, c.Sizes);
  }
}

// A tagged JPEG (Exif sizes as SHORT, orientation 6, a thumbnail; XMP sizes and
// orientation as attributes) through whole runs: each output states its own size and
// stands upright.
TEST_F(WrittenFile, RunsToJpegAndPng) {
  for (bool motorola : {false, true}) {
    // The sizes are those of the stored picture, 16 x 8, before it is turned. PixelX is a SHORT
    // and PixelY a LONG, so the output also shows that each keeps its type.
    const Bytes tiff = Tiff(motorola).Make({{ImageWidth, Short, {16}}, {ImageLength, Short, {8}}, {Orientation, Short, {6}}},
                                           {Exposure, {PixelX, Short, {16}}, {PixelY, Long, {8}}}, Gps, true);
    const std::string xmp = Wrapped("<rdf:Description " + ExifNs + " " + TiffNs +
                                    " tiff:Orientation=\"6\" exif:PixelXDimension=\"16\" exif:PixelYDimension=\"8\"/>", 30);
    const std::string source = In(Src, "tagged.jpg");
    // Exif and XMP share the marker 0xE1 and are told apart by the name at the start of each
    // segment.
    const Bytes file = fixtures::JpegWithSegments({{0xE1, ExifSegment(tiff)}, {0xE1, XmpSegment(xmp)}});
    WriteBytes(source, std::string(file.begin(), file.end()));
    for (OutputFormat format : {OutputFormat::Jpeg, OutputFormat::Png}) {
      for (double zoom : {0.5, 1.5}) {
        SCOPED_TRACE(std::string(OutputExtension(format)) + " at " + std::to_string(zoom) +
                     (motorola ? ", Motorola order" : ", Intel order"));
        State.Format = format;
        State.Zoom = zoom;
        RunOne(source, {}, true);
        ASSERT_EQ(View.Outcomes, std::vector<FileOutcome>{FileOutcome::Written});
        const Bytes out = ReadBytes(In(Out, std::string("tagged") + OutputExtension(format)));
        MemoryStream stream(out);
        PictureHeader header;
        PictureMetadata m;
        ASSERT_TRUE(ReadPictureHeader(stream, header, &m));
        // Orientation 6 is a quarter turn, so width and height change places before the zoom: 0.5
        // gives 4 x 8 and 1.5 gives 12 x 24. Stating the source's order would give 8 x 4 and fail.
        const uint32_t w = uint32_t(8 * zoom), h = uint32_t(16 * zoom);  // upright
        ASSERT_EQ(header.Width, int64_t(w));
        ASSERT_EQ(header.Height, int64_t(h));
        const Ifds read = ReadBlock(m.Exif, motorola);
        if (format == OutputFormat::Png) {
          // A PNG keeps the first IFD's sizes, where a JPEG has them taken out, so both settings
          // of that choice are seen through a whole run.
          EXPECT_EQ(read.at(0).at(ImageWidth), (Read{Short, 1, w}));
          EXPECT_EQ(read.at(0).at(ImageLength), (Read{Short, 1, h}));
        } else {
          EXPECT_EQ(read.at(0).count(ImageWidth) + read.at(0).count(ImageLength), 0u) << "none in a JPEG";
        }
        EXPECT_EQ(read.at(0).at(Orientation).Value, 1u);
        EXPECT_EQ(read.at(1).at(PixelX), (Read{Short, 1, w}));
        EXPECT_EQ(read.at(1).at(PixelY), (Read{Long, 1, h}));
        EXPECT_EQ(read.at(2).at(GpsLatitude).Value, 48u);
        if (format == OutputFormat::Jpeg) {
          const std::string px = "exif:PixelXDimension=\"" + std::to_string(w) + "\"";
          const std::string py = "exif:PixelYDimension=\"" + std::to_string(h) + "\"";
          const std::string written = S(m.Xmp);
          // The 30 spaces take up the difference: 16 to 4 is one digit fewer at zoom 0.5, and 8 to
          // 24 one more at 1.5, so the length stays that of the source.
          EXPECT_EQ(written.size(), xmp.size());
          EXPECT_NE(written.find("tiff:Orientation=\"1\" " + px + " " + py), std::string::npos) << written;
        } else {
          // The source's XMP does not come back from the PNG, so the sizes and orientation of that
          // output are stated by its Exif block alone.
          EXPECT_TRUE(m.Xmp.empty());
        }
      }
    }
  }
}

}  // namespace
