// DecodePngRows against DecodePng, in both builds: every PNG of the test pictures, the
// fixtures and the regression inputs (DecodePng's statuses and pixels held to a table made
// before the image data were read in pieces), truncations and patched bytes, faults inside
// chunks of several pieces, a sink that stops or refuses, and reads in pieces.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <map>

#include "PngTestSupport.h"
#include "tests/Corpus.h"

using namespace pngtest;

namespace {

const std::string SourceRoot = PICTRIM_TEST_SOURCE "/../..";

std::string Hex(uint32_t v) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", unsigned(v));
  return text;
}

struct TableLine {
  int Status = -1;
  std::string RgbCrc, AlphaCrc;
};

// png_statuses.txt: name to its line; names under corpus/ are the test pictures', the
// others the repository's.
std::map<std::string, TableLine> ReadStatusTable() {
  std::map<std::string, TableLine> table;
  ForEachTableLine(PICTRIM_TEST_SOURCE "/png_statuses.txt", [&](std::istringstream& fields) {
    std::string name;
    TableLine t;
    fields >> name >> t.Status >> t.RgbCrc >> t.AlphaCrc;
    table[name] = t;
  });
  return table;
}

std::string PathOf(const std::string& name) {
  return name.rfind("corpus/", 0) == 0 ? pictrim::test::CorpusFile(name.substr(7)) : SourceRoot + "/" + name;
}

TEST(PngRowsTest, EveryPictureOfTheTableKeepsItsStatusAndGivesItsRows) {
  const auto table = ReadStatusTable();
  ASSERT_GE(table.size(), 232u);
  size_t read = 0;
  for (const auto& [name, want] : table) {
    if (name.rfind("corpus/", 0) == 0 && !pictrim::test::CorpusPresent()) continue;
    SCOPED_TRACE(name);
    const Bytes png = ReadFileBytes(PathOf(name));
    for (bool keepAlpha : {false, true}) {
      Decoded d = DecodeBytes(png, 5, keepAlpha);
      ASSERT_EQ(d.Status, want.Status) << keepAlpha;
      if (d.Status == PngOk) {
        EXPECT_EQ(Hex(Crc(RgbOf(*d.Picture))), want.RgbCrc);
        if (keepAlpha)
          EXPECT_EQ(d.Picture->HasAlpha() ? Hex(Crc(d.Picture->Alpha)) : "-", want.AlphaCrc);
        else
          EXPECT_FALSE(d.Picture->HasAlpha());
      }
      EXPECT_EQ(RowsDisagreement(png, keepAlpha), "") << keepAlpha;
    }
    ++read;
  }
  EXPECT_GE(read, pictrim::test::CorpusPresent() ? 232u : 13u);
}

// The table holds every PNG of the test pictures and every regression input of the decoder.
TEST(PngRowsTest, TheTableHoldsEveryPngOfTheTestPicturesAndTheRegressionInputs) {
  const auto table = ReadStatusTable();
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(SourceRoot + "/fuzz/crashers/png"))
    if (entry.path().filename() != "README.md") names.push_back("fuzz/crashers/png/" + entry.path().filename().string());
  if (pictrim::test::CorpusPresent()) {
    const std::filesystem::path corpus = PICTRIM_CORPUS;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus))
      if (entry.path().extension() == ".png")
        names.push_back("corpus/" + entry.path().lexically_relative(corpus).generic_string());
  }
  EXPECT_GE(names.size(), 2u);
  for (const std::string& name : names) EXPECT_EQ(table.count(name), 1u) << name;
}

// --- pictures made in code ---------------------------------------------------------

// A file of the given chunks: IHDR, PLTE and tRNS when given, the zlib stream in IDAT
// chunks of `idatBytes` (one when 0), IEND.
Bytes PngOf(const Bytes& ihdr, const Bytes& zlib, size_t idatBytes = 0, const Bytes& palette = {},
            const Bytes& trns = {}) {
  PngFile f;
  f.Signature().Chunk("IHDR", ihdr);
  if (!palette.empty()) f.Chunk("PLTE", palette);
  if (!trns.empty()) f.Chunk("tRNS", trns);
  const size_t step = idatBytes ? idatBytes : std::max<size_t>(zlib.size(), 1);
  for (size_t at = 0; at < zlib.size() || at == 0; at += step)
    f.Chunk("IDAT", Bytes(zlib.begin() + at, zlib.begin() + std::min(zlib.size(), at + step)));
  return f.Chunk("IEND", {}).Build();
}

// The tRNS chunk of a picture that makes its first pixel transparent (grey and
// truecolour: its key; palette: a table shorter than the palette).
Bytes TransparencyOf(const SampleImage& im) {
  Bytes t;
  if (im.ColourType == 3) {
    for (size_t i = 0; i + 1 < im.Palette.size() / 3; ++i) t.push_back(uint8_t(i * 37));
    if (t.empty()) t.push_back(0);
  } else {
    for (int k = 0; k < ChannelsOf(im.ColourType); ++k) {
      t.push_back(uint8_t(im.Samples[size_t(k)] >> 8));
      t.push_back(uint8_t(im.Samples[size_t(k)]));
    }
  }
  return t;
}

TEST(PngRowsTest, EveryFormatWithAndWithoutTransparencyGivesThePicturesRows) {
  struct Format {
    uint8_t ColourType, Depth;
  };
  const Format formats[] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16}, {3, 1},
                            {3, 2}, {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};
  uint32_t seed = 40;
  for (const Format& f : formats)
    for (uint32_t width : {1u, 3u, 8u, 13u, 64u})
      for (bool transparency : {false, true}) {
        if (transparency && (f.ColourType == 4 || f.ColourType == 6)) continue;
        SCOPED_TRACE(testing::Message() << "type " << int(f.ColourType) << " depth " << int(f.Depth) << " width "
                                        << width << (transparency ? " tRNS" : ""));
        const SampleImage im = RandomImage(width, 6, f.Depth, f.ColourType, seed++);
        const Bytes png = PngOf(Header(width, 6, f.Depth, f.ColourType), Zlib(EncodeScanlines(im, false, {0, 1, 2, 3, 4})),
                                0, im.Palette, transparency ? TransparencyOf(im) : Bytes{});
        for (bool keepAlpha : {false, true}) {
          EXPECT_EQ(RowsDisagreement(png, keepAlpha), "") << keepAlpha;
          const DecodedRows rows = DecodeRowsBytes(png, keepAlpha);
          ASSERT_EQ(rows.Status, PngOk);
          EXPECT_EQ(rows.Rows.Form.Alpha, keepAlpha && (transparency || f.ColourType == 4 || f.ColourType == 6));
        }
      }
}

// --- truncations and patched bytes ---------------------------------------------------

// The file with every chunk's CRC made right, so that a patched byte reaches inflate and
// the filters.
Bytes WithGoodCrcs(Bytes b) {
  for (size_t at = 8; at + 12 <= b.size();) {
    const uint32_t length = uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
    if (length > b.size() - at - 12) break;
    const uint32_t crc = uint32_t(crc32(0, b.data() + at + 4, uInt(length) + 4));
    for (int i = 0; i < 4; ++i) b[at + 8 + length + i] = uint8_t(crc >> (24 - 8 * i));
    at += 12 + size_t(length);
  }
  return b;
}

// Cut at, patched at, and patched at with the CRCs made right: each answered by the rows
// as by DecodePng.
void ExpectVariantsAgree(const Bytes& png, const std::vector<size_t>& positions, bool withAlpha) {
  for (size_t at : positions) {
    if (at >= png.size()) continue;
    Bytes patched = png;
    patched[at] ^= 0x5A;
    for (const Bytes& variant : {Bytes(png.begin(), png.begin() + at), patched, WithGoodCrcs(patched)})
      for (bool keepAlpha : {false, true}) {
        if (keepAlpha && !withAlpha) continue;
        ASSERT_EQ(RowsDisagreement(variant, keepAlpha), "") << "at " << at << " of " << variant.size();
      }
  }
}

std::vector<size_t> EveryPosition(const Bytes& png) {
  std::vector<size_t> all(png.size());
  for (size_t i = 0; i < all.size(); ++i) all[i] = i;
  return all;
}

TEST(PngRowsTest, SmallFilesCutOrPatchedAnywhereAreAnsweredAsDecodePngAnswersThem) {
  // Stored blocks put the filter types and samples in the file as they are.
  const SampleImage rgb = RandomImage(9, 7, 8, 2, 11);
  const Bytes stored = PngOf(Header(9, 7, 8, 2), Zlib(EncodeScanlines(rgb, false, {0, 1, 2, 3, 4}), 0), 60);
  const SampleImage palette = RandomImage(13, 5, 4, 3, 12);
  const Bytes compressed = PngOf(Header(13, 5, 4, 3), Zlib(EncodeScanlines(palette, false, {4, 1})), 0, palette.Palette,
                                 TransparencyOf(palette));
  ExpectVariantsAgree(stored, EveryPosition(stored), false);
  ExpectVariantsAgree(compressed, EveryPosition(compressed), true);
  if (!pictrim::test::CorpusPresent()) return;
  // Grey, truecolour, palette, grey with alpha, tRNS, one interlaced, and image data in
  // four chunks and in chunks of one byte.
  for (const char* name : {"basn0g01.png", "basn2c08.png", "basn3p02.png", "basn4a08.png", "tbbn0g04.png", "tm3n3p02.png",
                           "basi0g04.png", "oi4n0g16.png", "oi9n0g16.png"}) {
    SCOPED_TRACE(name);
    const Bytes png = ReadFileBytes(pictrim::test::CorpusFile(std::string("pngsuite/") + name));
    ExpectVariantsAgree(png, EveryPosition(png), true);
  }
}

// A 200 x 150 truecolour picture in stored blocks: 90 KB of image data, more than a piece,
// with a filter type of `badFilterRow`'s row (when given) no PNG has.
Bytes StoredRgb(int badFilterRow = -1) {
  SampleImage im = RandomImage(200, 150, 8, 2, 21);
  Bytes raw = EncodeScanlines(im, false, {0, 1, 2, 3, 4});
  if (badFilterRow >= 0) raw[size_t(badFilterRow) * 601] = 7;
  return Zlib(raw, 0);
}

// Where the image data chunks begin and end, and their pieces of 64 KB: each position
// within 12 bytes of one.
std::vector<size_t> AroundChunkAndPieceEdges(const Bytes& png) {
  std::vector<size_t> edges;
  for (size_t at = 8; at + 12 <= png.size();) {
    const size_t length = size_t(png[at]) << 24 | size_t(png[at + 1]) << 16 | size_t(png[at + 2]) << 8 | png[at + 3];
    for (size_t piece = 0; piece <= length; piece += size_t(64) << 10) edges.push_back(at + 8 + piece);
    edges.push_back(at + 8 + length);
    at += 12 + length;
  }
  std::vector<size_t> positions;
  for (size_t edge : edges)
    for (size_t at = edge >= 12 ? edge - 12 : 0; at <= edge + 12; ++at) positions.push_back(at);
  return positions;
}

TEST(PngRowsTest, ChunksOfSeveralPiecesCutOrPatchedAtTheirEdgesAreAnsweredAsDecodePngAnswersThem) {
  for (size_t idatBytes : {size_t(0), size_t(70000), size_t(30000)}) {
    SCOPED_TRACE(idatBytes);
    const Bytes png = PngOf(Header(200, 150, 8, 2), StoredRgb(), idatBytes);
    ExpectVariantsAgree(png, AroundChunkAndPieceEdges(png), false);
  }
}

// A fault that inflate or the filters find inside a chunk counts once the chunk is read to
// its end: a damaged or cut chunk gives the image data status wherever the fault lies, as
// when each chunk was read whole before it was inflated.
TEST(PngRowsTest, FaultsInsideAChunkOfSeveralPiecesWaitForItsEnd) {
  const Bytes ihdr = Header(200, 150, 8, 2);
  auto damageCrcOfChunk = [](Bytes png, int index) {
    size_t at = 8;
    for (int i = 0;; ++i) {
      const size_t length = size_t(png[at]) << 24 | size_t(png[at + 1]) << 16 | size_t(png[at + 2]) << 8 | png[at + 3];
      if (i == index) {
        png[at + 8 + length] ^= 1;
        return png;
      }
      at += 12 + length;
    }
  };
  const Bytes badRow1 = PngOf(ihdr, StoredRgb(1));
  const Bytes badRow1InTwo = PngOf(ihdr, StoredRgb(1), 70000);
  const Bytes badLastRowInTwo = PngOf(ihdr, StoredRgb(149), 70000);
  const size_t idatEnd = badRow1.size() - 12;  // IEND's header
  struct Case {
    const char* Name;
    Bytes Png;
    int Status;
  };
  // One column of grey bytes, 16400 rows of 4 bytes, in stored blocks of 1000 bytes: the
  // first piece of 64 KB ends with row 16300, inside the 66th block. Or the blocks end
  // there (the 66th of 204 bytes) and an invalid block header follows, which inflate meets
  // when it reads on past that row's last byte.
  Bytes column = EncodeScanlines(RandomImage(3, 16400, 8, 0, 31), false, {0});
  auto stored = [&](bool breakAfterPiece) {
    Bytes z = {0x78, 0x01};
    const size_t end = breakAfterPiece ? 16301 * 4 : column.size();
    for (size_t at = 0; at < end; at += 1000) {
      const size_t n = std::min<size_t>(1000, end - at);
      const bool last = !breakAfterPiece && at + n == end;
      z.insert(z.end(), {uint8_t(last), uint8_t(n), uint8_t(n >> 8), uint8_t(~n), uint8_t(~n >> 8)});
      z.insert(z.end(), column.begin() + at, column.begin() + at + n);
    }
    if (breakAfterPiece) {
      z.push_back(0x07);  // final, block type 3
      z.resize(z.size() + 16, 0);
    } else {
      const uint32_t adler = uint32_t(adler32(adler32(0, nullptr, 0), column.data(), uInt(column.size())));
      for (int shift = 24; shift >= 0; shift -= 8) z.push_back(uint8_t(adler >> shift));
    }
    return PngOf(Header(3, 16400, 8, 0), z);
  };
  const Bytes rowEndsPiece = stored(false);
  column[16300 * 4] = 9;
  const Bytes badRowEndsPiece = stored(false);
  const Bytes badRowEndsPieceThenBroken = stored(true);
  const Case cases[] = {
      {"a row ends the first piece inside a stored block", rowEndsPiece, PngOk},
      {"a row with a bad filter ends the first piece inside a stored block", badRowEndsPiece, PngBadFilter},
      {"a row with a bad filter ends the first piece, an invalid block follows", badRowEndsPieceThenBroken, PngImageData},
      {"bad filter in row 1", badRow1, PngBadFilter},
      {"bad filter in row 1, the chunk's CRC damaged", damageCrcOfChunk(badRow1, 1), PngImageData},
      {"good rows, the chunk's CRC damaged", damageCrcOfChunk(PngOf(ihdr, StoredRgb()), 1), PngImageData},
      {"bad filter in row 1, the file cut inside the chunk", Bytes(badRow1.begin(), badRow1.begin() + 70000), PngImageData},
      {"bad filter in row 1, the file cut in the header after the chunk", Bytes(badRow1.begin(), badRow1.begin() + idatEnd + 7), PngImageData},
      {"bad filter in row 1, the next chunk's CRC damaged", damageCrcOfChunk(badRow1InTwo, 2), PngBadFilter},
      {"bad filter in the last row, its chunk's CRC damaged", damageCrcOfChunk(badLastRowInTwo, 2), PngImageData},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(DecodeBytes(c.Png).Status, c.Status);
    EXPECT_EQ(DecodeRowsBytes(c.Png).Status, c.Status);
    EXPECT_EQ(DecodeRowsBytes(c.Png, false, 5, PngInflateThread::Helper).Status, c.Status);
  }
}

// --- the sink -------------------------------------------------------------------------

TEST(PngRowsTest, ASinkThatSaysStopEndsTheDecodeAtOnce) {
  const Bytes png = PngOf(Header(200, 150, 8, 2), StoredRgb(), 0);
  // The chunk's CRC, read with its second piece (rows 109 on), and the file cut after it.
  Bytes damaged = png;
  damaged[png.size() - 13] ^= 1;
  const Bytes cut(png.begin(), png.end() - 12);
  struct Case {
    const char* Name;
    const Bytes& Png;
    long StopAt;
  };
  const Case cases[] = {{"first row", png, 0}, {"row 3", png, 3}, {"last row", png, 149},
                        {"first row of a chunk whose CRC is damaged", damaged, 0},
                        {"row 20 of a file cut after its image data", cut, 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    CountingStream stream(c.Png);
    RowRecorder sink;
    sink.StopAt = c.StopAt;
    EXPECT_EQ(DecodePngRows(stream, sink), PngStopped);
    EXPECT_EQ(sink.Commits, c.StopAt + 1);
    EXPECT_EQ(stream.Position(), 0u);
  }
  // Stopped at the first row, the decode reads no more than that row's piece.
  CountingStream stream(png);
  RowRecorder sink;
  sink.StopAt = 0;
  DecodePngRows(stream, sink);
  EXPECT_LT(stream.Reads, 8);
}

TEST(PngRowsTest, ASinkThatRefusesTheFormGets8AndAnInterlacedPictureNoForm) {
  const SampleImage im = RandomImage(5, 4, 8, 6, 3);
  RowRecorder refusing;
  refusing.MaxPixels = 19;
  MemoryStream small(EncodePng(im, false, {0}));
  EXPECT_EQ(DecodePngRows(small, refusing, true), PngUnsupported);
  EXPECT_EQ(refusing.Begins, 1);
  EXPECT_EQ(refusing.Commits, 0);
  EXPECT_EQ(small.Position(), 0u);

  RowRecorder sink;
  MemoryStream interlaced(EncodePng(im, true, {0}));
  EXPECT_EQ(DecodePngRows(interlaced, sink, true), PngInterlaced);
  EXPECT_EQ(sink.Begins, 0);
  EXPECT_EQ(interlaced.Position(), 0u);
}

// A raster beyond the budget does not keep the rows from a sink that can take them (a
// resize holds none of it): the sink decides.
TEST(PngRowsTest, APictureTooLargeToHoldIsOfferedToTheSink) {
  const Bytes png = SimplePng(Header(70000, 70000, 8, 2), Zlib(Bytes(2 * 210001, 0)));
  EXPECT_EQ(DecodeBytes(png).Status, PngUnsupported);
  class Counting final : public RowSink {
   public:
    bool Begin(const RowForm& form) override {
      Form = form;
      Row.assign(3 * size_t(form.Width), 0);
      return true;
    }
    uint8_t* ColourRow() override { return Row.data(); }
    uint8_t* OpacityRow() override { return nullptr; }
    bool Commit() override {
      ++Commits;
      return true;
    }
    bool KeepGoing() override { return true; }
    RowForm Form;
    Bytes Row;
    long Commits = 0;
  } sink;
  MemoryStream stream(png);
  EXPECT_EQ(DecodePngRows(stream, sink), PngImageData);  // two rows of data, then the end
  EXPECT_EQ(sink.Form.Width, 70000);
  EXPECT_EQ(sink.Form.Height, 70000);
  EXPECT_EQ(sink.Commits, 2);
}

// --- reading ---------------------------------------------------------------------------

TEST(PngRowsTest, ImageDataOfOneLargeChunkAreReadInPieces) {
  const SampleImage im = RandomImage(1500, 1000, 8, 2, 8);
  const Bytes png = PngOf(Header(1500, 1000, 8, 2), Zlib(EncodeScanlines(im, false, {0, 4}), 0));
  ASSERT_GT(png.size(), size_t(4) << 20);
  CountingStream whole(png);
  BitmapPtr picture;
  ASSERT_EQ(DecodePng(whole, picture), PngOk);
  EXPECT_LE(whole.LargestRead, size_t(64) << 10);
  CountingStream rows(png);
  RowRecorder sink;
  ASSERT_EQ(DecodePngRows(rows, sink), PngOk);
  EXPECT_LE(rows.LargestRead, size_t(64) << 10);
  EXPECT_EQ(sink.Colours, BgrRowsOf(*picture));
}

TEST(PngRowsTest, DecodesRowsOnSeveralThreadsAtOnce) {
  std::vector<Bytes> files;
  std::vector<Bytes> want;
  for (uint32_t i = 0; i < 4; ++i) {
    const SampleImage im = RandomImage(61 + i, 47, i % 2 ? 16 : 8, i < 2 ? 2 : 6, 70 + i);
    files.push_back(PngOf(Header(im.Width, im.Height, im.Depth, im.ColourType),
                          Zlib(EncodeScanlines(im, false, {0, 1, 2, 3, 4})), 500));
    want.push_back(BgrRowsOf(*DecodeBytes(files.back()).Picture));
  }
  const std::vector<int> wrong = FailedRoundsOnThreads(files.size(), [&](size_t i) {
    const DecodedRows d = DecodeRowsBytes(files[i], true);
    return d.Status == PngOk && d.Rows.Colours == want[i];
  });
  for (size_t i = 0; i < files.size(); ++i) EXPECT_EQ(wrong[i], 0) << "picture " << i;
}

}  // namespace
