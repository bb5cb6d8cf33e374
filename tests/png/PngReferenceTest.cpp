// The decoder against libspng on every valid PngSuite file (host only): pixel for
// pixel, and the checked-in table the windows build relies on.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "SpngReference.h"
#include "tests/Corpus.h"

using namespace pngtest;

namespace {

const std::string SuiteFolder = PICTRIM_CORPUS "/pngsuite";

std::vector<std::string> ValidSuiteFiles() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(SuiteFolder)) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() == ".png" && name[0] != 'x') names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(PngReferenceTest, EveryValidFileMatchesLibspngPixelForPixel) {
  SKIP_WITHOUT_CORPUS();
  const auto names = ValidSuiteFiles();
  ASSERT_EQ(names.size(), 162u);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const Bytes png = ReadFileBytes(SuiteFolder + "/" + name);
    ReferencePicture ref;
    std::string error;
    ASSERT_TRUE(ReferenceDecode(png, ref, error)) << error;
    Decoded d = DecodeBytes(png);
    ASSERT_EQ(d.Status, PngOk);
    ASSERT_EQ(uint32_t(d.Picture->Width()), ref.Width);
    ASSERT_EQ(uint32_t(d.Picture->Height()), ref.Height);
    EXPECT_EQ(d.Picture->Encoding(), ref.Indexed ? PixelEncoding::Indexed8 : PixelEncoding::Rgb24);
    const Bytes rgb = RgbOf(*d.Picture);
    ASSERT_EQ(rgb.size(), ref.Rgb.size());
    const auto diff = std::mismatch(rgb.begin(), rgb.end(), ref.Rgb.begin());
    if (diff.first != rgb.end()) {
      const size_t at = size_t(diff.first - rgb.begin());
      ADD_FAILURE() << "pixel (" << at / 3 % ref.Width << ", " << at / 3 / ref.Width << ") channel "
                    << at % 3 << ": " << int(*diff.first) << " instead of " << int(*diff.second);
    }
  }
}

// The table is libspng's answer; a stale or hand-edited line shows here.
TEST(PngReferenceTest, CheckedInTableIsLibspngsAnswer) {
  SKIP_WITHOUT_CORPUS();
  std::ifstream in(PICTRIM_TEST_SOURCE "/pngsuite_rgb.txt");
  ASSERT_TRUE(in);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line))
    if (!line.empty() && line[0] != '#') lines.push_back(line);
  const auto names = ValidSuiteFiles();
  ASSERT_EQ(lines.size(), names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    ReferencePicture ref;
    std::string error;
    ASSERT_TRUE(ReferenceDecode(ReadFileBytes(SuiteFolder + "/" + names[i]), ref, error)) << error;
    char want[160];
    std::snprintf(want, sizeof want, "%s %u %u %s %08x", names[i].c_str(), ref.Width, ref.Height,
                  ref.Indexed ? "Indexed8" : "Rgb24", Crc(ref.Rgb));
    EXPECT_EQ(lines[i], want);
  }
}

}  // namespace
