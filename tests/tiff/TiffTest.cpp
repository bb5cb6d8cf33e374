// TIFF input: every form of the fixtures against its reference, the header reader, the
// refused forms, the metadata, and damaged and hostile files.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "codecs/PictureHeader.h"
#include "codecs/PictureLoader.h"
#include "codecs/TiffDecoder.h"
#include "codecs/TiffFile.h"
#include "convert/PictureFiles.h"
#include "convert/SourcePicture.h"
#include "platform/ReadStream.h"
#include "tests/pipeline/RunFixture.h"
#include "tests/tiff/TiffWriter.h"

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
    {"cmyk16-lzw.tif", 0},         {"cmyk8-profile-lzw.tif", 1},      {"ycbcr-none-tiled.tif", 0},
    {"large-rgb8-lzw-strip.tif", 0}, {"large-rgba8-planes-none.tif", 0},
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

// What a row decode is counted for follows what it reads and holds: a strip's RGBA, not
// the picture's; a row of a large strip and libtiff's read-ahead, not the strip; a handle
// for each plane read a row at a time, and for each thread decoding side by side; 24
// bytes for each block's offset and byte count; the directory's values; libtiff's
// chopped strips of a single uncompressed one; and a sum beyond 64 bits saturates.
TEST(TiffHostile, RowDecodeBytesCountWhatTheDecodeHolds) {
  TiffLayout layout;
  layout.Width = 1000, layout.Height = 500, layout.SamplesPerPixel = 3, layout.BitsPerSample = 8;
  layout.Photometric = 6, layout.Compression = 1, layout.RowsPerStrip = 10, layout.FileBytes = 2000000;
  EXPECT_EQ(TiffReadingOf(TiffBlocksOf(layout)), TiffReading::RgbaStrips);
  EXPECT_EQ(TiffOwnBytes(TiffBlocksOf(layout)), 1000u * 10 * 4);

  layout.Width = 1200, layout.Photometric = 2, layout.Compression = 5, layout.BitsPerSample = 16;
  layout.Height = 1000, layout.RowsPerStrip = 1000;
  const TiffBlocks strip = TiffBlocksOf(layout);
  ASSERT_EQ(TiffReadingOf(strip), TiffReading::Rows);
  EXPECT_EQ(TiffOwnBytes(strip), 7200u);
  EXPECT_EQ(TiffHandles(strip), 1u);
  EXPECT_LT(TiffRowDecodeBytes(layout), 1200u * 1000 * 6 / 4);
  EXPECT_GE(TiffLibraryBytes(layout), 2u * (16 * 7200 + 5000));
  layout.Planar = 2, layout.Height = 2000, layout.RowsPerStrip = 2000;
  EXPECT_EQ(TiffHandles(TiffBlocksOf(layout)), 3u);
  layout.Planar = 1, layout.RowsPerStrip = 10;
  EXPECT_EQ(TiffReadingOf(TiffBlocksOf(layout)), TiffReading::Strips);
  EXPECT_EQ(TiffHandles(TiffBlocksOf(layout)), TiffDecodeThreads());

  TiffLayout tiles;
  tiles.Width = 256, tiles.Height = 256, tiles.SamplesPerPixel = 3, tiles.BitsPerSample = 8, tiles.Photometric = 2;
  tiles.Tiled = true, tiles.TileWidth = 256, tiles.TileLength = 256, tiles.FileBytes = 1000000;
  const uint64_t oneTile = TiffRowDecodeBytes(tiles);
  tiles.Height = 512;
  EXPECT_EQ(TiffRowDecodeBytes(tiles), oneTile + 24);
  tiles.DirectoryBytes = 1 << 20;
  EXPECT_EQ(TiffRowDecodeBytes(tiles), oneTile + 24 + (1 << 20));

  TiffLayout chopped;
  chopped.Width = 1000, chopped.Height = 500, chopped.SamplesPerPixel = 3, chopped.BitsPerSample = 8;
  chopped.Photometric = 2, chopped.FileBytes = 1500000;
  EXPECT_EQ(TiffBlocksOf(chopped).BlockRows, 2u);
  chopped.Compression = 5;
  EXPECT_EQ(TiffBlocksOf(chopped).BlockRows, 500u);

  tiles.TileWidth = UINT64_MAX, tiles.TileLength = UINT64_MAX;
  EXPECT_EQ(TiffRowDecodeBytes(tiles), UINT64_MAX);
}

// ---------------------------------------------------------------------------------
// The row decode.

// A stream over a file's bytes that records every read, and what it read in all.
struct CountingStream final : SourceStream {
  explicit CountingStream(const Bytes& bytes) : SourceStream(bytes.size()), Data(bytes) {}
  std::vector<std::pair<uint64_t, uint64_t>> Reads;  // offset, bytes
  uint64_t BytesRead = 0;

 private:
  bool Fetch(void* buffer, size_t count) override {
    Reads.emplace_back(Position(), count);
    BytesRead += count;
    if (count) std::memcpy(buffer, Data.data() + Position(), count);
    return true;
  }
  bool MoveTo(uint64_t) override { return true; }
  const Bytes& Data;
};

// Takes the rows as they come and keeps them, checking the decoder's side of the sink's
// interface: one Begin before any row, every row once. It can stop the decode after a
// number of rows, or between rows (KeepGoing).
class RecordingSink final : public RowSink {
 public:
  int StopAfterRows = -1;
  bool RefuseKeepGoing = false;
  int Begins = 0, Commits = 0, KeepGoings = 0;
  RowForm Shape;
  Bytes Colours, Opacities;
  // What the decode had read of its stream when the sink said stop, and the stream.
  const CountingStream* Watched = nullptr;
  uint64_t ReadAtStop = 0;

  bool Begin(const RowForm& form) override {
    ++Begins;
    EXPECT_EQ(Commits, 0) << "Begin after rows";
    EXPECT_FALSE(form.BottomUp);
    Shape = form;
    Colours.assign(size_t(form.Width) * form.Height * 3, 0);
    Opacities.assign(form.Alpha ? size_t(form.Width) * form.Height : 0, 255);
    return true;
  }
  uint8_t* ColourRow() override { return Colours.data() + size_t(Commits) * Shape.Width * 3; }
  uint8_t* OpacityRow() override {
    EXPECT_TRUE(Shape.Alpha);
    return Opacities.data() + size_t(Commits) * Shape.Width;
  }
  bool Commit() override;
  bool KeepGoing() override;
};

bool RecordingSink::Commit() {
  EXPECT_EQ(Begins, 1);
  EXPECT_LT(Commits, Shape.Height) << "more rows than the picture has";
  ++Commits;
  if (Commits != StopAfterRows) return true;
  if (Watched) ReadAtStop = Watched->BytesRead;
  return false;
}

bool RecordingSink::KeepGoing() {
  ++KeepGoings;
  if (!RefuseKeepGoing) return true;
  if (Watched) ReadAtStop = Watched->BytesRead;
  return false;
}

const std::string LibraryCorpus = PICTRIM_TIFF_LIBRARY_CORPUS;

// Every fixture and, when they are had, libtiff's own test pictures.
std::vector<std::string> EveryTiff() {
  std::vector<std::string> paths;
  for (const std::string& folder : {Fixtures, LibraryCorpus}) {
    std::error_code error;
    if (folder.empty() || !std::filesystem::is_directory(folder, error)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      const std::string path = entry.path().string();
      if (path.size() > 4 && (path.substr(path.size() - 4) == ".tif" || path.substr(path.size() - 5) == ".tiff"))
        paths.push_back(path);
    }
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

// The whole picture of a row decode, read from the file through a small window, is the
// whole-picture decode's of its bytes, opacity too (for files with an alpha sample); a
// file one refuses the other refuses.
TEST(TiffRows, GiveWhatTheWholePictureHolds) {
  SKIP_WITHOUT_FIXTURES();
  const std::vector<std::string> paths = EveryTiff();
  ASSERT_GT(paths.size(), 50u);
  for (const std::string& path : paths)
    for (bool keepAlpha : {false, true}) {
      SCOPED_TRACE(path + (keepAlpha ? " with alpha" : ""));
      const Bytes bytes = Read(path);
      MemoryStream header(bytes);
      TiffLayout layout;
      if (keepAlpha && (!ReadTiffLayout(header, layout, nullptr) || !layout.AlphaSample)) continue;
      BitmapPtr whole = DecodeTiff(bytes.data(), bytes.size(), nullptr, keepAlpha);
      std::unique_ptr<ReadStream> file = OpenFileWindow(path, 4096);
      ASSERT_NE(file, nullptr);
      RecordingSink rows;
      const bool given = DecodeTiffRows(*file, rows, nullptr, keepAlpha);
      ASSERT_EQ(given, whole != nullptr);
      if (!whole) continue;
      ASSERT_EQ(rows.Begins, 1);
      ASSERT_EQ(rows.Shape.Width, whole->Width());
      ASSERT_EQ(rows.Shape.Height, whole->Height());
      ASSERT_EQ(rows.Commits, whole->Height());
      ASSERT_EQ(rows.Shape.Alpha, whole->HasAlpha());
      for (int32_t y = 0; y < whole->Height(); ++y) {
        ASSERT_EQ(std::memcmp(whole->Row(y), rows.Colours.data() + size_t(y) * whole->Width() * 3, size_t(whole->Width()) * 3), 0)
            << "row " << y;
        if (whole->HasAlpha()) {
          ASSERT_EQ(std::memcmp(whole->AlphaRow(y), rows.Opacities.data() + size_t(y) * whole->Width(), size_t(whole->Width())), 0)
              << "opacity of row " << y;
        }
      }
    }
}

using tifftest::TiffForm;

// The blue, green, red (and opacity) that a form's pattern stands for.
void ExpectedPixel(const TiffForm& form, uint32_t x, uint32_t y, uint8_t bgr[3], uint8_t& opacity) {
  auto level = [&](unsigned c) {
    const uint32_t v = tifftest::PatternSample(form, x, y, c);
    return static_cast<uint8_t>(form.Bits == 16 ? v >> 8 : form.Bits == 8 ? v : v * 255 / ((1u << form.Bits) - 1));
  };
  opacity = form.Alpha ? level(form.Samples - 1u) : 255;
  if (form.Photometric == PHOTOMETRIC_MINISBLACK || form.Photometric == PHOTOMETRIC_MINISWHITE) {
    const uint8_t grey = form.Photometric == PHOTOMETRIC_MINISWHITE ? uint8_t(255 - level(0)) : level(0);
    bgr[0] = bgr[1] = bgr[2] = grey;
    return;
  }
  if (form.Photometric == PHOTOMETRIC_SEPARATED) {
    const int k = 255 - level(3);
    for (int c = 0; c < 3; ++c) bgr[2 - c] = static_cast<uint8_t>(((255 - level(unsigned(c))) * k + 127) / 255);
    return;
  }
  for (int c = 0; c < 3; ++c) bgr[2 - c] = level(unsigned(c));
}

TiffReading ReadingOf(const Bytes& file) {
  MemoryStream stream(file);
  TiffLayout layout;
  EXPECT_TRUE(ReadTiffLayout(stream, layout, nullptr));
  return TiffReadingOf(TiffBlocksOf(layout));
}

struct RowsCase {
  const char* Name;
  TiffForm Form;
  bool Lossless;
};

TiffForm FormOf(uint32_t width, uint32_t height, uint16_t samples, uint16_t bits, uint16_t photometric,
                uint16_t compression, uint16_t planar = PLANARCONFIG_CONTIG, bool alpha = false) {
  TiffForm f;
  f.Width = width, f.Height = height, f.Samples = samples, f.Bits = bits, f.Photometric = photometric;
  f.Compression = compression, f.Planar = planar, f.Alpha = alpha;
  return f;
}

// A strip of more than TiffWholeStripBytes is read a row at a time (TIFFReadScanline),
// small strips whole and tiles by rows of them (compressed ones decoded side by side):
// for each compression the rows of one strip and of tiles are those of the same
// picture in strips of 8 rows, and a lossless one's are the picture's.
TEST(TiffRows, OneLargeStripAndTilesGiveWhatSmallStripsGive) {
  TiffForm predictor = FormOf(1400, 1200, 3, 8, PHOTOMETRIC_RGB, COMPRESSION_LZW);
  predictor.Predictor = 2;
  const RowsCase cases[] = {
      {"LZW with its predictor", predictor, true},
      {"Deflate, 16 bits", FormOf(1000, 800, 3, 16, PHOTOMETRIC_RGB, COMPRESSION_ADOBE_DEFLATE), true},
      {"PackBits", FormOf(1400, 1200, 3, 8, PHOTOMETRIC_RGB, COMPRESSION_PACKBITS), true},
      {"JPEG of RGB", FormOf(1408, 1216, 3, 8, PHOTOMETRIC_RGB, COMPRESSION_JPEG), false},
      {"JPEG of grey", FormOf(2400, 2000, 1, 8, PHOTOMETRIC_MINISBLACK, COMPRESSION_JPEG), false},
      {"CCITT Group 3", FormOf(8400, 4096, 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX3), true},
      {"CCITT Group 4", FormOf(8400, 4096, 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4), true},
      {"inks, LZW", FormOf(1200, 1000, 4, 8, PHOTOMETRIC_SEPARATED, COMPRESSION_LZW), true},
      {"planes, LZW", FormOf(2200, 2000, 3, 8, PHOTOMETRIC_RGB, COMPRESSION_LZW, PLANARCONFIG_SEPARATE), true},
      {"planes with alpha, uncompressed",
       FormOf(2200, 2000, 4, 8, PHOTOMETRIC_RGB, COMPRESSION_NONE, PLANARCONFIG_SEPARATE, true), true},
  };
  for (const RowsCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TiffForm strips = c.Form, tiles = c.Form;
    strips.RowsPerStrip = 8;
    tiles.TileSide = 64;
    const Bytes large = tifftest::WriteTiff(c.Form), small = tifftest::WriteTiff(strips), tiled = tifftest::WriteTiff(tiles);
    ASSERT_FALSE(large.empty());
    ASSERT_FALSE(small.empty());
    ASSERT_FALSE(tiled.empty());
    ASSERT_EQ(ReadingOf(large), TiffReading::Rows);
    ASSERT_EQ(ReadingOf(small), TiffReading::Strips);
    RecordingSink byRows, byStrips, byTiles;
    MemoryStream largeStream(large), smallStream(small), tiledStream(tiled);
    ASSERT_TRUE(DecodeTiffRows(largeStream, byRows, nullptr, true));
    ASSERT_TRUE(DecodeTiffRows(smallStream, byStrips, nullptr, true));
    ASSERT_TRUE(DecodeTiffRows(tiledStream, byTiles, nullptr, true));
    ASSERT_EQ(byRows.Commits, int(c.Form.Height));
    EXPECT_EQ(byRows.Shape.Alpha, c.Form.Alpha);
    EXPECT_TRUE(byRows.Colours == byStrips.Colours);
    EXPECT_TRUE(byRows.Opacities == byStrips.Opacities);
    EXPECT_TRUE(byTiles.Colours == byStrips.Colours);
    EXPECT_TRUE(byTiles.Opacities == byStrips.Opacities);
    if (!c.Lossless) continue;
    int wrong = 0;
    for (uint32_t y = 0; y < c.Form.Height; ++y)
      for (uint32_t x = 0; x < c.Form.Width; ++x) {
        uint8_t bgr[3], opacity = 0;
        ExpectedPixel(c.Form, x, y, bgr, opacity);
        const size_t at = size_t(y) * c.Form.Width + x;
        if (std::memcmp(bgr, &byRows.Colours[3 * at], 3) != 0 || (c.Form.Alpha && byRows.Opacities[at] != opacity))
          ++wrong;
      }
    EXPECT_EQ(wrong, 0);
  }
}

// The ranges of a classic little-endian file that hold its directory: the header, the
// first directory's entries, and the values they point at; and those of its blocks.
struct FileRanges {
  std::vector<std::pair<uint64_t, uint64_t>> Directory, Blocks;  // offset, bytes
};

FileRanges RangesOf(const Bytes& b) {
  FileRanges ranges;
  const size_t directory = Le(b, 4, 4);
  const uint32_t count = Le(b, directory, 2);
  ranges.Directory = {{0, 8}, {directory, 2 + 12 * uint64_t(count) + 4}};
  std::vector<uint32_t> offsets, bytes;
  for (uint32_t i = 0; i < count; ++i) {
    const size_t entry = directory + 2 + 12 * i;
    const uint32_t tag = Le(b, entry, 2), type = Le(b, entry + 2, 2), n = Le(b, entry + 4, 4);
    const uint32_t size = type == 3 ? 2 : type == 4 ? 4 : type == 5 ? 8 : 1;
    const bool inside = uint64_t(n) * size <= 4;
    if (!inside) ranges.Directory.emplace_back(Le(b, entry + 8, 4), uint64_t(n) * size);
    std::vector<uint32_t>* values = tag == 273 || tag == 324 ? &offsets : tag == 279 || tag == 325 ? &bytes : nullptr;
    for (uint32_t k = 0; values && k < n; ++k)
      values->push_back(Le(b, inside ? entry + 8 + k * size : Le(b, entry + 8, 4) + k * size, int(size)));
  }
  for (size_t k = 0; k < offsets.size() && k < bytes.size(); ++k) ranges.Blocks.emplace_back(offsets[k], bytes[k]);
  return ranges;
}

bool Within(const std::vector<std::pair<uint64_t, uint64_t>>& ranges, uint64_t offset, uint64_t bytes) {
  for (const auto& [start, length] : ranges)
    if (offset >= start && offset + bytes <= start + length) return true;
  return false;
}

// The file is read in pieces: each read lies within the directory or within one block,
// every block's bytes are read once (a strip of planes apart, too), and a large strip
// read a row at a time is read a few rows at a time.
TEST(TiffRows, ReadTheFileInPieces) {
  TiffForm tiles = FormOf(1000, 700, 3, 8, PHOTOMETRIC_RGB, COMPRESSION_ADOBE_DEFLATE);
  tiles.TileSide = 128;
  TiffForm strips = FormOf(1000, 700, 3, 16, PHOTOMETRIC_RGB, COMPRESSION_LZW);
  strips.RowsPerStrip = 16;
  const std::pair<const char*, TiffForm> cases[] = {
      {"one LZW strip", FormOf(1500, 1000, 3, 8, PHOTOMETRIC_RGB, COMPRESSION_LZW)},
      {"uncompressed planes", FormOf(1100, 1000, 3, 8, PHOTOMETRIC_RGB, COMPRESSION_NONE, PLANARCONFIG_SEPARATE)},
      {"strips of 16 rows", strips},
      {"tiles", tiles},
  };
  for (const auto& [name, form] : cases) {
    SCOPED_TRACE(name);
    const Bytes file = tifftest::WriteTiff(form);
    ASSERT_FALSE(file.empty());
    const FileRanges ranges = RangesOf(file);
    ASSERT_FALSE(ranges.Blocks.empty());
    uint64_t blockBytes = 0, largestBlock = 0;
    for (const auto& block : ranges.Blocks) blockBytes += block.second, largestBlock = std::max(largestBlock, block.second);
    CountingStream stream(file);
    RecordingSink rows;
    ASSERT_TRUE(DecodeTiffRows(stream, rows));
    uint64_t inBlocks = 0, largestRead = 0;
    for (const auto& [offset, bytes] : stream.Reads) {
      const bool block = Within(ranges.Blocks, offset, bytes);
      EXPECT_TRUE(block || Within(ranges.Directory, offset, bytes)) << bytes << " bytes at " << offset;
      if (block) inBlocks += bytes, largestRead = std::max(largestRead, bytes);
    }
    EXPECT_EQ(inBlocks, blockBytes);
    if (ReadingOf(file) == TiffReading::Rows) {
      const uint64_t rowBytes = uint64_t(form.Width) * (form.Planar == PLANARCONFIG_SEPARATE ? 1 : form.Samples);
      EXPECT_LE(largestRead, 2 * (16 * rowBytes + 5000)) << "a large strip read whole";
      EXPECT_LT(largestRead, largestBlock);
    }
  }
}

// Pictures that are read each way: one strip and planes of one strip a row at a time,
// strips whole, tiles by rows of them.
std::vector<std::pair<const char*, TiffForm>> EachReading() {
  TiffForm tiles = FormOf(1000, 700, 3, 8, PHOTOMETRIC_RGB, COMPRESSION_LZW);
  tiles.TileSide = 64;
  TiffForm strips = tiles;
  strips.TileSide = 0, strips.RowsPerStrip = 8;
  return {{"one strip, row by row", FormOf(1000, 700, 3, 8, PHOTOMETRIC_RGB, COMPRESSION_LZW)},
          {"planes, row by row", FormOf(1100, 1000, 3, 8, PHOTOMETRIC_RGB, COMPRESSION_NONE, PLANARCONFIG_SEPARATE)},
          {"strips", strips},
          {"tiles", tiles}};
}

// A sink that says stop, after some rows or between them, ends the decode at once: no
// more rows, and nothing more read of the file.
TEST(TiffRows, ASinkThatSaysStopEndsTheDecodeAtOnce) {
  for (const auto& [name, form] : EachReading())
    for (bool betweenRows : {false, true}) {
      // Strips give rows without waiting between them; a row of tiles waits for its tiles.
      if (betweenRows && !form.TileSide) continue;
      SCOPED_TRACE(std::string(name) + (betweenRows ? ", between rows" : ", after rows"));
      const Bytes file = tifftest::WriteTiff(form);
      ASSERT_FALSE(file.empty());
      CountingStream stream(file);
      RecordingSink rows;
      rows.Watched = &stream;
      if (betweenRows)
        rows.RefuseKeepGoing = true;
      else
        rows.StopAfterRows = 70;
      EXPECT_FALSE(DecodeTiffRows(stream, rows));
      EXPECT_EQ(rows.Commits, betweenRows ? 0 : 70);
      EXPECT_EQ(rows.KeepGoings, betweenRows ? 1 : rows.KeepGoings);
      EXPECT_EQ(stream.BytesRead, rows.ReadAtStop);
    }
}

// Where value `k` of an entry of LONG values lies in a classic little-endian file.
size_t ValuePosition(const Bytes& b, size_t entry, uint32_t k) {
  return Le(b, entry + 4, 4) == 1 ? entry + 8 : Le(b, entry + 8, 4) + 4 * size_t(k);
}

// Files whose last block runs past the end (cut short with their directory kept), or
// whose first block's byte count does, are refused (the rows given before are the
// sink's to drop), whichever way their rows are read.
TEST(TiffRows, CutAndPatchedFilesAreRefused) {
  for (const auto& [name, form] : EachReading()) {
    SCOPED_TRACE(name);
    const Bytes whole = tifftest::WriteTiff(form);
    ASSERT_FALSE(whole.empty());
    ASSERT_NE(DecodeTiff(whole.data(), whole.size()), nullptr);
    const size_t offsets = EntryOf(whole, form.TileSide ? 324 : 273), counts = EntryOf(whole, form.TileSide ? 325 : 279);
    ASSERT_TRUE(offsets && counts);
    const uint32_t blocks = Le(whole, offsets + 4, 4);
    for (bool last : {true, false}) {
      SCOPED_TRACE(last ? "the last block cut" : "the first block's count past the end");
      Bytes patched = whole;
      if (last) {
        const uint32_t bytes = Le(whole, ValuePosition(whole, counts, blocks - 1), 4);
        PutLe(patched, ValuePosition(whole, offsets, blocks - 1), uint32_t(whole.size() - bytes / 2), 4);
      } else {
        PutLe(patched, ValuePosition(whole, counts, 0), 0xFFFFFFF0u, 4);
      }
      EXPECT_EQ(DecodeTiff(patched.data(), patched.size()), nullptr);
      MemoryStream stream(patched);
      RecordingSink rows;
      EXPECT_FALSE(DecodeTiffRows(stream, rows));
      EXPECT_LT(rows.Commits, int(form.Height));
    }
  }
}

}  // namespace
