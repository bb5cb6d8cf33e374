// Photos the right way up: the Exif orientation read from JPEG and PNG files, the
// picture turned before its size is worked out, and malformed Exif blocks taken as 1.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "codecs/ExifOrientation.h"
#include "codecs/PictureHeader.h"
#include "image/Orientation.h"
#include "tests/pipeline/RunFixture.h"
#include "tests/Corpus.h"

namespace {

using namespace pipelinetest;

std::string Fixture(const std::string& name) {
  return std::string(PICTRIM_TEST_SOURCE) + "/fixtures/" + name;
}

// The fixtures of one orientation: JPEG with Intel and Motorola byte order, and PNG.
std::vector<std::string> FixturesOf(int orientation) {
  const std::string o = std::to_string(orientation);
  return {"jpeg-ii-" + o + ".jpg", "jpeg-mm-" + o + ".jpg", "png-" + o + ".png"};
}

// ---- the Exif block ----------------------------------------------------------

using Bytes = std::vector<uint8_t>;

// A TIFF block in either byte order: IFD0 right after the header with the given entries
// (tag, type, count, value), its entry count (the real one unless given), then the
// offset of the next IFD.
struct Entry {
  uint16_t Tag, Type;
  uint32_t Count, Value;
};
Bytes Tiff(bool bigEndian, const std::vector<Entry>& entries, uint32_t next = 0, int declaredCount = -1) {
  Bytes b;
  auto put16 = [&](uint32_t v) {
    if (bigEndian) b.insert(b.end(), {uint8_t(v >> 8), uint8_t(v)});
    else b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)});
  };
  auto put32 = [&](uint32_t v) {
    if (bigEndian) put16(v >> 16), put16(v & 0xFFFF);
    else put16(v & 0xFFFF), put16(v >> 16);
  };
  b.push_back(bigEndian ? 'M' : 'I');
  b.push_back(bigEndian ? 'M' : 'I');
  put16(42);
  put32(8);
  put16(declaredCount < 0 ? uint32_t(entries.size()) : uint32_t(declaredCount));
  for (const Entry& e : entries) {
    put16(e.Tag);
    put16(e.Type);
    put32(e.Count);
    if (e.Type == 3) put16(e.Value), put16(0);
    else put32(e.Value);
  }
  put32(next);
  return b;
}

TEST(ExifOrientation, EveryValueInBothByteOrders) {
  for (bool big : {false, true})
    for (uint32_t o = 1; o <= 8; ++o) {
      // The tag after another one, as cameras write it.
      const Bytes block = Tiff(big, {{0x010F, 2, 6, 0}, {0x0112, 3, 1, o}});
      EXPECT_EQ(ExifOrientation(block.data(), block.size()), int(o)) << (big ? "MM " : "II ") << o;
    }
}

TEST(ExifOrientation, MalformedBlocksMeanAsStored) {
  const Bytes good = Tiff(true, {{0x0112, 3, 1, 6}});
  Bytes badOrder = good;
  badOrder[0] = 'X';
  Bytes badMagic = good;
  badMagic[3] = 43;
  // The IFD offset (bytes 4 to 7) changed to point past the end, or into the header.
  Bytes pastTheEnd = good, intoTheHeader = good;
  pastTheEnd[6] = 0x0F;
  intoTheHeader[7] = 4;
  const struct {
    const char* Name;
    Bytes Block;
  } cases[] = {
      {"empty", {}},
      {"shorter than its header", Bytes(good.begin(), good.begin() + 7)},
      {"no byte order", badOrder},
      {"not 42", badMagic},
      {"IFD offset past the end", pastTheEnd},
      {"IFD offset inside the header", intoTheHeader},
      {"entry cut by the end", Bytes(good.begin(), good.end() - 8)},
      {"huge count, the tag never whole", Tiff(true, {}, 0, 65535)},
      {"wrong type", Tiff(true, {{0x0112, 4, 1, 6}})},
      {"count of 2", Tiff(true, {{0x0112, 3, 2, 6}})},
      {"value 0", Tiff(true, {{0x0112, 3, 1, 0}})},
      {"value 9", Tiff(true, {{0x0112, 3, 1, 9}})},
      {"no tag, next IFD pointing at itself", Tiff(false, {{0x0110, 2, 4, 0}}, 8)},
  };
  for (const auto& c : cases) {
    // Copied to a block of its own size, so a read past the end is the sanitizers' to see.
    const std::vector<uint8_t> block(c.Block);
    EXPECT_EQ(ExifOrientation(block.empty() ? nullptr : block.data(), block.size()), 1) << c.Name;
  }
  // A count beyond the entries that are there still finds the tag among them.
  const Bytes over = Tiff(true, {{0x0112, 3, 1, 3}}, 0, 1000);
  EXPECT_EQ(ExifOrientation(over.data(), over.size()), 3);
}

TEST(ExifOrientation, HeaderReaderFindsItInJpegAndPngFiles) {
  for (int o = 1; o <= 8; ++o)
    for (const std::string& name : FixturesOf(o)) {
      SCOPED_TRACE(name);
      std::unique_ptr<ReadStream> file = OpenFileStream(Fixture(name));
      ASSERT_NE(file, nullptr);
      PictureHeader header;
      ASSERT_TRUE(ReadPictureHeader(*file, header));
      EXPECT_EQ(header.Orientation, o);
      EXPECT_EQ(header.Width, 24);  // as stored
      EXPECT_EQ(header.Height, 16);
      EXPECT_EQ(file->Position(), 0u);
    }
}

// An eXIf chunk padded to the limit of an Exif block and past it: the orientation is read
// up to the limit and passed over beyond it, alike whether the other blocks are read too.
TEST(ExifOrientation, HeaderReaderPassesOverExifChunksBeyondTheLimit) {
  std::ifstream in(Fixture("png-6.png"), std::ios::binary);
  const Bytes original((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Signature and IHDR (33 bytes), then the eXIf chunk: length, type, 26 bytes, CRC.
  ASSERT_GE(original.size(), 71u);
  ASSERT_EQ(std::string(original.begin() + 37, original.begin() + 41), "eXIf");
  constexpr uint32_t Limit = uint32_t(1) << 20;
  for (const auto& c : {std::pair<uint32_t, int>{Limit, 6}, {Limit + 1, 1}}) {
    SCOPED_TRACE(c.first);
    Bytes file(original.begin(), original.begin() + 33);
    const uint32_t length = c.first;
    file.insert(file.end(), {uint8_t(length >> 24), uint8_t(length >> 16), uint8_t(length >> 8), uint8_t(length)});
    file.insert(file.end(), {'e', 'X', 'I', 'f'});
    file.insert(file.end(), original.begin() + 41, original.begin() + 67);
    file.resize(file.size() + length - 26, 0);
    file.insert(file.end(), original.begin() + 67, original.end());  // the CRC, now wrong, and the rest
    for (const bool withMetadata : {false, true}) {
      ByteViewStream stream(file.data(), file.size());
      PictureHeader header;
      PictureMetadata metadata;
      ASSERT_TRUE(ReadPictureHeader(stream, header, withMetadata ? &metadata : nullptr));
      EXPECT_EQ(header.Orientation, c.second) << (withMetadata ? "with metadata" : "size only");
      EXPECT_TRUE(metadata.Exif.empty());  // its CRC does not match
    }
  }
}

// A photo of the shared pictures with its tag, and pictures without one.
TEST(ExifOrientation, HeaderReaderFindsItInOtherCamerasFiles) {
  SKIP_WITHOUT_CORPUS();
  for (const auto& c : {std::pair<std::string, int>{"jpeg/pillow/hopper_orientation_6.jpg", 6},
                        {"jpeg/pillow/hopper.jpg", 1}, {"pngsuite/basn2c08.png", 1}}) {
    std::unique_ptr<ReadStream> file = OpenFileStream(std::string(PICTRIM_CORPUS) + "/" + c.first);
    ASSERT_NE(file, nullptr) << c.first;
    PictureHeader header;
    ASSERT_TRUE(ReadPictureHeader(*file, header)) << c.first;
    EXPECT_EQ(header.Orientation, c.second) << c.first;
  }
}

// ---- turning the picture ---------------------------------------------------------

// The displayed corners of the fixtures' picture (stored: red, green / blue, white) for
// each orientation: top left, top right, bottom left, bottom right.
enum Colour { Red, Green, Blue, White };
const Colour Corners[9][4] = {
    {},
    {Red, Green, Blue, White},  // 1 as stored
    {Green, Red, White, Blue},  // 2 mirrored
    {White, Blue, Green, Red},  // 3 half turn
    {Blue, White, Red, Green},  // 4 flipped
    {Red, Blue, Green, White},  // 5 transposed
    {Blue, Red, White, Green},  // 6 quarter turn clockwise
    {White, Green, Blue, Red},  // 7 transverse
    {Green, White, Red, Blue},  // 8 quarter turn counter-clockwise
};

// The colour nearest to a BGR pixel (JPEG coding moves the values a little).
Colour Nearest(const uint8_t* bgr) {
  const bool b = bgr[0] > 128, g = bgr[1] > 128, r = bgr[2] > 128;
  if (r && g && b) return White;
  if (r) return Red;
  if (g) return Green;
  return Blue;
}

std::vector<Colour> CornersOf(Bitmap& b) {
  b.SetEncoding(PixelEncoding::Rgb24);
  const int32_t w = b.Width(), h = b.Height();
  return {Nearest(b.Row(0)), Nearest(b.Row(0) + 3 * (w - 1)), Nearest(b.Row(h - 1)),
          Nearest(b.Row(h - 1) + 3 * (w - 1))};
}

TEST(Orientation, LoadedPicturesStandUprightForEveryOrientation) {
  for (int o = 1; o <= 8; ++o)
    for (const std::string& name : FixturesOf(o)) {
      SCOPED_TRACE(name);
      ProcessState state;
      state.ZoomMode = true;
      state.Zoom = 1;
      SourcePicture loaded = LoadSourcePicture(Fixture(name), state);
      ASSERT_NE(loaded.Picture, nullptr);
      const bool swapped = o >= 5;
      EXPECT_EQ(loaded.Picture->Width(), swapped ? 16 : 24);
      EXPECT_EQ(loaded.Picture->Height(), swapped ? 24 : 16);
      EXPECT_EQ(CornersOf(*loaded.Picture), std::vector<Colour>(Corners[o], Corners[o] + 4));

      // Kept as stored when asked.
      state.ApplyOrientation = false;
      SourcePicture stored = LoadSourcePicture(Fixture(name), state);
      ASSERT_NE(stored.Picture, nullptr);
      EXPECT_EQ(stored.Picture->Width(), 24);
      EXPECT_EQ(CornersOf(*stored.Picture), std::vector<Colour>(Corners[1], Corners[1] + 4));
    }
}

// Every pixel of odd-sized pictures (no whole number of stripes; the large one turned on
// several threads) against the rule of its orientation, worked out pixel by pixel here.
TEST(Orientation, EveryPixelGoesWhereItsOrientationSays) {
  auto value = [](int32_t x, int32_t y, int c) { return uint8_t(x * 7 + y * 13 + c * 101); };
  for (auto size : {std::pair<int32_t, int32_t>{67, 131}, {2003, 2011}})
  for (int o = 1; o <= 8; ++o) {
    const int32_t w = size.first, h = size.second;
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + ", orientation " + std::to_string(o));
    BitmapPtr picture = Bitmap::Create(w, h);
    picture->SetEncoding(PixelEncoding::Rgb24);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c) picture->Row(y)[3 * x + c] = value(x, y, c);
    ASSERT_TRUE(TurnUpright(picture, o));
    const bool swapped = o >= 5;
    ASSERT_EQ(picture->Width(), swapped ? h : w);
    ASSERT_EQ(picture->Height(), swapped ? w : h);
    for (int32_t y = 0; y < picture->Height(); ++y)
      for (int32_t x = 0; x < picture->Width(); ++x) {
        // The stored pixel shown at (x, y).
        int32_t sx = x, sy = y;
        switch (o) {
          case 2: sx = w - 1 - x; break;
          case 3: sx = w - 1 - x, sy = h - 1 - y; break;
          case 4: sy = h - 1 - y; break;
          case 5: sx = y, sy = x; break;
          case 6: sx = y, sy = h - 1 - x; break;
          case 7: sx = w - 1 - y, sy = h - 1 - x; break;
          case 8: sx = w - 1 - y, sy = x; break;
        }
        for (int c = 0; c < 3; ++c)
          ASSERT_EQ(picture->Row(y)[3 * x + c], value(sx, sy, c)) << x << "," << y;
      }
  }
}

// ---- through a run ---------------------------------------------------------------

class OrientationRun : public RunFixture {};

// "Fit into" sizes the upright picture, and the status shows its upright size.
TEST_F(OrientationRun, SizesAreWorkedOutOnTheUprightPicture) {
  State.ZoomMode = false;
  State.SaveRatio = true;
  State.Width = 12;
  State.Height = 12;
  for (const char* name : {"jpeg-ii-6.jpg", "png-1.png"}) fs::copy_file(Fixture(name), In(Src, name));
  Run({In(Src, "jpeg-ii-6.jpg"), In(Src, "png-1.png")});
  ASSERT_EQ(View.Outcomes, std::vector<FileOutcome>(2, FileOutcome::Written));
  EXPECT_EQ(View.Log[3], "status := Resizing (16x24) -> (8x12).");
  EXPECT_EQ(BmpSize(In(Out, "jpeg-ii-6.bmp")), "8x12");
  EXPECT_EQ(BmpSize(In(Out, "png-1.bmp")), "12x8");
}

// A picture turned a quarter needs two copies of itself while it turns.
TEST(Orientation, TurnedPicturesNeedRoomForTwoCopies) {
  // 15 000 x 12 000 at 3 bytes is 540 MB: to a small target it fits once, not twice.
  EXPECT_TRUE(ConversionFits(15000, 12000, 150, 120, false));
  EXPECT_FALSE(ConversionFits(15000, 12000, 150, 120, true));
  EXPECT_TRUE(ConversionFits(12000, 10000, 120, 100, true));
}

}  // namespace
