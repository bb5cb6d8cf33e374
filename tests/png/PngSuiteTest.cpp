// The decoder on PngSuite, in both builds: every valid file against the checked-in
// table (made from libspng on the host), every x*.png refused, and truncations.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>

#include "PngTestSupport.h"
#include "platform/BitmapServices.h"
#include "tests/Corpus.h"

using namespace pngtest;

namespace {

const std::string SuiteFolder = PICTRIM_CORPUS "/pngsuite";

struct TableEntry {
  int32_t Width, Height;
  std::string Encoding;
  uint32_t Crc;
};

std::map<std::string, TableEntry> ReadTable() {
  std::map<std::string, TableEntry> table;
  ForEachTableLine(PICTRIM_TEST_SOURCE "/pngsuite_rgb.txt", [&](std::istringstream& fields) {
    std::string name;
    TableEntry e{};
    fields >> name >> e.Width >> e.Height >> e.Encoding >> std::hex >> e.Crc;
    table[name] = e;
  });
  return table;
}

// The corpus's own table, worked out from other decoders' pixels: name to RGB CRC.
std::map<std::string, uint32_t> ReadCorpusTable() {
  std::map<std::string, uint32_t> table;
  ForEachTableLine(PICTRIM_CORPUS "/pngsuite-ref/derived/rgb24_crc32.txt", [&](std::istringstream& fields) {
    std::string name, w, h, ct, depth, interlace;
    uint32_t crc = 0;
    fields >> name >> w >> h >> ct >> depth >> interlace >> std::hex >> crc;
    table[name] = crc;
  });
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
  SKIP_WITHOUT_CORPUS();
  const auto table = ReadTable();
  const auto names = SuiteFiles();
  ASSERT_EQ(names.size(), 176u);
  for (const std::string& name : names)
    EXPECT_EQ(table.count(name) + BrokenFiles.count(name), 1u) << name;
}

TEST(PngSuiteTest, ValidFilesDecodeFromTheirFilesToTheTablesPixels) {
  SKIP_WITHOUT_CORPUS();
  const auto table = ReadTable();
  const auto corpusTable = ReadCorpusTable();
  ASSERT_EQ(table.size(), 162u);
  const long liveBefore = SettledLiveObjects();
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
  SKIP_WITHOUT_CORPUS();
  const long liveBefore = SettledLiveObjects();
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
  SKIP_WITHOUT_CORPUS();
  const long liveBefore = SettledLiveObjects();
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

}  // namespace
