/*
 * Checks how a picture moves between its storage forms and what it writes as a BMP file, using
 * small pictures with known bytes. A picture starts either from Create, in device form with no
 * reachable rows, or from a DIB section passed to AdoptHandle; SetEncoding then converts it to a
 * form whose bytes Row() gives. Row() counts from the top of the picture while converted memory
 * and the file run from the bottom, so expected offsets turn the row number round. Tests that save
 * files use relative names in the working directory, which must stay distinct if tests run side by
 * side.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "image/Bitmap.h"
#include "platform/Files.h"

namespace {

// Binary mode keeps Windows from changing line-end bytes inside pixel data. A file that cannot be
// opened gives an empty vector, so callers check the size before they index into it.
std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  // The top byte is widened to unsigned before its shift, because a value of 0x80 or more moved up
  // 24 places would reach the sign bit of an int. There is no range check: at + 3 must lie inside
  // the data. Bytes 36 00 00 00 give 54.
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24);
}
uint16_t Le16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | (b[at + 1] << 8)); }

// A DIB section of the given depth adopted by an empty Bitmap, as the decoders make them.
BitmapPtr MakeSection(int32_t w, int32_t h, uint16_t bits,
                      const std::vector<platform::PaletteEntry>& palette = {}) {
  // Zeroing the whole structure leaves the compression at 0 and makes each palette entry the
  // caller does not supply black, which the palette test relies on.
  platform::BitmapInfo info{};
  info.Header.Size = 40;
  info.Header.Width = w;
  info.Header.Height = h;
  info.Header.Planes = 1;
  info.Header.BitCount = bits;
  for (size_t i = 0; i < palette.size(); ++i) info.Palette[i] = palette[i];
  void* pixels = nullptr;
  platform::BitmapHandle handle = platform::CreateDibSection(info, &pixels);
  // EXPECT and not ASSERT, since ASSERT macros return without a value and so cannot stand in a
  // function that returns one. After a failure the null handle goes on to AdoptHandle, which
  // leaves the picture empty.
  EXPECT_NE(handle, nullptr);
  BitmapPtr b = Bitmap::Create(0, 0);
  b->AdoptHandle(handle);
  return b;
}

// Fills an Rgb24 picture with a pattern that tells every pixel and channel apart.
void FillPattern(Bitmap& b) {
  // The picture must already be Rgb24, as each step is three bytes. Blue is 10 * x + y, so it
  // stays unique only while there are at most ten rows and no value passes 255. Padding at the row
  // ends is not written.
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) {
      uint8_t* p = b.Row(y) + 3 * x;
      p[0] = uint8_t(10 * x + y), p[1] = uint8_t(100 + x), p[2] = uint8_t(200 + y);
    }
}

TEST(BitmapTest, OnePixelFileIsFiftyEightBytesWithTheExactHeader) {
  BitmapPtr b = Bitmap::Create(1, 1);
  b->SetEncoding(PixelEncoding::Rgb24);
  ASSERT_EQ(b->Encoding(), PixelEncoding::Rgb24);
  EXPECT_EQ(b->RowStride(), 4);
  b->Row(0)[0] = 0x11, b->Row(0)[1] = 0x22, b->Row(0)[2] = 0x33;
  const std::string path = "one-pixel.bmp";
  ASSERT_TRUE(b->SaveBmp(path));
  std::vector<uint8_t> f = ReadAll(path);
  // 14 bytes of file header, 40 of info header and one row of 3 bytes padded to 4 make 58. The
  // assertion also guards the fixed offsets read below.
  ASSERT_EQ(f.size(), 58u);
  EXPECT_EQ(f[0], 'B');
  EXPECT_EQ(f[1], 'M');
  EXPECT_EQ(Le32(f, 2), 58u);   // file size
  EXPECT_EQ(Le32(f, 6), 0u);    // both reserved words
  EXPECT_EQ(Le32(f, 10), 54u);  // pixel data offset
  EXPECT_EQ(Le32(f, 14), 40u);
  // Width and height are signed in the format. A positive height says that the rows are stored
  // bottom first.
  EXPECT_EQ(static_cast<int32_t>(Le32(f, 18)), 1);
  EXPECT_EQ(static_cast<int32_t>(Le32(f, 22)), 1);
  EXPECT_EQ(Le16(f, 26), 1);
  EXPECT_EQ(Le16(f, 28), 24);
  EXPECT_EQ(Le32(f, 30), 0u);
  // The image size may be left 0 or be the raster size; both are valid here.
  EXPECT_TRUE(Le32(f, 34) == 0u || Le32(f, 34) == 4u) << Le32(f, 34);
  // Four fields are read, at 38, 42, 46 and 50: the two resolutions and the two colour counts,
  // which a 24-bit file may leave at 0.
  for (size_t at = 38; at < 54; at += 4) EXPECT_EQ(Le32(f, at), 0u) << "offset " << at;
  EXPECT_EQ(f[54], 0x11);
  EXPECT_EQ(f[55], 0x22);
  EXPECT_EQ(f[56], 0x33);
  std::remove(path.c_str());
}

// Large row blocks given back are used again: whatever the last picture left in them, new
// rows start as zeros, small and large alike.
TEST(BitmapTest, RowMemoryStartsAsZerosWhenUsedAgain) {
  // The last size is a little smaller than the one before it, so a block just given back could
  // serve it while still full of old bytes.
  for (size_t bytes : {size_t(100), size_t(3) << 20, (size_t(3) << 20) - 4096}) {
    for (int round = 0; round < 3; ++round) {
      auto* rows = static_cast<uint8_t*>(platform::AllocateZeroedRows(bytes));
      ASSERT_NE(rows, nullptr);
      size_t nonZero = 0;
      // Counting first and checking once gives a single message on failure instead of one for each
      // of up to three million bytes.
      for (size_t i = 0; i < bytes; ++i) nonZero += rows[i] != 0;
      EXPECT_EQ(nonZero, 0u) << bytes << " bytes, round " << round;
      // Dirties the block before it is given back, so that reuse without clearing shows up in a
      // later round.
      std::memset(rows, 0xA5, bytes);
      platform::FreeRows(rows);
    }
  }
}

// A row takes width * 3 bytes, rounded up to a multiple of 4: width 5 needs 15 and gets 16, while
// width 4 needs exactly 12 and gets no padding. StrideFor must agree with the stride of a real
// picture.
TEST(BitmapTest, RowStrideRoundsEachRowToWholeWords) {
  const struct {
    int32_t width;
    int32_t stride;
  } cases[] = {{1, 4}, {2, 8}, {3, 12}, {4, 12}, {5, 16}, {7, 24}, {8, 24}};
  for (const auto& c : cases) {
    BitmapPtr b = Bitmap::Create(c.width, 2);
    b->SetEncoding(PixelEncoding::Rgb24);
    EXPECT_EQ(b->RowStride(), c.stride) << "width " << c.width;
    EXPECT_EQ(Bitmap::StrideFor(c.width, 24), c.stride);
  }
}

TEST(BitmapTest, RowsAreBottomUpInMemoryAndInTheFile) {
  BitmapPtr b = Bitmap::Create(5, 3);
  b->SetEncoding(PixelEncoding::Rgb24);
  ASSERT_NE(b->Row(0), nullptr);
  // Going down the picture means going back in memory, so code that walks rows by address has to
  // subtract the stride.
  EXPECT_EQ(b->Row(1), b->Row(0) - b->RowStride());
  EXPECT_EQ(b->Row(2), b->Row(1) - b->RowStride());
  FillPattern(*b);
  const std::string path = "bottom-up.bmp";
  ASSERT_TRUE(b->SaveBmp(path));
  std::vector<uint8_t> f = ReadAll(path);
  ASSERT_EQ(f.size(), 54u + 16u * 3u);
  EXPECT_EQ(Le32(f, 2), 54u + 48u);
  EXPECT_GT(static_cast<int32_t>(Le32(f, 22)), 0);
  for (int fileRow = 0; fileRow < 3; ++fileRow) {
    const int y = 2 - fileRow;  // the file starts with the bottom row
    // Only the 15 pixel bytes are compared, not the padding byte. File row 0 at offset 54 is
    // picture row 2, and file row 1 at offset 70 is picture row 1.
    EXPECT_EQ(0, std::memcmp(&f[54 + 16 * fileRow], b->Row(y), 15)) << "row " << y;
  }
  std::remove(path.c_str());
}

TEST(BitmapTest, SameEncodingLeavesBytesAndAddressesAlone) {
  BitmapPtr b = Bitmap::Create(3, 3);
  b->SetEncoding(PixelEncoding::Rgb24);
  FillPattern(*b);
  uint8_t* before = b->Row(0);
  // The bottom row has the lowest address, so starting there and taking three strides of 12 bytes
  // covers the whole raster, padding included.
  std::vector<uint8_t> bytes(b->Row(2), b->Row(2) + 3 * b->RowStride());
  b->SetEncoding(PixelEncoding::Rgb24);
  EXPECT_EQ(b->Row(0), before);
  EXPECT_EQ(0, std::memcmp(bytes.data(), b->Row(2), bytes.size()));
}

TEST(BitmapTest, ZeroSideIsEmptyAndSavesNothing) {
  BitmapPtr b = Bitmap::Create(0, 50);
  EXPECT_TRUE(b->IsEmpty());
  EXPECT_EQ(b->Width(), 0);
  EXPECT_EQ(b->Height(), 50);
  EXPECT_EQ(b->Encoding(), PixelEncoding::Device);
  EXPECT_EQ(b->Handle(), nullptr);
  // With no pixels to convert the request has no effect and the form stays Device, so callers must
  // check Encoding() or Row() before writing.
  b->SetEncoding(PixelEncoding::Rgb24);
  EXPECT_EQ(b->Encoding(), PixelEncoding::Device);
  EXPECT_EQ(b->Row(0), nullptr);
  const std::string path = "empty.bmp";
  // Clears a file left by an earlier run, which would otherwise make the last check fail.
  std::remove(path.c_str());
  EXPECT_FALSE(b->SaveBmp(path));
  EXPECT_FALSE(platform::FileExists(path));
}

TEST(BitmapTest, NewBitmapIsInDeviceForm) {
  BitmapPtr b = Bitmap::Create(4, 2);
  EXPECT_FALSE(b->IsEmpty());
  EXPECT_EQ(b->Encoding(), PixelEncoding::Device);
  EXPECT_NE(b->Handle(), nullptr);
  EXPECT_TRUE(b->OwnsHandle);
  EXPECT_EQ(b->Row(0), nullptr);
  b->SetEncoding(PixelEncoding::Rgb24);
  EXPECT_EQ(b->Encoding(), PixelEncoding::Rgb24);
  EXPECT_EQ(b->Width(), 4);
  EXPECT_EQ(b->Height(), 2);
  EXPECT_EQ(b->Handle(), nullptr);  // converted rows have no handle of their own
}

TEST(BitmapTest, Indexed8BecomesRgb24ThroughThePalette) {
  std::vector<platform::PaletteEntry> palette = {
      {10, 20, 30, 0}, {200, 100, 50, 0}, {1, 2, 3, 0}, {255, 255, 255, 0}};
  BitmapPtr b = MakeSection(5, 2, 8, palette);
  ASSERT_EQ(b->Encoding(), PixelEncoding::Indexed8);
  // Five one-byte indices are padded to 8.
  EXPECT_EQ(b->RowStride(), 8);
  const uint8_t indices[2][5] = {{0, 1, 2, 3, 1}, {3, 3, 0, 2, 7}};  // 7: undefined, black
  for (int y = 0; y < 2; ++y) std::memcpy(b->Row(y), indices[y], 5);
  b->SetEncoding(PixelEncoding::Rgb24);
  ASSERT_EQ(b->Encoding(), PixelEncoding::Rgb24);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 5; ++x) {
      const uint8_t i = indices[y][x];
      const platform::PaletteEntry want = i < palette.size() ? palette[i] : platform::PaletteEntry{};
      const uint8_t* p = b->Row(y) + 3 * x;
      EXPECT_EQ(p[0], want.Blue) << x << "," << y;
      EXPECT_EQ(p[1], want.Green) << x << "," << y;
      EXPECT_EQ(p[2], want.Red) << x << "," << y;
    }
}

// 16-bit pixels widen their 5- and 6-bit channels by repeating the bits from the top, in
// both builds: the Windows one converts with GDI, the host's stand-in follows its rule.
TEST(BitmapTest, SixteenBitChannelsWidenByBitRepetition) {
  const struct {
    const char* Name;
    uint32_t Masks[3];  // red, green, blue
    int GreenBits;
  } layouts[] = {{"555", {0x7C00, 0x03E0, 0x001F}, 5}, {"565", {0xF800, 0x07E0, 0x001F}, 6}};
  // Channel values and what they widen to.
  const uint32_t five[][2] = {{0, 0}, {1, 8}, {15, 123}, {16, 132}, {30, 247}, {31, 255}};
  // Six bits widen as v << 2 | v >> 4, so 32 gives 128 + 2 = 130. Five bits widen as v << 3 | v >>
  // 2, so 15 gives 120 + 3 = 123.
  const uint32_t six[][2] = {{0, 0}, {1, 4}, {31, 125}, {32, 130}, {62, 251}, {63, 255}};
  for (const auto& layout : layouts) {
    SCOPED_TRACE(layout.Name);
    platform::BitmapInfo info{};
    info.Header = platform::InfoHeaderFor(6, 1, 16);
    // In a BMP header the value 3 means bit fields: the channel masks are given explicitly. That
    // is how the 565 layout is told apart from 555 at the same depth.
    info.Header.Compression = 3;
    for (int i = 0; i < 3; ++i) info.Masks()[i] = layout.Masks[i];
    void* pixels = nullptr;
    platform::BitmapHandle handle = platform::CreateDibSection(info, &pixels);
    ASSERT_NE(handle, nullptr);
    BitmapPtr b = Bitmap::Create(0, 0);
    b->AdoptHandle(handle);
    ASSERT_EQ(b->Width(), 6);
    const int greenShift = 5, redShift = 5 + layout.GreenBits;
    for (int x = 0; x < 6; ++x) {
      const uint32_t green = layout.GreenBits == 6 ? six[x][0] : five[x][0];
      // Red runs up the list while blue runs down it, so swapped channels would be noticed. For x
      // = 1 in 565, red 1, green 1 and blue 30 make 2048 + 32 + 30 = 0x083E, stored low byte first
      // as 3E 08.
      const uint32_t v = five[x][0] << redShift | green << greenShift | five[5 - x][0];
      b->Row(0)[2 * x] = uint8_t(v), b->Row(0)[2 * x + 1] = uint8_t(v >> 8);
    }
    b->SetEncoding(PixelEncoding::Rgb24);
    ASSERT_EQ(b->Encoding(), PixelEncoding::Rgb24);
    for (int x = 0; x < 6; ++x) {
      const uint8_t* p = b->Row(0) + 3 * x;
      EXPECT_EQ(p[0], five[5 - x][1]) << "blue of " << x;
      EXPECT_EQ(p[1], layout.GreenBits == 6 ? six[x][1] : five[x][1]) << "green of " << x;
      EXPECT_EQ(p[2], five[x][1]) << "red of " << x;
    }
  }
}

TEST(BitmapTest, Rgb32BecomesRgb24) {
  BitmapPtr b = MakeSection(3, 2, 32);
  ASSERT_EQ(b->Encoding(), PixelEncoding::Rgb32);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      uint8_t* p = b->Row(y) + 4 * x;
      // The fourth byte has no place in Rgb24. The three others differ in how they depend on x and
      // y, which exposes a wrong pixel step or channel order.
      p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = uint8_t(x + y + 7), p[3] = 0;
    }
  b->SetEncoding(PixelEncoding::Rgb24);
  ASSERT_EQ(b->Encoding(), PixelEncoding::Rgb24);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      const uint8_t* p = b->Row(y) + 3 * x;
      EXPECT_EQ(p[0], x);
      EXPECT_EQ(p[1], y);
      EXPECT_EQ(p[2], x + y + 7);
    }
}

TEST(BitmapTest, RowsWithoutAHandleConvertAgain) {
  BitmapPtr b = MakeSection(2, 2, 24);
  FillPattern(*b);
  // This first conversion moves the pixels from the section into rows without a handle, so the
  // next one has to start from plain memory.
  b->SetEncoding(PixelEncoding::Rgb32);
  ASSERT_EQ(b->Encoding(), PixelEncoding::Rgb32);
  EXPECT_EQ(b->Handle(), nullptr);
  b->SetEncoding(PixelEncoding::Rgb24);
  ASSERT_EQ(b->Encoding(), PixelEncoding::Rgb24);
  BitmapPtr want = MakeSection(2, 2, 24);
  FillPattern(*want);
  for (int y = 0; y < 2; ++y) EXPECT_EQ(0, std::memcmp(b->Row(y), want->Row(y), 6));
}

TEST(BitmapTest, AdoptedSectionIsOwnedAndReleasedOnce) {
  const long before = platform::LiveBitmapObjects();
  {
    BitmapPtr b = MakeSection(7, 3, 24);
    EXPECT_TRUE(b->OwnsHandle);
    EXPECT_EQ(b->Width(), 7);
    EXPECT_EQ(b->Height(), 3);
    EXPECT_EQ(b->RowStride(), 24);
    EXPECT_EQ(b->Encoding(), PixelEncoding::Rgb24);
    EXPECT_EQ(platform::LiveBitmapObjects(), before + 1);
    // Destroy releases the section at once. The count is checked again after the scope ends,
    // because the destructor must not release it a second time.
    b->Destroy();
    EXPECT_EQ(b->Width(), 0);
    EXPECT_EQ(b->Handle(), nullptr);
    EXPECT_EQ(platform::LiveBitmapObjects(), before);
  }
  EXPECT_EQ(platform::LiveBitmapObjects(), before);
}

TEST(BitmapTest, BorrowedHandleIsOnlyForgotten) {
  platform::BitmapInfo info{};
  info.Header = {40, 2, 2, 1, 24, 0, 0, 0, 0, 0, 0};
  void* pixels = nullptr;
  platform::BitmapHandle handle = platform::CreateDibSection(info, &pixels);
  ASSERT_NE(handle, nullptr);
  // Counted after the section is made, so the number must be unchanged once the picture is gone.
  const long withSection = platform::LiveBitmapObjects();
  {
    BitmapPtr b = Bitmap::Create(0, 0);
    b->AdoptHandle(handle);
    // Adoption turns ownership on, so the flag has to be cleared after AdoptHandle. The test then
    // stays responsible for the handle and deletes it at the end.
    b->OwnsHandle = false;
    b->SetEncoding(PixelEncoding::Rgb32);  // moves to rows of its own, forgets the handle
    EXPECT_EQ(b->Encoding(), PixelEncoding::Rgb32);
  }
  EXPECT_EQ(platform::LiveBitmapObjects(), withSection);
  platform::HandleDescription d;
  EXPECT_TRUE(platform::DescribeHandle(handle, d));
  platform::DeleteHandle(handle);
}

TEST(BitmapTest, AdoptingNoHandleLeavesItEmpty) {
  // Starts from a picture that already holds a section, so adopting null must also drop the
  // earlier contents.
  BitmapPtr b = MakeSection(2, 2, 24);
  b->AdoptHandle(nullptr);
  EXPECT_TRUE(b->IsEmpty());
  EXPECT_EQ(b->Encoding(), PixelEncoding::Device);
}

TEST(BitmapTest, DeviceBitmapIsAdoptedInDeviceForm) {
  platform::BitmapHandle h = platform::CreateScreenBitmap(6, 4);
  ASSERT_NE(h, nullptr);
  BitmapPtr b = Bitmap::Create(0, 0);
  b->AdoptHandle(h);
  EXPECT_EQ(b->Width(), 6);
  EXPECT_EQ(b->Height(), 4);
  EXPECT_EQ(b->Encoding(), PixelEncoding::Device);
  b->SetEncoding(PixelEncoding::Rgb24);
  EXPECT_EQ(b->Encoding(), PixelEncoding::Rgb24);
  EXPECT_EQ(b->RowStride(), 20);
}

TEST(BitmapTest, FailedCreateReportsFalseAndLeavesNoFile) {
  BitmapPtr b = Bitmap::Create(2, 2);
  b->SetEncoding(PixelEncoding::Rgb24);
  const std::string path = std::string("no-such-folder") + platform::PreferredSeparator() + "x.bmp";
  EXPECT_FALSE(b->SaveBmp(path));
  EXPECT_FALSE(platform::FileExists(path));
}

TEST(BitmapTest, SaveReplacesAnExistingFile) {
  const std::string path = "replace.bmp";
  {
    // The stream is a temporary, destroyed at the end of the statement, so the 500 bytes are
    // written and the file closed before SaveBmp opens it. They exceed the new 62 bytes, so a tail
    // left behind would show in the size.
    std::ofstream(path, std::ios::binary) << std::string(500, 'x');
  }
  BitmapPtr b = Bitmap::Create(2, 1);
  b->SetEncoding(PixelEncoding::Rgb24);
  ASSERT_TRUE(b->SaveBmp(path));
  EXPECT_EQ(ReadAll(path).size(), 54u + 8u);
  std::remove(path.c_str());
}

}  // namespace

namespace {

// A section stored top row first is converted into the bottom-up rows Row() expects.
TEST(BitmapTest, TopDownSectionIsReadTheRightWayUp) {
  platform::BitmapInfo info{};
  // The negative height marks the section as stored top row first; Height() still has to report 3.
  info.Header = {40, 2, -3, 1, 24, 0, 0, 0, 0, 0, 0};
  void* pixels = nullptr;
  platform::BitmapHandle handle = platform::CreateDibSection(info, &pixels);
  ASSERT_NE(handle, nullptr);
  // Memory rows get 10, 20 and 30 in their 6 pixel bytes, at a stride of 8. After conversion
  // Row(0) must hold 10, which it would not if the rows were copied in memory order.
  for (int memoryRow = 0; memoryRow < 3; ++memoryRow)
    std::memset(static_cast<uint8_t*>(pixels) + 8 * memoryRow, 10 * (memoryRow + 1), 6);
  BitmapPtr b = Bitmap::Create(0, 0);
  b->AdoptHandle(handle);
  EXPECT_EQ(b->Height(), 3);
  b->SetEncoding(PixelEncoding::Rgb24);
  ASSERT_EQ(b->Encoding(), PixelEncoding::Rgb24);
  for (int y = 0; y < 3; ++y) EXPECT_EQ(b->Row(y)[0], 10 * (y + 1)) << "row " << y;
}

}  // namespace
