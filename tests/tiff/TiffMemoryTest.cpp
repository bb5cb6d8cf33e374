// What the load of a TIFF holds at its peak, libtiff's own blocks too, stays within what
// the read-ahead counts for it (DeclaredConversion::LoadBytes), and that count is not far
// above it; what a row decode holds stays within TiffRowDecodeBytes, far below the file
// and the picture, and a file that declares a huge picture and holds a few bytes costs a
// few MB before it is refused. Every heap block is counted (tests/HeapCount), so this is a
// program of its own, for the host without sanitizers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "codecs/TiffDecoder.h"
#include "codecs/TiffFile.h"
#include "platform/ReadStream.h"
#include "tests/HeapCount.h"
#include "tests/RowCounter.h"
#include "tests/LoadPeak.h"
#include "tests/tiff/TiffWriter.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(TiffMemory, PeakStaysWithinWhatTheReadAheadCounts) {
  std::vector<SourcePicture> kept;
  for (const char* name : {"large-rgb16-tiled.tif", "large-ycbcr-jpeg.tif", "large-rgb8-planes.tif", "large-ycbcr-none.tif",
                           "large-cmyk16.tif", "large-ycbcr-none-tiled.tif", "large-rgb8-lzw-strip.tif",
                           "large-rgba8-planes-none.tif"}) {
    SCOPED_TRACE(name);
    const std::string path = std::string(PICTRIM_TIFF_FIXTURES) + "/" + name;
    ProcessState state;
    state.ZoomMode = true;
    state.Zoom = 1;
    kept.emplace_back();
    ExpectLoadWithinItsCount(path, state, name, &kept.back());
  }
}

uint64_t CountOf(const Bytes& file) {
  MemoryStream stream(file);
  TiffLayout layout;
  EXPECT_TRUE(ReadTiffLayout(stream, layout, nullptr));
  return TiffRowDecodeBytes(layout);
}

// An 8000 x 6000 picture (144 MB of colours) in one strip read a row at a time, in strips
// read whole, in tiles, and in planes: the decode holds what it is counted for, not far
// below it, and far less than the file and the picture.
TEST(TiffMemory, LargeRowDecodesHoldTheirCount) {
  tifftest::TiffForm oneStrip;
  oneStrip.Width = 8000, oneStrip.Height = 6000, oneStrip.Compression = COMPRESSION_LZW;
  tifftest::TiffForm strips = oneStrip, tiles = oneStrip, planes = oneStrip;
  strips.RowsPerStrip = 32;
  tiles.TileSide = 256;
  planes.Planar = PLANARCONFIG_SEPARATE;
  const std::pair<const char*, tifftest::TiffForm> cases[] = {
      {"one strip", oneStrip}, {"strips of 32 rows", strips}, {"tiles", tiles}, {"planes", planes}};
  for (const auto& [name, form] : cases) {
    SCOPED_TRACE(name);
    const Bytes file = tifftest::WriteTiff(form);
    ASSERT_FALSE(file.empty());
    const uint64_t count = CountOf(file);
    const uint64_t picture = uint64_t(form.Width) * form.Height * 3;
    ByteViewStream stream(file.data(), file.size());
    RowCounter rows(form.Width);
    const HeapPeak heap;
    ASSERT_TRUE(DecodeTiffRows(stream, rows));
    const long long peak = heap.Bytes();
    EXPECT_EQ(rows.Rows, int(form.Height));
    std::printf("%s (file %.1f MB): peak %.2f MB, counted %.2f MB\n", name, file.size() / 1048576.0, peak / 1048576.0,
                count / 1048576.0);
    EXPECT_LE(peak, static_cast<long long>(count));
    EXPECT_LE(static_cast<long long>(count), 2 * peak + (1 << 20)) << "counted far above the peak";
    EXPECT_LT(static_cast<uint64_t>(peak) * 20, file.size() + picture);
  }
}

// A classic little-endian TIFF of a few bytes: the header, 16 bytes of data, and one
// directory of entries whose values are held in the entries.
struct Entry {
  uint16_t Tag, Type;
  uint32_t Count, Value;
};

Bytes TinyTiff(std::vector<Entry> entries) {
  Bytes b = {'I', 'I', 42, 0, 24, 0, 0, 0};
  for (int i = 0; i < 16; ++i) b.push_back(uint8_t(0x80 + i * 7));
  auto put = [&](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b.push_back(uint8_t(v >> (8 * i)));
  };
  put(uint32_t(entries.size()), 2);
  for (const Entry& e : entries) {
    put(e.Tag, 2), put(e.Type, 2), put(e.Count, 4);
    put(e.Value, e.Type == 3 && e.Count == 1 ? 2 : 4);
    if (e.Type == 3 && e.Count == 1) put(0, 2);
  }
  put(0, 4);
  return b;
}

// 40000 x 25000 declared, 3 GB of colours; the entries of a form, in order of their tags.
std::vector<Entry> HugeForm(uint16_t photometric, uint16_t compression, uint16_t planar, uint32_t rowsPerStrip,
                            uint32_t tileSide, uint32_t firstBytes) {
  std::vector<Entry> e = {{256, 4, 1, 40000}, {257, 4, 1, 25000}, {258, 3, 1, 8}, {259, 3, 1, compression},
                          {262, 3, 1, photometric}};
  if (!tileSide) e.push_back({273, 4, 1, 8});
  e.push_back({277, 3, 1, 3});
  if (!tileSide) e.push_back({278, 4, 1, rowsPerStrip}), e.push_back({279, 4, 1, firstBytes});
  e.push_back({284, 3, 1, planar});
  if (tileSide) {
    e.push_back({322, 4, 1, tileSide}), e.push_back({323, 4, 1, tileSide});
    e.push_back({324, 4, 1, 8}), e.push_back({325, 4, 1, firstBytes});
  }
  if (photometric == PHOTOMETRIC_YCBCR) e.push_back({530, 3, 2, 2 | 2 << 16});
  return e;
}

// Each is refused having held a few MB at most, within its count: no row of the picture
// is made before its first block decodes, and a block whose data is not in the file is
// not read.
TEST(TiffMemory, HugeDeclaredPicturesOfAFewBytesAreRefusedEarly) {
  const struct {
    const char* Name;
    std::vector<Entry> Entries;
  } cases[] = {
      {"one LZW strip", HugeForm(PHOTOMETRIC_RGB, COMPRESSION_LZW, 1, 25000, 0, 16)},
      {"LZW strips of 16 rows", HugeForm(PHOTOMETRIC_RGB, COMPRESSION_LZW, 1, 16, 0, 16)},
      {"one uncompressed strip", HugeForm(PHOTOMETRIC_RGB, COMPRESSION_NONE, 1, 25000, 0, 16)},
      {"LZW planes", HugeForm(PHOTOMETRIC_RGB, COMPRESSION_LZW, 2, 25000, 0, 16)},
      {"LZW tiles", HugeForm(PHOTOMETRIC_RGB, COMPRESSION_LZW, 1, 0, 256, 16)},
      {"YCbCr strips of 16 rows", HugeForm(PHOTOMETRIC_YCBCR, COMPRESSION_LZW, 1, 16, 0, 16)},
      {"YCbCr tiles", HugeForm(PHOTOMETRIC_YCBCR, COMPRESSION_LZW, 1, 0, 256, 16)},
      {"a strip of 4 GB", HugeForm(PHOTOMETRIC_RGB, COMPRESSION_LZW, 1, 25000, 0, 0xFFFFFFF0u)},
      {"a tile of 4 GB", HugeForm(PHOTOMETRIC_RGB, COMPRESSION_LZW, 1, 0, 256, 0xFFFFFFF0u)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const Bytes file = TinyTiff(c.Entries);
    const uint64_t count = CountOf(file);
    ByteViewStream stream(file.data(), file.size());
    RowCounter rows(40000);
    const HeapPeak heap;
    EXPECT_FALSE(DecodeTiffRows(stream, rows));
    const long long peak = heap.Bytes();
    std::printf("%s: peak %.2f MB, counted %.2f MB\n", c.Name, peak / 1048576.0, count / 1048576.0);
    EXPECT_EQ(rows.Rows, 0);
    EXPECT_LE(peak, static_cast<long long>(count));
    // At most a batch of strips of 40000 pixels decoded side by side.
    EXPECT_LT(peak, 24 << 20);
  }
}

}  // namespace
