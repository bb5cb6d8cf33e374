// The decoder on PngSuite, in both builds: every valid file against the checked-in
// table (made from libspng on the host), every x*.png refused, truncations, and the
// same answers for every inflate batch size.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "PngTestSupport.h"
#include "platform/BitmapServices.h"

using namespace pngtest;

namespace {

const std::string SuiteFolder = PICTRIM_CORPUS "/pngsuite";

struct TableEntry {
  int32_t Width, Height;
  std::string Encoding;
  uint32_t Crc;
};

std::map<std::string, TableEntry> ReadTable() {
  std::ifstream in(PICTRIM_TEST_SOURCE "/pngsuite_rgb.txt");
  std::map<std::string, TableEntry> table;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string name;
    TableEntry e{};
    fields >> name >> e.Width >> e.Height >> e.Encoding >> std::hex >> e.Crc;
    table[name] = e;
  }
  return table;
}

// The corpus's own table, worked out from other decoders' pixels: name to RGB CRC.
std::map<std::string, uint32_t> ReadCorpusTable() {
  std::ifstream in(PICTRIM_CORPUS "/pngsuite-ref/derived/rgb24_crc32.txt");
  std::map<std::string, uint32_t> table;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string name, w, h, ct, depth, interlace;
    uint32_t crc = 0;
    fields >> name >> w >> h >> ct >> depth >> interlace >> std::hex >> crc;
    table[name] = crc;
  }
  return table;
}

// Every x*.png with the status its fault gives.
const std::map<std::string, int> BrokenFiles = {
    {"xc1n0g08.png", PngUnsupported},   // colour type 1
    {"xc9n2c08.png", PngUnsupported},   // colour type 9
    {"xcrn0g04.png", PngBadSignature},  // CR added to the signature
    {"xcsn0g01.png", PngImageData},     // IDAT CRC wrong
    {"xd0n2c08.png", PngUnsupported},   // bit depth 0
    {"xd3n2c08.png", PngUnsupported},   // bit depth 3
    {"xd9n2c08.png", PngUnsupported},   // bit depth 99
    {"xdtn0g01.png", PngChunkOrder},    // IEND without IDAT
    {"xhdn0g08.png", PngHeaderData},    // IHDR CRC wrong
    {"xlfn0g04.png", PngBadSignature},  // LF added to the signature
    {"xs1n0g01.png", PngBadSignature},  // signature bytes changed
    {"xs2n0g01.png", PngBadSignature},
    {"xs4n0g01.png", PngBadSignature},
    {"xs7n0g01.png", PngBadSignature},
};

std::vector<std::string> SuiteFiles() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(SuiteFolder))
    if (entry.path().extension() == ".png") names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(PngSuiteTest, EveryFileIsInOneOfTheTables) {
  const auto table = ReadTable();
  const auto names = SuiteFiles();
  ASSERT_EQ(names.size(), 176u);
  for (const std::string& name : names)
    EXPECT_EQ(table.count(name) + BrokenFiles.count(name), 1u) << name;
}

TEST(PngSuiteTest, ValidFilesDecodeFromTheirFilesToTheTablesPixels) {
  const auto table = ReadTable();
  const auto corpusTable = ReadCorpusTable();
  ASSERT_EQ(table.size(), 162u);
  const long liveBefore = platform::LiveBitmapObjects();
  size_t crossChecked = 0;
  for (const auto& [name, want] : table) {
    SCOPED_TRACE(name);
    std::unique_ptr<ReadStream> file = OpenFileStream(SuiteFolder + "/" + name);
    ASSERT_TRUE(file);
    BitmapPtr picture;
    ASSERT_EQ(DecodePng(*file, picture), PngOk);
    EXPECT_EQ(file->Position(), 0u);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->Width(), want.Width);
    EXPECT_EQ(picture->Height(), want.Height);
    EXPECT_EQ(picture->Encoding(), want.Encoding == "Indexed8" ? PixelEncoding::Indexed8 : PixelEncoding::Rgb24);
    const uint32_t crc = Crc(RgbOf(*picture));
    EXPECT_EQ(crc, want.Crc);
    if (corpusTable.count(name)) {
      EXPECT_EQ(crc, corpusTable.at(name)) << "corpus table";
      ++crossChecked;
    }
  }
  EXPECT_EQ(crossChecked, 161u);  // all but PngSuite.png
  EXPECT_EQ(platform::LiveBitmapObjects(), liveBefore);
}

TEST(PngSuiteTest, BrokenFilesAreRefusedWithTheirStatus) {
  const long liveBefore = platform::LiveBitmapObjects();
  for (const auto& [name, status] : BrokenFiles) {
    SCOPED_TRACE(name);
    const Decoded d = DecodeBytes(ReadFileBytes(SuiteFolder + "/" + name));
    EXPECT_EQ(d.Status, status);
    EXPECT_FALSE(d.Picture);
    EXPECT_EQ(d.PositionAfter, d.StartPosition);
  }
  EXPECT_EQ(platform::LiveBitmapObjects(), liveBefore);
}

// Cut short anywhere before the header of the chunk after the image data, a file is
// refused; the decoder never reads IEND's CRC, so the last 4 bytes may go.
TEST(PngSuiteTest, EveryTruncationIsRefusedUpToTheLastChunksCrc) {
  const long liveBefore = platform::LiveBitmapObjects();
  for (const char* name : {"basn0g01.png", "basn2c08.png", "basi6a16.png", "basn3p02.png",
                           "basi0g04.png", "ctzn0g04.png", "s35i3p04.png"}) {
    SCOPED_TRACE(name);
    const Bytes whole = ReadFileBytes(SuiteFolder + "/" + name);
    const Bytes rgb = RgbOf(*DecodeBytes(whole).Picture);
    for (size_t length = 0; length < whole.size(); ++length) {
      const Decoded d = DecodeBytes(Bytes(whole.begin(), whole.begin() + length));
      EXPECT_EQ(d.PositionAfter, d.StartPosition);
      if (length < whole.size() - 4) {
        EXPECT_NE(d.Status, PngOk) << "length " << length;
        EXPECT_FALSE(d.Picture) << "length " << length;
      } else {
        ASSERT_EQ(d.Status, PngOk) << "length " << length;
        EXPECT_EQ(RgbOf(*d.Picture), rgb) << "length " << length;
      }
    }
  }
  EXPECT_EQ(platform::LiveBitmapObjects(), liveBefore);
}

// Offsets and lengths of a file's IDAT data.
std::vector<std::pair<size_t, size_t>> ImageDataSpans(const Bytes& png) {
  std::vector<std::pair<size_t, size_t>> spans;
  for (size_t at = 8; at + 12 <= png.size();) {
    const size_t length = size_t(png[at]) << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3];
    if (at + 12 + length > png.size()) break;
    if (std::equal(png.begin() + at + 4, png.begin() + at + 8, "IDAT")) spans.push_back({at + 8, length});
    at += 12 + length;
  }
  return spans;
}

void FixCrc(Bytes& png, size_t dataAt, size_t length) {
  const uint32_t crc = Crc(Bytes(png.begin() + dataAt - 4, png.begin() + dataAt + length));
  for (int i = 0; i < 4; ++i) png[dataAt + length + i] = uint8_t(crc >> (24 - 8 * i));
}

// Damaged image data (CRCs made right again, so the damage reaches inflate and the
// filters): one scanline per inflate call and larger batches must give the same status
// and, on success, the same pixels.
TEST(PngSuiteTest, BatchSizesAgreeOnValidAndDamagedImageData) {
  const auto table = ReadTable();
  std::mt19937 gen(4);
  size_t refused = 0, decoded = 0;
  for (const auto& entry : table) {
    const Bytes original = ReadFileBytes(SuiteFolder + "/" + entry.first);
    const auto spans = ImageDataSpans(original);
    ASSERT_FALSE(spans.empty()) << entry.first;
    for (int variant = 0; variant < 40; ++variant) {
      Bytes png = original;
      if (variant > 0) {
        const auto& [at, length] = spans[gen() % spans.size()];
        if (length == 0) continue;
        for (int flips = 1 + gen() % 3; flips > 0; --flips) png[at + gen() % length] ^= uint8_t(1 + gen() % 255);
        FixCrc(png, at, length);
      }
      SCOPED_TRACE(entry.first + " variant " + std::to_string(variant));
      Decoded one = DecodeBytes(png, 3, 1);
      Decoded small = DecodeBytes(png, 3, 700);
      Decoded usual = DecodeBytes(png, 3, 0);
      EXPECT_EQ(small.Status, one.Status);
      EXPECT_EQ(usual.Status, one.Status);
      if (one.Status == PngOk && small.Status == PngOk && usual.Status == PngOk) {
        const Bytes rgb = RgbOf(*one.Picture);
        EXPECT_EQ(RgbOf(*small.Picture), rgb);
        EXPECT_EQ(RgbOf(*usual.Picture), rgb);
        ++decoded;
      } else {
        ++refused;
      }
    }
  }
  // Both outcomes must have been exercised for the comparison to mean something.
  EXPECT_GT(refused, 1000u);
  EXPECT_GT(decoded, 162u);
}

}  // namespace
