// JPEG and PNG outputs: the writers' round trips through our decoders, the metadata they
// carry (the Exif block made right for an upright picture of another size, the profile,
// the XMP packet and comments), what a source's broken blocks leave, and whole runs in each
// format.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "codecs/ExifBlock.h"
#include "codecs/ExifOrientation.h"
#include "codecs/JpegEncoder.h"
#include "codecs/PictureHeader.h"
#include "codecs/PictureLoader.h"
#include "codecs/PngEncoder.h"
#include "tests/Corpus.h"
#include "tests/loader/PictureFixtures.h"
#include "tests/pipeline/RunFixture.h"
#include "tests/png/PngTestSupport.h"

namespace {

using namespace pipelinetest;
using fixtures::Bytes;

// ---- Exif blocks -------------------------------------------------------------------

// A TIFF block in either byte order: IFD0 with the orientation, a pointer to an Exif IFD
// holding one rational, and (when `thumbnail`) IFD1 pointing at a thumbnail of 40 bytes;
// `after` puts a value of IFD0 behind the thumbnail, where cutting would lose it.
class TiffMaker {
 public:
  explicit TiffMaker(bool motorola) : Motorola(motorola) {}

  // Builds the block front to back, with the offsets worked out first because earlier entries
  // point at later data. The appends below must keep to that layout: a changed size or order
  // leaves the pointers wrong. `after` needs `thumbnail` as well, since the artist's offset then
  // counts IFD1 and the 40 thumbnail bytes as lying before it.
  Bytes Make(uint16_t orientation, bool thumbnail, bool after) {
    Bytes b;
    // Both bytes of the mark are equal, so it reads the same in either order; what follows depends
    // on the order chosen.
    Put(b, Motorola ? 0x4D4D : 0x4949, 2);
    Put(b, 42, 2);
    Put(b, 8, 4);
    // IFD0 at 8: orientation, Exif pointer, artist (ASCII of 20 bytes stored outside).
    const size_t ifd0 = 8, exifIfd = ifd0 + 2 + 3 * 12 + 4, rational = exifIfd + 2 + 12 + 4;
    // With `after` false the offsets are: Exif IFD 50, rational 68, artist 76, IFD1 96, thumbnail
    // 126, end 166. With `after` true IFD1 moves up to 76, the thumbnail to 106 and the artist to
    // 146, and the block again ends at 166.
    const size_t artistHere = rational + 8, ifd1 = artistHere + (after ? 0 : 20);
    const size_t thumb = ifd1 + 2 + 2 * 12 + 4, artistAfter = thumb + 40;
    const size_t artist = after ? artistAfter : artistHere;
    Put(b, 3, 2);
    Entry(b, 0x0112, 3, 1, orientation);
    Entry(b, 0x8769, 4, 1, uint32_t(exifIfd));
    Entry(b, 0x013B, 2, 20, uint32_t(artist));
    // A next-IFD offset of 0 ends the chain, which is how a block without a thumbnail is told from
    // one with it.
    Put(b, thumbnail ? uint32_t(ifd1) : 0, 4);
    // Exif IFD: exposure time 1/250.
    Put(b, 1, 2);
    Entry(b, 0x829A, 5, 1, uint32_t(rational));
    Put(b, 0, 4);
    // The rational is two 4-byte numbers, numerator then denominator, and has to start at
    // `rational` (68), straight after the Exif IFD's next offset.
    Put(b, 1, 4);
    Put(b, 250, 4);
    if (!after) b.insert(b.end(), 20, 'A');
    if (thumbnail) {
      Put(b, 2, 2);
      // 0x0201 holds the thumbnail's offset and 0x0202 its length, which must match the 40 bytes
      // appended below.
      Entry(b, 0x0201, 4, 1, uint32_t(thumb));
      Entry(b, 0x0202, 4, 1, 40);
      Put(b, 0, 4);
      // No other byte of the block is 0xD8, so counting that value tells whether the thumbnail's
      // bytes are still there.
      b.insert(b.end(), 40, 0xD8);
    }
    if (after) b.insert(b.end(), 20, 'A');
    return b;
  }

  // Reads in the block's own byte order at a fixed place, 8 + 2 + 36 = 46, so it holds just for
  // blocks whose IFD0 starts at 8 and has three entries, as Make lays them out.
  uint32_t Next(const Bytes& b) const {  // the next-IFD offset of IFD0
    const size_t at = 8 + 2 + 3 * 12;
    return Motorola ? uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3]
                    : uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
  }

 private:
  // Appends the low `bytes` bytes of `v`. For 0x0112 in two bytes, Motorola order shifts by 8 and
  // then 0 and gives 01 12; Intel order shifts by 0 and then 8 and gives 12 01.
  void Put(Bytes& b, uint32_t v, int bytes) const {
    for (int i = 0; i < bytes; ++i) b.push_back(uint8_t(v >> (8 * (Motorola ? bytes - 1 - i : i))));
  }
  void Entry(Bytes& b, uint16_t tag, uint16_t type, uint32_t count, uint32_t value) const {
    Put(b, tag, 2);
    Put(b, type, 2);
    Put(b, count, 4);
    // A single SHORT stands in the first two bytes of the 4-byte value field. Written as one
    // 4-byte number in Motorola order, orientation 6 would be 00 00 00 06 and a reader taking the
    // first two bytes would see 0.
    if (type == 3 && count == 1) {
      Put(b, value, 2);
      Put(b, 0, 2);
    } else {
      Put(b, value, 4);
    }
  }
  // True for big-endian blocks ("MM"), false for little-endian ones ("II"); Put and Next both
  // follow it, so a block must be read by the maker that built it.
  bool Motorola;
};

TEST(ExifForOutput, OrientationUprightAndThumbnailGone) {
  for (bool motorola : {false, true}) {
    SCOPED_TRACE(motorola ? "Motorola order" : "Intel order");
    TiffMaker maker(motorola);
    // Thumbnail at the end: the block is cut where IFD1 began.
    Bytes cut = maker.Make(6, true, false);
    // The call changes the block in place, so its size is noted beforehand.
    const size_t whole = cut.size();
    ASSERT_TRUE(ExifForWrittenPicture(cut, 100, 50));
    EXPECT_EQ(ExifOrientation(cut.data(), cut.size()), 1);
    EXPECT_EQ(maker.Next(cut), 0u);
    // 166 - 30 - 40 = 96: IFD1 with its two entries and the thumbnail are gone, and the block ends
    // where IFD1 began, right behind the artist.
    EXPECT_EQ(cut.size(), whole - (2 + 2 * 12 + 4) - 40);
    // A value lies behind the thumbnail: nothing is cut, the thumbnail's bytes are cleared.
    Bytes kept = maker.Make(8, true, true);
    const Bytes before = kept;
    ASSERT_TRUE(ExifForWrittenPicture(kept, 100, 50));
    EXPECT_EQ(kept.size(), before.size());
    EXPECT_EQ(ExifOrientation(kept.data(), kept.size()), 1);
    EXPECT_EQ(maker.Next(kept), 0u);
    // Clearing matters because the size stays at 166: unlinking IFD1 alone would leave the old
    // picture's thumbnail readable in the file.
    EXPECT_EQ(std::count(kept.begin(), kept.end(), 0xD8), 0) << "the thumbnail's bytes are gone";
    EXPECT_EQ(std::count(kept.begin(), kept.end(), 'A'), 20) << "the artist is kept";
    // No thumbnail: only the orientation changes.
    Bytes plain = maker.Make(3, false, false);
    Bytes expected = plain;
    ASSERT_TRUE(ExifForWrittenPicture(plain, 100, 50));
    EXPECT_EQ(plain.size(), expected.size());
    EXPECT_EQ(ExifOrientation(plain.data(), plain.size()), 1);
  }
  // Blocks that cannot be changed safely are left out.
  TiffMaker maker(false);
  const Bytes good = maker.Make(6, true, false);
  // In order: an empty block; 7 bytes, one short of the TIFF header; 30 bytes, which end inside
  // IFD0's second entry (22 to 33); a wrong byte-order mark; 41 in place of 42; and an IFD0 offset
  // of 240 in a block of 166 bytes.
  const std::vector<Bytes> broken = {
      {}, Bytes(good.begin(), good.begin() + 7), Bytes(good.begin(), good.begin() + 30),
      [&] { Bytes b = good; b[0] = 'X'; return b; }(), [&] { Bytes b = good; b[2] = 41; return b; }(),
      [&] { Bytes b = good; b[4] = 0xF0; return b; }()};
  for (size_t i = 0; i < broken.size(); ++i) {
    Bytes b = broken[i];
    EXPECT_FALSE(ExifForWrittenPicture(b, 100, 50)) << "broken block " << i;
  }
}

// ---- metadata read from sources ------------------------------------------------------

Bytes Named(const std::string& name, const Bytes& data) {
  // JPEG's ICC and XMP segments and PNG's iCCP chunk share this start: a name, its terminating
  // zero, then the data.
  Bytes b(name.begin(), name.end());
  b.push_back(0);
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

// One APP2 segment of a profile: the name, the chunk's number counted from 1, the number of
// chunks, then its part of the profile.
Bytes IccSegment(int sequence, int count, const Bytes& part) {
  Bytes b = Named("ICC_PROFILE", {uint8_t(sequence), uint8_t(count)});
  b.insert(b.end(), part.begin(), part.end());
  return b;
}

// A header that fails to read is recorded as a test failure, yet the metadata is still returned:
// gtest's ASSERT macros return without a value and cannot be used here.
PictureMetadata MetadataOf(const Bytes& file) {
  MemoryStream stream(file);
  PictureHeader header;
  PictureMetadata metadata;
  EXPECT_TRUE(ReadPictureHeader(stream, header, &metadata));
  return metadata;
}

TEST(SourceMetadata, JpegSegmentsAndTheirFaults) {
  const Bytes tiff = TiffMaker(false).Make(6, false, false);
  // The six bytes "Exif\0\0" belong to the JPEG segment; the metadata is expected to hold the bare
  // TIFF block, the same form PNG's eXIf chunk stores.
  Bytes exif = {'E', 'x', 'i', 'f', 0, 0};
  exif.insert(exif.end(), tiff.begin(), tiff.end());
  const Bytes a = {1, 2, 3}, b = {4, 5}, c = {6};
  // The profile's chunks stand in the order 2, 3, 1 with other segments between them, so joining
  // them as they come would give 4, 5, 6, 1, 2, 3.
  const PictureMetadata all = MetadataOf(fixtures::JpegWithSegments({{0xE1, exif},
                                                  {0xE2, IccSegment(2, 3, b)},
                                                  {0xE1, Named("http://ns.adobe.com/xap/1.0/", {'<', 'x', '/', '>'})},
                                                  {0xE2, IccSegment(3, 3, c)},
                                                  {0xFE, {'h', 'i'}},
                                                  {0xE2, IccSegment(1, 3, a)},
                                                  {0xFE, {'t', 'w', 'o'}}}));
  EXPECT_EQ(all.Exif, tiff);
  EXPECT_EQ(all.IccProfile, (Bytes{1, 2, 3, 4, 5, 6})) << "chunks put in their sequence";
  EXPECT_EQ(all.Xmp, (Bytes{'<', 'x', '/', '>'}));
  EXPECT_EQ(all.Comments, (std::vector<Bytes>{{'h', 'i'}, {'t', 'w', 'o'}}));

  const struct {
    const char* Name;
    std::vector<std::pair<uint8_t, Bytes>> Segments;
  } broken[] = {
      {"a chunk missing", {{0xE2, IccSegment(1, 3, a)}, {0xE2, IccSegment(3, 3, c)}}},
      {"a chunk doubled", {{0xE2, IccSegment(1, 2, a)}, {0xE2, IccSegment(1, 2, b)}}},
      {"a number out of range", {{0xE2, IccSegment(1, 2, a)}, {0xE2, IccSegment(3, 2, b)}}},
      {"counts that disagree", {{0xE2, IccSegment(1, 2, a)}, {0xE2, IccSegment(2, 3, b)}}},
      {"number 0", {{0xE2, IccSegment(0, 1, a)}}},
  };
  for (const auto& c2 : broken) {
    SCOPED_TRACE(c2.Name);
    // A faulty profile is dropped whole, with no part of it handed on, while the picture's header
    // must still be read: MetadataOf checks that.
    EXPECT_TRUE(MetadataOf(fixtures::JpegWithSegments(c2.Segments)).IccProfile.empty());
  }
}

TEST(SourceMetadata, PngChunksAndTheirFaults) {
  const Bytes tiff = TiffMaker(true).Make(6, false, false);
  const Bytes profile(3000, 0x5A);
  // The name takes bytes 0 to 10, its zero byte 11 and the compression method byte 12, which is
  // the byte the "method 1" case below changes; the zlib stream follows.
  Bytes iccp = Named("ICC profile", {0});
  const Bytes packed = pngtest::Zlib(profile);
  iccp.insert(iccp.end(), packed.begin(), packed.end());
  // Two rows, each a filter byte and two RGB pixels of 3 bytes: 14 bytes in all.
  const Bytes idat = pngtest::Zlib(Bytes(2 * (1 + 3 * 2), 0));
  const Bytes good = pngtest::PngFile().Signature().Chunk("IHDR", pngtest::Header(2, 2, 8, 2)).Chunk("iCCP", iccp)
                         .Chunk("eXIf", tiff).Chunk("IDAT", idat).Chunk("IEND", {}).Build();
  const PictureMetadata read = MetadataOf(good);
  EXPECT_EQ(read.IccProfile, profile);
  EXPECT_EQ(read.Exif, tiff);
  Bytes cutStream = iccp;
  // Six bytes take away zlib's 4-byte checksum and the last two bytes of the compressed data, so
  // the stream cannot end properly although the chunk around it is whole.
  cutStream.resize(cutStream.size() - 6);
  // `Profile` and `Exif` say which block should survive. A damaged CRC costs just the chunk it
  // belongs to, and blocks behind IDAT are not picked up. These files stop without an IEND and
  // must still read.
  const struct {
    const char* Name;
    Bytes File;
    bool Profile, Exif;
  } cases[] = {
      {"iCCP with a damaged CRC", pngtest::PngFile().Signature().Chunk("IHDR", pngtest::Header(2, 2, 8, 2))
                                      .Chunk("iCCP", iccp, true).Chunk("eXIf", tiff).Chunk("IDAT", idat).Build(), false, true},
      {"eXIf with a damaged CRC", pngtest::PngFile().Signature().Chunk("IHDR", pngtest::Header(2, 2, 8, 2))
                                      .Chunk("iCCP", iccp).Chunk("eXIf", tiff, true).Chunk("IDAT", idat).Build(), true, false},
      {"iCCP with a cut stream", pngtest::PngFile().Signature().Chunk("IHDR", pngtest::Header(2, 2, 8, 2))
                                     .Chunk("iCCP", cutStream).Chunk("IDAT", idat).Build(), false, false},
      {"iCCP with method 1", pngtest::PngFile().Signature().Chunk("IHDR", pngtest::Header(2, 2, 8, 2))
                                 .Chunk("iCCP", [&] { Bytes b = iccp; b[12] = 1; return b; }()).Chunk("IDAT", idat).Build(), false, false},
      {"blocks after the image data", pngtest::PngFile().Signature().Chunk("IHDR", pngtest::Header(2, 2, 8, 2))
                                          .Chunk("IDAT", idat).Chunk("iCCP", iccp).Chunk("eXIf", tiff).Build(), false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const PictureMetadata m = MetadataOf(c.File);
    EXPECT_EQ(!m.IccProfile.empty(), c.Profile);
    EXPECT_EQ(!m.Exif.empty(), c.Exif);
  }
}

// ---- the writers ---------------------------------------------------------------------

// A picture of gradients and an edge, BGR rows.
BitmapPtr MakePicture(int32_t width, int32_t height) {
  BitmapPtr b = Bitmap::Create(width, height);
  b->SetEncoding(PixelEncoding::Rgb24);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      uint8_t* p = b->Row(y) + 3 * x;
      // The ramp runs from 0 in the first column to 255 in the last. The max keeps a picture one
      // pixel wide from dividing by zero, and the next line does the same for the height.
      p[0] = uint8_t(x * 255 / std::max(1, width - 1));
      p[1] = uint8_t(y * 255 / std::max(1, height - 1));
      p[2] = x > width / 2 ? 230 : 30;
    }
  return b;
}

// Sets the passed bitmap itself to Rgb24, hence the non-const reference, then takes 3 bytes a
// pixel from each row, so row padding never enters a comparison.
std::vector<uint8_t> RowsOf(Bitmap& b) {
  b.SetEncoding(PixelEncoding::Rgb24);
  std::vector<uint8_t> out;
  for (int32_t y = 0; y < b.Height(); ++y) out.insert(out.end(), b.Row(y), b.Row(y) + 3 * b.Width());
  return out;
}

// Writes through a file of the test's folder and reads the bytes back.
class Written : public RunFixture {
 protected:
  // `write` gets the open file and returns whether it succeeded. Calls in a test share one path,
  // so the bytes are handed back and not the path.
  template <class Write>
  Bytes Through(Write write) {
    const std::string path = In(Out, "written");
    platform::OutputFile file;
    EXPECT_TRUE(file.Create(path));
    EXPECT_TRUE(write(file));
    // Closed before reading, so that the bytes read back are those of the finished file.
    file.Close();
    return ReadBytes(path);
  }
};

TEST_F(Written, PngDecodesToTheSamePixelsAtEverySize) {
  // Sizes around the segments of the image data: one row, a segment, several windows.
  for (auto size : {std::pair<int32_t, int32_t>{1, 1}, {3, 2}, {97, 61}, {300, 1100}, {4000, 500}}) {
    SCOPED_TRACE(std::to_string(size.first) + "x" + std::to_string(size.second));
    BitmapPtr picture = MakePicture(size.first, size.second);
    const Bytes png = Through([&](platform::OutputFile& f) { return WritePng(*picture, PictureMetadata{}, f); });
    BitmapPtr back = DecodePicture(png.data(), png.size());
    ASSERT_NE(back, nullptr);
    // PNG is lossless, so the rows must be equal byte for byte, from 3 bytes of pixels at 1 x 1 to
    // 6,000,000 at 4000 x 500.
    EXPECT_EQ(RowsOf(*back), RowsOf(*picture));
  }
}

TEST_F(Written, JpegDecodesCloseToThePictureAtEveryQuality) {
  BitmapPtr picture = MakePicture(120, 90);
  const std::vector<uint8_t> original = RowsOf(*picture);
  size_t previous = 0;
  for (int quality : {1, 50, 90, 100}) {
    for (bool full : {false, true}) {
      SCOPED_TRACE("quality " + std::to_string(quality) + (full ? ", 4:4:4" : ", 4:2:0"));
      const Bytes jpeg =
          Through([&](platform::OutputFile& f) { return WriteJpeg(*picture, JpegOptions{quality, full}, {}, f); });
      BitmapPtr back = DecodePicture(jpeg.data(), jpeg.size());
      ASSERT_NE(back, nullptr);
      const std::vector<uint8_t> decoded = RowsOf(*back);
      ASSERT_EQ(decoded.size(), original.size());
      double total = 0;
      // Both bytes are promoted to int before the subtraction, so 10 - 12 gives -2 and counts as 2
      // and does not wrap to 254.
      for (size_t i = 0; i < decoded.size(); ++i) total += std::abs(decoded[i] - original[i]);
      const double mean = total / decoded.size();
      // The limit is on the mean difference per colour byte. At quality 90 the 120 x 90 picture's
      // 32,400 bytes may differ by less than 81,000 in total.
      EXPECT_LT(mean, quality >= 90 ? 2.5 : quality >= 50 ? 5 : 40);
      // Sizes are compared among the 4:2:0 files alone: `previous` carries over from one quality
      // to the next, and a 4:4:4 size in it would mix the effect of the subsampling into the
      // comparison.
      if (!full) {
        EXPECT_GT(jpeg.size(), previous) << "a higher quality is a larger file";
        previous = jpeg.size();
      }
      // Baseline with tables of its own (DHT after the frame's DQT; no SOF2).
      bool baseline = false, progressive = false;
      // Looks for the frame markers FF C0 (baseline) and FF C2 (progressive) as plain byte pairs.
      // Coded image data cannot imitate them, because an FF there is followed by a stuffed 00 or a
      // restart marker.
      for (size_t i = 0; i + 1 < jpeg.size(); ++i) {
        baseline = baseline || (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0);
        progressive = progressive || (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC2);
      }
      EXPECT_TRUE(baseline);
      EXPECT_FALSE(progressive);
    }
  }
}

TEST_F(Written, MetadataGoesIntoBothFormats) {
  PictureMetadata m;
  // Already upright and without a thumbnail, so the block can be expected back unchanged.
  m.Exif = TiffMaker(false).Make(1, false, false);
  m.IccProfile = Bytes(150000, 0x11);  // three APP2 chunks
  // One differing byte, so that chunks joined in the wrong order show. A segment holds at most
  // 65,519 profile bytes, which puts index 70000 in the second of the three chunks.
  m.IccProfile[70000] = 0x22;
  m.Xmp = {'<', 'x', '/', '>'};
  m.Comments = {{'o', 'n', 'e'}, {'t', 'w', 'o'}};
  BitmapPtr picture = MakePicture(20, 10);
  const Bytes jpeg = Through([&](platform::OutputFile& f) { return WriteJpeg(*picture, JpegOptions{}, m, f); });
  const PictureMetadata fromJpeg = MetadataOf(jpeg);
  EXPECT_EQ(fromJpeg.Exif, m.Exif);
  EXPECT_EQ(fromJpeg.IccProfile, m.IccProfile);
  EXPECT_EQ(fromJpeg.Xmp, m.Xmp);
  EXPECT_EQ(fromJpeg.Comments, m.Comments);
  const Bytes png = Through([&](platform::OutputFile& f) { return WritePng(*picture, m, f); });
  const PictureMetadata fromPng = MetadataOf(png);
  EXPECT_EQ(fromPng.Exif, m.Exif);
  EXPECT_EQ(fromPng.IccProfile, m.IccProfile);
  EXPECT_TRUE(fromPng.Xmp.empty() && fromPng.Comments.empty()) << "XMP and comments go into JPEG files only";
  // Without metadata neither file has any.
  EXPECT_TRUE(MetadataOf(Through([&](platform::OutputFile& f) { return WriteJpeg(*picture, JpegOptions{}, {}, f); })).Empty());
  EXPECT_TRUE(MetadataOf(Through([&](platform::OutputFile& f) { return WritePng(*picture, {}, f); })).Empty());
}

TEST_F(Written, AStoppedWriteEndsAndSaysSo) {
  BitmapPtr picture = MakePicture(2000, 1500);
  // Set before the first write, so the outcome does not depend on timing. StopWhen takes its
  // address, so it is declared outside the loop and outlives each file.
  std::atomic<bool> stop{true};
  for (int format = 0; format < 2; ++format) {
    SCOPED_TRACE(format ? "PNG" : "JPEG");
    platform::OutputFile file;
    ASSERT_TRUE(file.Create(In(Out, "stopped")));
    file.StopWhen(&stop);
    EXPECT_FALSE(format ? WritePng(*picture, {}, file) : WriteJpeg(*picture, JpegOptions{}, {}, file));
  }
}

// ---- whole runs ------------------------------------------------------------------

class FormatRun : public RunFixture {};

// Each format's outputs: the name's extension, the size, the source's Exif (orientation 1,
// no thumbnail) unless stripped, and its profile where the stored colours are kept.
TEST_F(FormatRun, OutputsOfEachFormatWithTheirMetadata) {
  SKIP_WITHOUT_CORPUS();
  const std::string source = In(Src, "sample.jpg");
  fs::copy_file(std::string(PICTRIM_CORPUS) + "/jpeg/pillow/pil_sample_rgb.jpg", source);  // 100 x 100, Exif, ICC
  const PictureMetadata original = [&] {
    const Bytes file = ReadBytes(source);
    return MetadataOf(file);
  }();
  // Without these two checks a source that had lost its metadata would let the comparisons below
  // pass on empty blocks.
  ASSERT_FALSE(original.Exif.empty());
  ASSERT_FALSE(original.IccProfile.empty());
  // The first three flags are settings for the run, the last two what its output should carry. The
  // metadata stays unless stripped; the profile also needs the colours unconverted or KeepProfile
  // set.
  struct Case {
    const char* Name;
    bool Strip, ConvertColours, KeepProfile;
    bool Metadata, Profile;
  };
  const Case cases[] = {
      {"converted to sRGB", false, true, false, true, false},
      {"stored colours kept with their profile", false, true, true, true, true},
      {"stored colours", false, false, false, true, true},
      {"stripped", true, true, false, false, false},
      {"stripped, stored colours", true, false, false, false, false},
  };
  for (OutputFormat format : {OutputFormat::Jpeg, OutputFormat::Png}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(OutputExtension(format)) + ", " + c.Name);
      State.Format = format;
      State.StripMetadata = c.Strip;
      State.ConvertColours = c.ConvertColours;
      State.KeepProfile = c.KeepProfile;
      State.SilenceMode = true;
      // A fresh recorder for each run, as Outcomes is compared with exactly one entry.
      View = RecorderView();
      Run({source});
      ASSERT_EQ(View.Outcomes, std::vector<FileOutcome>{FileOutcome::Written});
      const std::string output = In(Out, std::string("sample") + OutputExtension(format));
      const Bytes file = ReadBytes(output);
      BitmapPtr back = DecodePicture(file.data(), file.size());
      ASSERT_NE(back, nullptr);
      // Half of the source's 100 pixels; the test sets no size itself and relies on the fixture's
      // State for it.
      EXPECT_EQ(back->Width(), 50);
      EXPECT_EQ(back->Height(), 50);
      const PictureMetadata m = MetadataOf(file);
      EXPECT_EQ(m.IccProfile, c.Profile ? original.IccProfile : std::vector<uint8_t>{});
      // Empty covers every kind of block, and the Exif checks below need a block to look at, so a
      // stripped output ends here.
      if (!c.Metadata) {
        EXPECT_TRUE(m.Empty());
        continue;
      }
      ASSERT_FALSE(m.Exif.empty());
      EXPECT_EQ(ExifOrientation(m.Exif.data(), m.Exif.size()), 1);
      EXPECT_LT(m.Exif.size(), original.Exif.size()) << "the thumbnail is cut off";
    }
  }
}

}  // namespace
