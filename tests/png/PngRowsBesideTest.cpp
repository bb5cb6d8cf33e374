// DecodePngRows inflating on a helper thread beside the rows, in both builds: the faults
// the two threads find count in the order one thread finds them (a bad filter type beside
// a damaged CRC in the same chunk and in neighbouring ones, a broken stream, a wrong check
// value, a missing chunk header), with a sink that keeps up and one that lets the helper
// run ahead; a sink's stop or exception ends the helper, which reads no further; several
// such decodes at once; which pictures get the helper by themselves; and, on Linux, that
// it runs only then and never outlives the decode.
#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <filesystem>
#include <new>
#include <thread>
#include <vector>

#include "PngTestSupport.h"
#include "codecs/PictureHeader.h"

using namespace pngtest;

namespace {

// The fixture: 2999 x 120 grey, each scanline 3000 bytes with its filter type, in stored
// blocks of 10 scanlines (30005 bytes of the stream each, which is 360066 bytes), in IDAT
// chunks of 100000 bytes: chunk 0 holds rows 0 to 32, chunk 1 rows 33 to 65 (its second
// piece of 64 KiB from row 55 on), chunk 2 rows 66 to 98 (second piece from row 88), chunk
// 3 (60066 bytes, one piece) rows 99 to 119 and the check value. A chunk's CRC and the
// next chunk header are read with its last piece, so a damaged CRC of chunk 1 is met
// inflating row 55, of chunk 2 row 88, of chunk 0 row 21, of chunk 3 row 99. Inflating
// beside them, the rows go in blocks of 30, two of which the helper may fill ahead. In
// chunks of 300000 bytes instead, chunk 0 (five pieces) holds rows 0 to 99 and its CRC is
// read inflating row 87, two blocks after the rows of its first piece.
constexpr uint32_t FixtureWidth = 2999;
constexpr uint32_t FixtureHeight = 120;
constexpr size_t RowBytes = FixtureWidth + 1;
constexpr size_t RowsPerStoredBlock = 10;

struct Damage {
  int BadFilterRow = -1;  // a filter type of 7
  int BrokenBlock = -1;   // a stored block whose length and its complement disagree
  int DamagedCrc = -1;    // of this IDAT chunk
  bool WrongCheck = false;
  bool NoEnd = false;  // the file ends after the image data, without IEND
  uint32_t Height = FixtureHeight;
  size_t ChunkBytes = 100000;
};

Bytes StoredPicture(const Damage& d) {
  Bytes raw(RowBytes * d.Height);
  for (uint32_t y = 0; y < d.Height; ++y) {
    uint8_t* row = raw.data() + RowBytes * y;
    row[0] = uint8_t(y % 5);
    for (size_t x = 1; x < RowBytes; ++x) row[x] = uint8_t(x * 7 + y * 13 + (x >> 5));
  }
  if (d.BadFilterRow >= 0) raw[RowBytes * size_t(d.BadFilterRow)] = 7;
  Bytes z = {0x78, 0x01};
  const size_t blockBytes = RowsPerStoredBlock * RowBytes;
  for (size_t at = 0, block = 0; at < raw.size(); at += blockBytes, ++block) {
    const size_t n = std::min(blockBytes, raw.size() - at);
    const uint16_t complement = uint16_t(~n ^ (int(block) == d.BrokenBlock ? 1 : 0));
    z.insert(z.end(), {uint8_t(at + n == raw.size()), uint8_t(n), uint8_t(n >> 8), uint8_t(complement),
                       uint8_t(complement >> 8)});
    z.insert(z.end(), raw.begin() + long(at), raw.begin() + long(at + n));
  }
  const uint32_t check = uint32_t(adler32(adler32(0, nullptr, 0), raw.data(), uInt(raw.size()))) ^ (d.WrongCheck ? 1 : 0);
  for (int shift = 24; shift >= 0; shift -= 8) z.push_back(uint8_t(check >> shift));
  PngFile f;
  f.Signature().Chunk("IHDR", Header(FixtureWidth, d.Height, 8, 0));
  for (size_t at = 0, chunk = 0; at < z.size(); at += d.ChunkBytes, ++chunk)
    f.Chunk("IDAT", Bytes(z.begin() + long(at), z.begin() + long(std::min(z.size(), at + d.ChunkBytes))),
            int(chunk) == d.DamagedCrc);
  if (!d.NoEnd) f.Chunk("IEND", {});
  return f.Build();
}

#if defined(__linux__)
// Threads of this process now.
size_t ThreadsNow() {
  size_t threads = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    (void)entry;
    ++threads;
  }
  return threads;
}
#endif

// Keeps a CRC of the rows given; can pause at a row (so that the helper fills what it may
// ahead), say stop at one, or throw std::bad_alloc at one, as a sink out of memory does.
// On Linux it notes the most threads the process had at a Commit.
class PacedRows final : public RowSink {
 public:
  bool Begin(const RowForm& form) override {
    Row.assign(3 * size_t(form.Width), 0);
    Opacity.assign(size_t(form.Width), 255);
    return true;
  }
  uint8_t* ColourRow() override { return Row.data(); }
  uint8_t* OpacityRow() override { return Opacity.data(); }
  bool Commit() override {
    RowsCrc = uint32_t(crc32(RowsCrc, Row.data(), uInt(Row.size())));
#if defined(__linux__)
    if (Commits % 512 == 0) MostThreads = std::max(MostThreads, ThreadsNow());
#endif
    if (Commits == PauseAt) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (Commits == ThrowAt) throw std::bad_alloc();
    return Commits++ != StopAt;
  }
  bool KeepGoing() override { return true; }

  long PauseAt = -1, StopAt = -1, ThrowAt = -1;
  long Commits = 0;
  uint32_t RowsCrc = 0;
  size_t MostThreads = 0;

 private:
  Bytes Row, Opacity;
};

struct RowsResult {
  int Status = -1;
  long Commits = 0;
  uint32_t RowsCrc = 0;
  bool Restored = false;
};

RowsResult DecodeRowsOf(const Bytes& png, PngInflateThread where, long pauseAt = -1) {
  MemoryStream stream(png);
  PacedRows sink;
  sink.PauseAt = pauseAt;
  RowsResult r;
  r.Status = DecodePngRows(stream, sink, false, where);
  r.Commits = sink.Commits;
  r.RowsCrc = sink.RowsCrc;
  r.Restored = stream.Position() == 0;
  return r;
}

int WholeStatusOf(const Bytes& png) {
  MemoryStream stream(png);
  BitmapPtr picture;
  return DecodePng(stream, picture);
}

TEST(PngRowsBesideTest, FaultsOfBothThreadsCountInTheOrderOfOneThread) {
  struct Case {
    const char* Name;
    Damage Damaged;
    int Status;
  };
  auto with = [](auto change) {
    Damage d;
    change(d);
    return d;
  };
  const Case cases[] = {
      {"no fault", Damage{}, PngOk},
      {"bad filter in row 40", with([](Damage& d) { d.BadFilterRow = 40; }), PngBadFilter},
      // Row 40 lies in chunk 1's first piece: its fault waits for the chunk's end.
      {"bad filter in row 40, its chunk's CRC damaged", with([](Damage& d) { d.BadFilterRow = 40, d.DamagedCrc = 1; }),
       PngImageData},
      {"bad filter in row 40, the next chunk's CRC damaged", with([](Damage& d) { d.BadFilterRow = 40, d.DamagedCrc = 2; }),
       PngBadFilter},
      {"bad filter in row 40, the CRC of the chunk before damaged", with([](Damage& d) { d.BadFilterRow = 40, d.DamagedCrc = 0; }),
       PngImageData},
      {"bad filter in row 40, the last chunk's CRC damaged", with([](Damage& d) { d.BadFilterRow = 40, d.DamagedCrc = 3; }),
       PngBadFilter},
      // Row 60 lies in chunk 1's last piece, whose CRC row 55 met.
      {"bad filter in row 60, its chunk's CRC damaged", with([](Damage& d) { d.BadFilterRow = 60, d.DamagedCrc = 1; }),
       PngImageData},
      {"bad filter in row 60, the next chunk's CRC damaged", with([](Damage& d) { d.BadFilterRow = 60, d.DamagedCrc = 2; }),
       PngBadFilter},
      {"bad filter in row 87, the next piece ends its chunk, CRC damaged",
       with([](Damage& d) { d.BadFilterRow = 87, d.DamagedCrc = 2; }), PngImageData},
      {"bad filter in row 88, which read its chunk's damaged CRC",
       with([](Damage& d) { d.BadFilterRow = 88, d.DamagedCrc = 2; }), PngImageData},
      {"bad filter in row 87, the last chunk's CRC damaged", with([](Damage& d) { d.BadFilterRow = 87, d.DamagedCrc = 3; }),
       PngBadFilter},
      // Block 5 (rows 50 to 59) starts in chunk 1's first piece, after row 40.
      {"bad filter in row 40, a broken block later in its chunk",
       with([](Damage& d) { d.BadFilterRow = 40, d.BrokenBlock = 5; }), PngBadFilter},
      {"bad filter in row 40, a broken block and the CRC of its chunk",
       with([](Damage& d) { d.BadFilterRow = 40, d.BrokenBlock = 5, d.DamagedCrc = 1; }), PngImageData},
      {"bad filter in row 40, a broken block in the next chunk",
       with([](Damage& d) { d.BadFilterRow = 40, d.BrokenBlock = 7; }), PngBadFilter},
      {"a broken block, then a damaged CRC", with([](Damage& d) { d.BrokenBlock = 5, d.DamagedCrc = 2; }), PngImageData},
      {"a wrong check value", with([](Damage& d) { d.WrongCheck = true; }), PngImageData},
      {"bad filter in the last row, a wrong check value", with([](Damage& d) { d.BadFilterRow = 119, d.WrongCheck = true; }),
       PngImageData},
      {"bad filter in row 118, a wrong check value", with([](Damage& d) { d.BadFilterRow = 118, d.WrongCheck = true; }),
       PngBadFilter},
      {"bad filter in the last row, no chunk header after the image data",
       with([](Damage& d) { d.BadFilterRow = 119, d.NoEnd = true; }), PngImageData},
      {"no chunk header after the image data", with([](Damage& d) { d.NoEnd = true; }), PngImageData},
      // Row 10 lies in the first piece of a chunk whose end is read with row 87.
      {"bad filter in row 10, in a chunk of five pieces",
       with([](Damage& d) { d.BadFilterRow = 10, d.ChunkBytes = 300000; }), PngBadFilter},
      {"bad filter in row 10, in a chunk of five pieces whose CRC is damaged",
       with([](Damage& d) { d.BadFilterRow = 10, d.ChunkBytes = 300000, d.DamagedCrc = 0; }), PngImageData},
      {"bad filter in row 10, in a chunk of five pieces, the next chunk's CRC damaged",
       with([](Damage& d) { d.BadFilterRow = 10, d.ChunkBytes = 300000, d.DamagedCrc = 1; }), PngBadFilter},
      {"bad filter in row 10, in a chunk of five pieces, a broken block later in it",
       with([](Damage& d) { d.BadFilterRow = 10, d.ChunkBytes = 300000, d.BrokenBlock = 5; }), PngBadFilter},
      {"bad filter in row 10, in a chunk of five pieces, no chunk header after the image data",
       with([](Damage& d) { d.BadFilterRow = 10, d.ChunkBytes = 300000, d.NoEnd = true; }), PngBadFilter},
      // The stream holds 110 rows of the header's 120.
      {"bad filter in row 40, the stream too short",
       with([](Damage& d) { d.BadFilterRow = 40, d.Height = 110; }), PngBadFilter},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Bytes png = StoredPicture(c.Damaged);
    if (c.Damaged.Height != FixtureHeight) {
      // The header of the whole picture over the image data of fewer rows.
      const Bytes ihdr = Header(FixtureWidth, FixtureHeight, 8, 0);
      std::copy(ihdr.begin(), ihdr.end(), png.begin() + 16);
      const uint32_t crc = Crc(Bytes(png.begin() + 12, png.begin() + 29));
      for (int i = 0; i < 4; ++i) png[29 + size_t(i)] = uint8_t(crc >> (24 - 8 * i));
    }
    ASSERT_EQ(WholeStatusOf(png), c.Status);
    const RowsResult alone = DecodeRowsOf(png, PngInflateThread::Calling);
    EXPECT_EQ(alone.Status, c.Status);
    // Rows given before the fault: those before the bad filter, else all of them.
    if (c.Status == PngBadFilter) {
      EXPECT_EQ(alone.Commits, c.Damaged.BadFilterRow);
    } else if (c.Status == PngOk) {
      EXPECT_EQ(alone.Commits, long(FixtureHeight));
    }
    // A sink that keeps up, and one that waits at the row before the bad filter (or at the
    // first) while the helper fills what it may ahead and meets the faults beyond.
    const long pauses[] = {-1, c.Damaged.BadFilterRow > 0 ? c.Damaged.BadFilterRow - 1 : 0};
    for (long pauseAt : pauses) {
      SCOPED_TRACE(testing::Message() << "pause at " << pauseAt);
      const RowsResult beside = DecodeRowsOf(png, PngInflateThread::Helper, pauseAt);
      EXPECT_EQ(beside.Status, c.Status);
      EXPECT_EQ(beside.Commits, alone.Commits);
      EXPECT_EQ(beside.RowsCrc, alone.RowsCrc);
      EXPECT_TRUE(beside.Restored);
    }
  }
}

TEST(PngRowsBesideTest, ASinkThatStopsOrThrowsEndsTheHelperWhichReadsNoFurther) {
  // 1200 rows in blocks of 64: the helper fills two blocks ahead at most.
  Damage tall;
  tall.Height = 1200;
  const Bytes png = StoredPicture(tall);
#if defined(__linux__)
  const size_t threads = ThreadsNow();
#endif
  struct Case {
    const char* Name;
    long StopAt, ThrowAt;
  };
  const Case cases[] = {{"stop at the first row", 0, -1},     {"stop at the last row of a block", 63, -1},
                        {"stop at a block's first row", 64, -1}, {"stop at the last row", 1199, -1},
                        {"throw at the first row", -1, 0},     {"throw at row 500", -1, 500}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    CountingStream stream(png);
    PacedRows sink;
    sink.StopAt = c.StopAt;
    sink.ThrowAt = c.ThrowAt;
    bool thrown = false;
    int status = -1;
    try {
      status = DecodePngRows(stream, sink, false, PngInflateThread::Helper);
    } catch (const std::bad_alloc&) {
      thrown = true;
    }
    EXPECT_EQ(thrown, c.ThrowAt >= 0);
    EXPECT_EQ(status, thrown ? -1 : PngStopped);
    EXPECT_EQ(sink.Commits, c.StopAt >= 0 ? c.StopAt + 1 : c.ThrowAt);
    EXPECT_EQ(stream.Position(), 0u);
    // Stopped at the first row, the helper read at most its two blocks' share of the 36
    // chunks (a chunk is read in 4 reads: two pieces, its CRC, the next header).
    if (c.StopAt == 0 || c.ThrowAt == 0) {
      EXPECT_LT(stream.Reads, 40);
    }
#if defined(__linux__)
    EXPECT_EQ(ThreadsNow(), threads);
#endif
  }
  CountingStream whole(png);
  PacedRows sink;
  ASSERT_EQ(DecodePngRows(whole, sink, false, PngInflateThread::Helper), PngOk);
  EXPECT_GT(whole.Reads, 140);
}

TEST(PngRowsBesideTest, SeveralDecodesBesideTheirRowsRunAtOnce) {
  std::vector<Bytes> files;
  std::vector<RowsResult> want;
  for (uint32_t i = 0; i < 4; ++i) {
    Damage d;
    d.Height = 40 + 20 * i;
    d.BadFilterRow = i == 3 ? 50 : -1;
    files.push_back(StoredPicture(d));
    want.push_back(DecodeRowsOf(files.back(), PngInflateThread::Calling));
  }
  const std::vector<int> wrong = FailedRoundsOnThreads(files.size(), [&](size_t i) {
    const RowsResult r = DecodeRowsOf(files[i], PngInflateThread::Helper);
    return r.Status == want[i].Status && r.Commits == want[i].Commits && r.RowsCrc == want[i].RowsCrc;
  });
  for (size_t i = 0; i < files.size(); ++i) EXPECT_EQ(wrong[i], 0) << "picture " << i;
}

// A picture of 32 Mi pixels: 8192 x 4096 of one bit a pixel, each row 1 KiB.
Bytes LargeBilevel() {
  Bytes raw;
  raw.reserve(size_t(4096) * 1025);
  for (uint32_t y = 0; y < 4096; ++y) {
    raw.push_back(uint8_t(y % 5));
    for (uint32_t x = 0; x < 1024; ++x) raw.push_back(uint8_t((x * 3) ^ (y * 5) ^ (x >> 3)));
  }
  return SimplePng(Header(8192, 4096, 1, 0), Zlib(raw, 1));
}

TEST(PngRowsBesideTest, ALargePictureGetsTheHelperBySelfAndGivesTheSameRows) {
  const Bytes large = LargeBilevel();
  const Bytes small = EncodePng(RandomImage(640, 480, 8, 2, 7), false, {0, 1, 2, 3, 4});
  for (const Bytes* png : {&large, &small}) {
    MemoryStream header(*png);
    PictureHeader h;
    ASSERT_TRUE(ReadPictureHeader(header, h));
    const bool beside = PngInflatesBeside(h);
    EXPECT_EQ(beside, png == &large && std::thread::hardware_concurrency() > 1);
    SCOPED_TRACE(testing::Message() << h.Width << " x " << h.Height);
#if defined(__linux__)
    const size_t threads = ThreadsNow();
#endif
    RowsResult want;
    for (PngInflateThread where : {PngInflateThread::Calling, PngInflateThread::Automatic, PngInflateThread::Helper}) {
      MemoryStream stream(*png);
      PacedRows sink;
      ASSERT_EQ(DecodePngRows(stream, sink, false, where), PngOk);
      if (where == PngInflateThread::Calling) want.RowsCrc = sink.RowsCrc, want.Commits = sink.Commits;
      EXPECT_EQ(sink.Commits, h.Height);
      EXPECT_EQ(sink.RowsCrc, want.RowsCrc);
#if defined(__linux__)
      // One thread more while the rows come when a helper inflates them, none after.
      const bool helper = where == PngInflateThread::Helper || (where == PngInflateThread::Automatic && beside);
      EXPECT_EQ(sink.MostThreads, threads + (helper ? 1 : 0)) << int(where);
      EXPECT_EQ(ThreadsNow(), threads);
#endif
    }
  }
}

TEST(PngRowsBesideTest, TheHelperIsForPicturesOf32MebipixelsWhoseScanlinesFitABlock) {
  struct Case {
    int64_t Width, Height;
    int ColourType, Depth;
    bool Beside;
  };
  const Case cases[] = {
      {8192, 4096, 0, 1, true},     {8192, 4095, 0, 1, false},  {4000, 3000, 2, 8, false}, {4000, 3000, 6, 16, false},
      {8000, 6000, 2, 8, true},     {40000, 25000, 2, 8, true}, {40000, 25000, 6, 16, true},
      {349000, 100, 2, 8, true},     // a scanline of 1047000 bytes, the ring's block 1 MiB
      {350000, 100, 2, 8, false},    // 1050000 bytes: longer than a block
      {131071, 300, 6, 16, false},  // 1048568 bytes, its filter type and slack beyond the block
  };
  for (const Case& c : cases) {
    PictureHeader h;
    h.Format = PictureFormat::Png;
    h.Width = c.Width, h.Height = c.Height;
    h.PngColourType = c.ColourType, h.PngBitDepth = c.Depth;
    EXPECT_EQ(PngInflatesBeside(h), c.Beside && std::thread::hardware_concurrency() > 1)
        << c.Width << " x " << c.Height << " type " << c.ColourType << " depth " << c.Depth;
  }
}

}  // namespace
