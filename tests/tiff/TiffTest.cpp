// TIFF input: every form of the fixtures against its reference, the header reader, the
// refused forms, the metadata, and damaged and hostile files.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "codecs/PictureHeader.h"
#include "codecs/PictureLoader.h"
#include "codecs/TiffFile.h"
#include "convert/PictureFiles.h"
#include "convert/SourcePicture.h"
#include "platform/ReadStream.h"
#include "tests/pipeline/RunFixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

const std::string Fixtures = PICTRIM_TIFF_FIXTURES;

#define SKIP_WITHOUT_FIXTURES()                                                                          \
  do {                                                                                                   \
    if (Fixtures.empty()) GTEST_SKIP() << "no host build given (PICTRIM_HOST_BUILD) for the TIFF fixtures"; \
  } while (0)

std::string Fixture(const std::string& name) { return Fixtures + "/" + name; }

Bytes Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Little-endian numbers of a file's bytes.
uint32_t Le(const Bytes& b, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b[at + size_t(i)];
  return v;
}
void PutLe(Bytes& b, size_t at, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// The entry of `tag` in the first directory; 0 when there is none.
size_t EntryOf(const Bytes& b, uint16_t tag) {
  const size_t directory = Le(b, 4, 4);
  const uint32_t count = Le(b, directory, 2);
  for (uint32_t i = 0; i < count; ++i) {
    const size_t at = directory + 2 + 12 * i;
    if (Le(b, at, 2) == tag) return at;
  }
  return 0;
}

struct Ppm {
  int Width = 0, Height = 0;
  Bytes Rgb;
};

Ppm ReadPpm(const std::string& path) {
  const Bytes b = Read(path);
  Ppm p;
  std::string head(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(b.size(), 32)));
  std::istringstream in(head);
  std::string magic;
  int max = 0;
  in >> magic >> p.Width >> p.Height >> max;
  const size_t start = static_cast<size_t>(in.tellg()) + 1;
  if (magic != "P6" || max != 255 || b.size() != start + size_t(p.Width) * p.Height * 3) return Ppm{};
  p.Rgb.assign(b.begin() + static_cast<std::ptrdiff_t>(start), b.end());
  return p;
}

// A conversion at the stored size.
struct AsStored : ProcessState {
  AsStored() {
    ZoomMode = true;
    Zoom = 1;
  }
};

// The largest difference of a sample between the picture and the reference.
int LargestDifference(Bitmap& picture, const Ppm& reference) {
  int largest = 0;
  for (int y = 0; y < reference.Height; ++y) {
    const uint8_t* row = picture.Row(y);
    for (int x = 0; x < reference.Width; ++x)
      for (int c = 0; c < 3; ++c)
        largest = std::max(largest, std::abs(int(row[3 * x + 2 - c]) - int(reference.Rgb[(size_t(y) * reference.Width + x) * 3 + c])));
  }
  return largest;
}

struct FormCase {
  const char* Name;
  int Tolerance;  // levels a sample may differ from the reference
};

// Lossless forms give their reference exactly; JPEG within a level of tiff2rgba (the same
// libjpeg-turbo in another build), palettes within a level (tiff2rgba scales 16-bit
// entries, we take their high byte), inks through a profile within a level of lcms2's
// own transform (ours goes through tables).
const FormCase Forms[] = {
    {"rgb8-none.tif", 0},          {"rgb8-lzw-predictor.tif", 0},     {"rgb8-deflate-8.tif", 0},
    {"rgb8-deflate-32946.tif", 0}, {"rgb8-packbits.tif", 0},          {"ycbcr-jpeg-420.tif", 1},
    {"rgb8-jpeg.tif", 1},          {"grey8-jpeg.tif", 1},             {"ycbcr-none-444.tif", 0},
    {"grey1-ccitt-rle.tif", 0},    {"grey1-ccitt-g3.tif", 0},         {"grey1-ccitt-g4.tif", 0},
    {"grey1-black-none.tif", 0},   {"grey2-black-none.tif", 0},       {"grey4-white-packbits.tif", 0},
    {"grey8-black-lzw.tif", 0},    {"grey8-white-deflate.tif", 0},    {"grey16-black-none.tif", 0},
    {"grey16-white-lzw.tif", 0},   {"palette4-lzw.tif", 1},           {"palette8-packbits.tif", 1},
    {"rgb16-none.tif", 0},         {"rgb16-deflate-bigendian.tif", 0}, {"rgba8-lzw.tif", 0},
    {"rgb8-lzw-bigtiff.tif", 0},   {"rgb8-tiled-deflate.tif", 0},     {"grey16-tiled-lzw.tif", 0},
    {"ycbcr-jpeg-tiled.tif", 1},   {"rgb8-planes-lzw.tif", 0},        {"rgb16-planes-tiled.tif", 0},
    {"rgb8-three-pages.tif", 0},   {"rgb8-orientation-2.tif", 0},     {"rgb8-orientation-3.tif", 0},
    {"rgb8-orientation-6.tif", 0}, {"rgb8-orientation-8.tif", 0},     {"cmyk8-none.tif", 0},
    {"cmyk16-lzw.tif", 0},         {"cmyk8-profile-lzw.tif", 1},
};

TEST(TiffForms, EveryFormDecodesUprightAsItsReference) {
  SKIP_WITHOUT_FIXTURES();
  for (const FormCase& form : Forms) {
    SCOPED_TRACE(form.Name);
    const Ppm reference = ReadPpm(Fixture(form.Name) + ".ppm");
    ASSERT_GT(reference.Width, 0) << "no reference";
    SourcePicture loaded = LoadSourcePicture(Fixture(form.Name), AsStored());
    ASSERT_NE(loaded.Picture, nullptr);
    ASSERT_EQ(loaded.Picture->Width(), reference.Width);
    ASSERT_EQ(loaded.Picture->Height(), reference.Height);
    EXPECT_LE(LargestDifference(*loaded.Picture, reference), form.Tolerance);
    EXPECT_EQ(loaded.Declared.Width, reference.Width);
    EXPECT_EQ(loaded.Declared.Height, reference.Height);
  }
}

TEST(TiffForms, NoOrientKeepsTheStoredPixels) {
  SKIP_WITHOUT_FIXTURES();
  AsStored state;
  state.ApplyOrientation = false;
  const Ppm stored = ReadPpm(Fixture("rgb8-lzw-predictor.tif.ppm"));
  for (const char* name : {"rgb8-orientation-3.tif", "rgb8-orientation-6.tif"}) {
    SCOPED_TRACE(name);
    SourcePicture loaded = LoadSourcePicture(Fixture(name), state);
    ASSERT_NE(loaded.Picture, nullptr);
    ASSERT_EQ(loaded.Picture->Width(), stored.Width);
    EXPECT_EQ(LargestDifference(*loaded.Picture, stored), 0);
  }
}

TEST(TiffForms, RefusedFormsGiveNoPictureThoughTheirSizeIsRead) {
  SKIP_WITHOUT_FIXTURES();
  for (const char* name : {"refused-lzma.tif", "refused-zstd.tif", "refused-webp.tif", "refused-jbig.tif",
                           "refused-float.tif",
                           "refused-grey32.tif", "refused-lab.tif"}) {
    SCOPED_TRACE(name);
    const DeclaredConversion declared = ReadDeclaredConversion(Fixture(name), AsStored());
    EXPECT_TRUE(declared.Declared);
    EXPECT_EQ(declared.Width, 37);
    SourcePicture loaded = LoadSourcePicture(Fixture(name), AsStored());
    EXPECT_EQ(loaded.Picture, nullptr);
    EXPECT_EQ(loaded.Refusal, FileOutcome::LoadFailed);
  }
}

struct HeaderCase {
  const char* Name;
  int Orientation;
  int64_t Pages;
  PictureColours Colours;
};

TEST(TiffHeader, GivesOrientationPagesAndColours) {
  SKIP_WITHOUT_FIXTURES();
  const HeaderCase cases[] = {
      {"rgb8-none.tif", 1, 1, PictureColours::Rgb},         {"rgb8-three-pages.tif", 1, 3, PictureColours::Rgb},
      {"rgb8-orientation-6.tif", 6, 1, PictureColours::Rgb}, {"grey8-white-deflate.tif", 1, 1, PictureColours::Grey},
      {"grey1-ccitt-g4.tif", 1, 1, PictureColours::Grey},    {"cmyk8-none.tif", 1, 1, PictureColours::Cmyk},
      {"palette8-packbits.tif", 1, 1, PictureColours::Rgb},  {"rgb8-lzw-bigtiff.tif", 1, 1, PictureColours::Rgb},
      {"rgb16-deflate-bigendian.tif", 1, 1, PictureColours::Rgb},
  };
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.Name);
    MemoryStream stream(Read(Fixture(c.Name)));
    PictureHeader header;
    ASSERT_TRUE(ReadPictureHeader(stream, header));
    EXPECT_EQ(header.Format, PictureFormat::Tiff);
    EXPECT_EQ(header.Width, 37);
    EXPECT_EQ(header.Height, 23);
    EXPECT_EQ(header.Orientation, c.Orientation);
    EXPECT_EQ(header.Pages, c.Pages);
    EXPECT_EQ(ColoursOf(header), c.Colours);
  }
}

TEST(TiffMetadata, ProfileAndXmpAreReadAndExifIsNotMade) {
  SKIP_WITHOUT_FIXTURES();
  MemoryStream stream(Read(Fixture("rgb8-profile-xmp.tif")));
  PictureHeader header;
  PictureMetadata metadata;
  ASSERT_TRUE(ReadPictureHeader(stream, header, &metadata));
  EXPECT_EQ(metadata.IccProfile, Read(Fixture("rgb.icc")));
  EXPECT_FALSE(metadata.IccProfileBroken);
  const std::string xmp(metadata.Xmp.begin(), metadata.Xmp.end());
  EXPECT_EQ(xmp, "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF/></x:xmpmeta>");
  EXPECT_TRUE(metadata.Exif.empty());

  // A JPEG output carries the packet; the colours go to sRGB through the profile.
  AsStored state;
  state.Format = OutputFormat::Jpeg;
  SourcePicture loaded = LoadSourcePicture(Fixture("rgb8-profile-xmp.tif"), state);
  ASSERT_NE(loaded.Picture, nullptr);
  EXPECT_EQ(loaded.Metadata.Xmp, metadata.Xmp);
  EXPECT_TRUE(loaded.Metadata.IccProfile.empty());
  EXPECT_NE(loaded.Colours, nullptr);
  EXPECT_FALSE(loaded.ProfileIgnored);

  // A profile tag of no bytes, or one that runs past the end of the file, is a broken
  // profile; the XMP packet is still read.
  for (const auto& [field, value] : {std::make_pair(4, 0u), std::make_pair(8, 0xFFFFFF00u)}) {
    Bytes broken = Read(Fixture("rgb8-profile-xmp.tif"));
    PutLe(broken, EntryOf(broken, 34675) + static_cast<size_t>(field), value, 4);
    MemoryStream brokenStream(broken);
    ASSERT_TRUE(ReadPictureHeader(brokenStream, header, &metadata));
    EXPECT_TRUE(metadata.IccProfileBroken);
    EXPECT_TRUE(metadata.IccProfile.empty());
    EXPECT_FALSE(metadata.Xmp.empty());
  }

  // Inks through the profile, converted as they are decoded.
  SourcePicture inks = LoadSourcePicture(Fixture("cmyk8-profile-lzw.tif"), state);
  ASSERT_NE(inks.Picture, nullptr);
  EXPECT_EQ(inks.Colours, nullptr);
  EXPECT_FALSE(inks.ProfileIgnored);
}

TEST(TiffNames, AreOfferedAsPictures) {
  for (const char* name : {"scan.tif", "scan.TIF", "a.tiff", "b.TiFf"}) EXPECT_TRUE(IsPictureFileName(name)) << name;
  for (const char* name : {".tif", "scan.tif.txt", "scan.tifff", "scan.ti"}) EXPECT_FALSE(IsPictureFileName(name)) << name;
}

class TiffRun : public pipelinetest::RunFixture {};

TEST_F(TiffRun, LaterPagesAreNoted) {
  SKIP_WITHOUT_FIXTURES();
  const std::string one = In(Src, "one.tif"), three = In(Src, "three.tif");
  pipelinetest::WriteBytes(one, [] { const Bytes b = Read(Fixture("rgb8-none.tif")); return std::string(b.begin(), b.end()); }());
  pipelinetest::WriteBytes(three, [] { const Bytes b = Read(Fixture("rgb8-three-pages.tif")); return std::string(b.begin(), b.end()); }());
  Run({one, three});
  const std::string note = "note Only the first of its 3 pages was converted.";
  EXPECT_EQ(std::count(View.Log.begin(), View.Log.end(), note), 1);
  ASSERT_EQ(View.Outcomes.size(), 2u);
  EXPECT_EQ(View.Outcomes[0], FileOutcome::Written);
  EXPECT_EQ(View.Outcomes[1], FileOutcome::Written);
  // The note belongs to the second file: it follows that file's name.
  const auto at = std::find(View.Log.begin(), View.Log.end(), note);
  const auto named = std::find_if(View.Log.begin(), View.Log.end(),
                                  [](const std::string& line) { return line.find("three.tif") != std::string::npos; });
  EXPECT_LT(named, at);
}

// ---------------------------------------------------------------------------------
// Damaged and hostile files.

// Decodes the bytes (a picture or none, never a crash) and reads their header; a picture
// has the size the header declared.
void DecodeAnyway(const Bytes& bytes) {
  MemoryStream stream(bytes);
  PictureHeader header;
  const bool declared = ReadPictureHeader(stream, header);
  BitmapPtr picture = DecodePicture(bytes.data(), bytes.size());
  if (picture) {
    ASSERT_TRUE(declared);
    EXPECT_EQ(picture->Width(), header.Width);
    EXPECT_EQ(picture->Height(), header.Height);
  }
}

// Cut at many lengths; and, since libtiff writes the directory after the data, with the
// data from many points on lost (zeros) and the directory kept.
TEST(TiffHostile, CutFilesGiveAPictureOrNone) {
  SKIP_WITHOUT_FIXTURES();
  for (const char* name : {"rgb8-lzw-predictor.tif", "ycbcr-jpeg-420.tif", "grey1-ccitt-g4.tif", "rgb8-tiled-deflate.tif",
                           "rgb16-planes-tiled.tif", "rgb8-lzw-bigtiff.tif", "ycbcr-none-444.tif", "cmyk8-profile-lzw.tif",
                           "rgb8-three-pages.tif"}) {
    SCOPED_TRACE(name);
    const Bytes whole = Read(Fixture(name));
    ASSERT_FALSE(whole.empty());
    const size_t step = std::max<size_t>(1, whole.size() / 400);
    for (size_t length = 0; length < whole.size(); length += step) {
      SCOPED_TRACE(length);
      DecodeAnyway(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length)));
    }
    if (whole[0] != 'I' || whole[2] != '*') continue;  // classic little-endian files
    const size_t directory = Le(whole, 4, 4);
    ASSERT_LT(directory, whole.size());
    for (size_t from = 8; from < directory; from += std::max<size_t>(1, directory / 100)) {
      SCOPED_TRACE("lost from " + std::to_string(from));
      Bytes lost = whole;
      std::fill(lost.begin() + static_cast<std::ptrdiff_t>(from), lost.begin() + static_cast<std::ptrdiff_t>(directory), 0);
      DecodeAnyway(lost);
    }
  }
}



// The first value of a SHORT or LONG entry, held in it or where it points.
uint32_t FirstValue(const Bytes& b, size_t entry) {
  const int size = Le(b, entry + 2, 2) == 3 ? 2 : 4;
  const size_t at = Le(b, entry + 4, 4) * size <= 4 ? entry + 8 : Le(b, entry + 8, 4);
  return Le(b, at, size);
}

TEST(TiffHostile, PatchedFieldsGiveAPictureOrNone) {
  SKIP_WITHOUT_FIXTURES();
  // Values put into an entry's count or value field: small, large, beyond the file.
  const uint32_t values[] = {0, 1, 2, 3, 7, 15, 16, 17, 255, 256, 65535, 65536, 0x7FFFFFFF, 0xFFFFFFFF};
  // Image sides, bits, compression, photometric, strip offsets, samples, rows a strip,
  // byte counts, planar, colour map, tile sides, tile offsets and counts, extra samples,
  // sample format, ICC, XMP.
  const uint16_t tags[] = {256, 257, 258, 259, 262, 273, 277, 278, 279, 284, 320, 322, 323, 324, 325, 338, 339, 34675, 700};
  const auto start = std::chrono::steady_clock::now();
  for (const char* name : {"rgb8-lzw-predictor.tif", "ycbcr-jpeg-420.tif", "grey1-ccitt-g4.tif", "rgb8-tiled-deflate.tif",
                           "palette4-lzw.tif", "rgb16-planes-tiled.tif", "rgb8-profile-xmp.tif", "ycbcr-none-444.tif"}) {
    const Bytes whole = Read(Fixture(name));
    ASSERT_GT(whole.size(), 8u);
    for (uint16_t tag : tags) {
      const size_t entry = EntryOf(whole, tag);
      if (!entry) continue;
      for (uint32_t v : values)
        for (size_t field : {size_t(4), size_t(8)}) {
          SCOPED_TRACE(std::string(name) + " tag " + std::to_string(tag) + " field " + std::to_string(field) + " = " +
                       std::to_string(v));
          Bytes patched = whole;
          PutLe(patched, entry + field, v, 4);
          DecodeAnyway(patched);
        }
    }
    // The directory's count, and its next-directory offset pointing back at itself.
    const size_t directory = Le(whole, 4, 4);
    for (uint32_t v : {0u, 1u, 0xFFFFu}) {
      Bytes patched = whole;
      PutLe(patched, directory, v, 2);
      DecodeAnyway(patched);
    }
    Bytes looped = whole;
    PutLe(looped, directory + 2 + 12 * Le(whole, directory, 2), uint32_t(directory), 4);
    DecodeAnyway(looped);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(120));
}

// libjpeg only warns about damaged data and fills the rest with grey: such a TIFF is
// refused as such a JPEG is.
TEST(TiffHostile, DamagedJpegDataGivesNoPicture) {
  SKIP_WITHOUT_FIXTURES();
  const Bytes whole = Read(Fixture("ycbcr-jpeg-420.tif"));
  ASSERT_NE(DecodePicture(whole.data(), whole.size()), nullptr);
  // The first strip's data: its offset and byte count.
  const size_t offsets = EntryOf(whole, 273), counts = EntryOf(whole, 279);
  ASSERT_TRUE(offsets && counts);
  const uint32_t start = FirstValue(whole, offsets), bytes = FirstValue(whole, counts);
  ASSERT_GT(bytes, 64u);
  // Its entropy-coded data after the tables, cut short by an end of image.
  Bytes cut = whole;
  cut[start + bytes - 40] = 0xFF, cut[start + bytes - 39] = 0xD9;
  EXPECT_EQ(DecodePicture(cut.data(), cut.size()), nullptr);
}

TEST(TiffHostile, HugeDeclaredSidesAreRefusedBeforeDecoding) {
  SKIP_WITHOUT_FIXTURES();
  Bytes huge = Read(Fixture("rgb8-none.tif"));
  for (uint16_t tag : {256, 257}) {
    PutLe(huge, EntryOf(huge, tag) + 2, 4, 2);  // LONG
    PutLe(huge, EntryOf(huge, tag) + 8, 200000, 4);
  }
  pipelinetest::WriteBytes("huge.tif", std::string(huge.begin(), huge.end()));
  const DeclaredConversion declared = ReadDeclaredConversion("huge.tif", AsStored());
  EXPECT_TRUE(declared.Declared);
  EXPECT_FALSE(declared.Fits);
  EXPECT_EQ(LoadSourcePicture("huge.tif", AsStored()).Refusal, FileOutcome::TooLarge);
  std::remove("huge.tif");
}

TEST(TiffHostile, DecodeBytesCountBlocksAndRasters) {
  TiffLayout layout;
  layout.Width = 1000, layout.Height = 500, layout.SamplesPerPixel = 3, layout.BitsPerSample = 16;
  layout.RowsPerStrip = 10, layout.Blocks = 50, layout.Photometric = 2;
  // A strip of 10 rows of 6000 bytes, the tables of 50 strips.
  EXPECT_EQ(TiffDecodeBytes(layout), 60000u + 50u * 16);
  layout.Planar = 2;  // and a strip of one plane; three times the strips
  EXPECT_EQ(TiffDecodeBytes(layout), 60000u + 20000u + 150u * 16);
  layout.Planar = 1, layout.Tiled = true, layout.TileWidth = 256, layout.TileLength = 256, layout.Blocks = 8;
  // A row of four whole tiles and one tile.
  EXPECT_EQ(TiffDecodeBytes(layout), 1024u * 6 * 256 + 256u * 6 * 256 + 8u * 16);
  layout.Tiled = false, layout.Photometric = 6, layout.Compression = 5, layout.BitsPerSample = 8, layout.Blocks = 50;
  // YCbCr that libtiff converts: its RGBA raster too.
  EXPECT_EQ(TiffDecodeBytes(layout), 1000u * 500 * 4 + 30000u + 50u * 16);
  // A tile side out of all proportion saturates rather than wraps.
  layout.Tiled = true, layout.TileWidth = UINT64_MAX, layout.TileLength = UINT64_MAX;
  EXPECT_EQ(TiffDecodeBytes(layout), UINT64_MAX);
}

}  // namespace
