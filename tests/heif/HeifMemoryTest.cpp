// What the row decode of a HEIF grid holds, libheif's and its codecs' blocks too, stays
// within HeifRowDecodeBytes and not far below it, far below the picture; a grid that
// declares a huge picture and carries a few bytes is refused having held a few MB. Every
// heap block is counted (tests/HeapCount), so this is a program of its own, for the host
// without sanitizers.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "codecs/HeifDecoder.h"
#include "codecs/HeifFile.h"
#include "codecs/PictureHeader.h"
#include "platform/ReadStream.h"
#include "tests/HeapCount.h"
#include "tests/RowCounter.h"
#include "tests/pipeline/RunFixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

const std::string Fixtures = PICTRIM_HEIF_FIXTURES;

PictureHeader HeaderOf(const Bytes& file) {
  MemoryStream stream(file);
  PictureHeader header;
  EXPECT_TRUE(ReadPictureHeader(stream, header));
  return header;
}

// Grids of 512 x 512 tiles: 2900 x 2500 in 8-bit 4:2:0 HEVC, 2400 x 1900 in 10-bit 4:4:4
// HEVC turned by irot, 2000 x 1500 in 8-bit 4:2:2 AV1 and in 8-bit 4:4:4 HEVC with
// premultiplied alpha; each with and without its alpha kept. The decode holds a third of
// what libheif's whole grid holds, or less.
TEST(HeifMemory, GridRowDecodesHoldTheirCount) {
  for (const char* name : {"memory-grid.heic", "memory-grid-10.heic", "memory-grid.avif", "memory-grid-alpha.heic"})
    for (bool keepAlpha : {false, true}) {
      SCOPED_TRACE(std::string(name) + (keepAlpha ? " keeping alpha" : ""));
      const Bytes file = pipelinetest::ReadBytes(Fixtures + "/" + name);
      ASSERT_FALSE(file.empty());
      const PictureHeader header = HeaderOf(file);
      ASSERT_TRUE(header.HeifRows);
      const uint64_t count = HeifRowDecodeBytes(header);
      long long whole = 0;
      {
        const HeapPeak heap;
        ASSERT_TRUE(DecodeHeifImage(file.data(), file.size(), false, keepAlpha));
        whole = heap.Bytes();
      }
      ByteViewStream stream(file.data(), file.size());
      RowCounter rows(static_cast<size_t>(header.Width));
      const HeapPeak heap;
      ASSERT_TRUE(DecodeHeifRows(stream, rows, keepAlpha));
      const long long peak = heap.Bytes();
      EXPECT_EQ(rows.Rows, header.Height);
      std::printf("%s%s: %d tiles at once, peak %.2f MB, counted %.2f MB; whole grid %.1f MB\n", name,
                  keepAlpha ? " (alpha kept)" : "", HeifTilesAtOnce(), peak / 1048576.0, count / 1048576.0,
                  whole / 1048576.0);
      EXPECT_LE(peak, static_cast<long long>(count));
      EXPECT_LE(static_cast<long long>(count), 2 * peak + (1 << 20)) << "counted far above the peak";
      EXPECT_LT(3 * peak, whole);
    }
}

// 65535 x 65535 declared (12 GB of colours) in 31 x 31 tiles of 2116 x 2116, every one the
// same item of 16 bytes: refused at its first row of tiles.
TEST(HeifMemory, HugeGridOfAFewBytesIsRefusedEarly) {
  const Bytes file = pipelinetest::ReadBytes(Fixtures + "/hostile-grid.heic");
  ASSERT_FALSE(file.empty());
  const PictureHeader header = HeaderOf(file);
  ASSERT_TRUE(header.HeifRows);
  EXPECT_EQ(header.Width, 65535);
  const uint64_t count = HeifRowDecodeBytes(header);
  ByteViewStream stream(file.data(), file.size());
  RowCounter rows(65535);
  const HeapPeak heap;
  EXPECT_FALSE(DecodeHeifRows(stream, rows));
  const long long peak = heap.Bytes();
  std::printf("hostile grid (file %zu bytes): peak %.2f MB, counted %.2f MB\n", file.size(), peak / 1048576.0,
              count / 1048576.0);
  EXPECT_EQ(rows.Rows, 0);
  EXPECT_LE(peak, static_cast<long long>(count));
  EXPECT_LT(peak, 8 << 20);
}

}  // namespace
