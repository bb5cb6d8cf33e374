// DecodeJpegRows and DecodeBmpRows: the rows of the whole-picture decode, the same
// refusals, the file read a piece at a time from where the stream stands, and a sink that
// stops ends the decode at once, also while a progressive JPEG is read whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "codecs/BmpDecoder.h"
#include "codecs/JpegDecoder.h"
#include "codecs/PictureHeader.h"
#include "tests/Corpus.h"
#include "tests/loader/PictureFixtures.h"
#include "tests/loader/RowDecoding.h"

namespace {

namespace fs = std::filesystem;
using rows::Bytes;
using rows::CountingStream;
using rows::RecordingSink;

Bytes ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Inks shown as something other than the plain arithmetic, so that a conversion not
// passed on shows.
const InkConversion Inks = [](const uint8_t* inks, uint8_t* bgr, int32_t count) {
  for (int32_t i = 0; i < count; ++i, inks += 4, bgr += 3)
    bgr[0] = inks[0], bgr[1] = uint8_t(inks[1] ^ inks[3]), bgr[2] = uint8_t(inks[2] + 1);
};

// The whole-picture decode of a JPEG or BMP (with the inks above), or none.
BitmapPtr WholeDecode(const Bytes& file) {
  if (FormatOf(file.data(), file.size()) == PictureFormat::Jpeg) return DecodeJpeg(file.data(), file.size(), &Inks);
  return DecodeBmp(file.data(), file.size());
}

bool RowDecode(ReadStream& file, RowSink& sink, bool jpeg) {
  return jpeg ? DecodeJpegRows(file, sink, &Inks) : DecodeBmpRows(file, sink);
}

// The row decode of a file held whole, by its first bytes.
bool RowDecodeOf(const Bytes& file, RowSink& sink) {
  CountingStream stream(file);
  return RowDecode(stream, sink, FormatOf(file.data(), file.size()) == PictureFormat::Jpeg);
}

// The file's rows, decoded from a stream that starts a few bytes before it, against its
// whole-picture decode: the same answer, the same rows, and no read beyond a piece.
void ExpectRowsOfTheWholeDecode(const Bytes& file) {
  const bool jpeg = FormatOf(file.data(), file.size()) == PictureFormat::Jpeg;
  const BitmapPtr whole = WholeDecode(file);
  Bytes shifted = {'j', 'u', 'n', 'k', '!'};
  shifted.insert(shifted.end(), file.begin(), file.end());
  CountingStream stream(shifted, 5);
  RecordingSink sink;
  const bool given = RowDecode(stream, sink, jpeg);
  EXPECT_LE(stream.Largest, jpeg ? JpegPieceBytes : BmpPieceBytes);
  ASSERT_EQ(given, whole != nullptr);
  if (!whole) return;
  EXPECT_EQ(sink.Begins, 1);
  EXPECT_EQ(sink.Form.Width, whole->Width());
  EXPECT_EQ(sink.Form.Height, whole->Height());
  EXPECT_FALSE(sink.Form.Alpha);
  ASSERT_EQ(sink.Rows.size(), size_t(whole->Height()));
  EXPECT_TRUE(sink.TopDown() == rows::PictureRows(*whole));
}

// Every JPEG and BMP below the folders, by their first bytes; how many there were.
size_t ExpectRowsOfEveryPictureIn(std::initializer_list<std::string> folders) {
  std::vector<fs::path> files;
  for (const std::string& folder : folders)
    for (const auto& entry : fs::recursive_directory_iterator(folder))
      if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  size_t pictures = 0;
  for (const fs::path& path : files) {
    const Bytes file = ReadBytes(path);
    const PictureFormat format = FormatOf(file.data(), file.size());
    if (format != PictureFormat::Jpeg && format != PictureFormat::Bmp) continue;
    SCOPED_TRACE(path.string());
    ExpectRowsOfTheWholeDecode(file);
    ++pictures;
  }
  return pictures;
}

TEST(RowDecode, CorpusPicturesGiveTheRowsOfTheirWholeDecode) {
  SKIP_WITHOUT_CORPUS();
  EXPECT_GE(ExpectRowsOfEveryPictureIn({pictrim::test::CorpusFile("bmpsuite"), pictrim::test::CorpusFile("jpeg")}), 100u);
}

// The orientation suite's photos and the fuzz target's regression inputs.
TEST(RowDecode, RepositoryPicturesGiveTheRowsOfTheirWholeDecode) {
  EXPECT_GE(ExpectRowsOfEveryPictureIn({PICTRIM_TEST_SOURCE "/../orientation/fixtures",
                                        PICTRIM_TEST_SOURCE "/../../fuzz/crashers/loader"}),
            16u);
}

TEST(RowDecode, MadeJpegFormsGiveTheRowsOfTheirWholeDecode) {
  for (const fixtures::JpegForm& form : fixtures::CameraAndEditorForms()) {
    SCOPED_TRACE(form.Name);
    const Bytes file = fixtures::EncodeJpeg(form);
    ASSERT_NE(WholeDecode(file), nullptr);
    ExpectRowsOfTheWholeDecode(file);
  }
}

// ---- BMP rows made here ---------------------------------------------------------

// Blue, green, red of palette entry i.
std::array<uint8_t, 3> Entry(uint32_t i) { return {uint8_t(i * 7 + 1), uint8_t(i * 13 + 2), uint8_t(255 - i)}; }

Bytes Palette(uint32_t entries) {
  Bytes table;
  for (uint32_t i = 0; i < entries; ++i) {
    const auto c = Entry(i);
    table.insert(table.end(), {c[0], c[1], c[2], 0});
  }
  return table;
}

// A channel of `bits` widened to 8 by repeating its bits from the top, as GDI does.
uint8_t Widened(uint32_t value, unsigned bits) {
  uint32_t out = 0;
  for (unsigned filled = 0; filled < 8; filled += bits) out = out << bits | value;
  const unsigned total = (8 + bits - 1) / bits * bits;
  return uint8_t(out >> (total - 8));
}

struct WideBmp {
  const char* Name;
  int32_t Width;
  uint16_t Bits;
  std::vector<uint32_t> Masks;  // bit fields, or none
};

// Rows wider than a piece, of every bit count, each way up: every pixel as the headers
// say, read a piece at a time.
TEST(RowDecode, WideBmpRowsAreConvertedAPieceAtATime) {
  const WideBmp cases[] = {
      {"1 bit", 140001, 1, {}},      {"4 bits", 40001, 4, {}},
      {"8 bits", 40001, 8, {}},      {"16 bits, 5-5-5", 10001, 16, {}},
      {"24 bits", 7001, 24, {}},     {"32 bits", 5001, 32, {}},
      {"16 bits, 5-6-5", 10001, 16, {0xF800, 0x07E0, 0x001F}},
      {"32 bits, 10-10-10", 5001, 32, {0x3FF00000, 0x000FFC00, 0x000003FF}},
  };
  for (const WideBmp& c : cases)
    for (bool topDown : {false, true}) {
      SCOPED_TRACE(std::string(c.Name) + (topDown ? ", top-down" : ""));
      const int32_t height = 3;
      std::vector<std::vector<uint32_t>> stored(height);
      Bytes expected(3 * size_t(c.Width) * height);  // top row first
      for (int32_t s = 0; s < height; ++s) {
        const int32_t y = topDown ? s : height - 1 - s;
        for (int32_t x = 0; x < c.Width; ++x) {
          const uint32_t v = uint32_t(x * 2654435761u + s * 40503u) >> 3;
          uint8_t* px = &expected[3 * (size_t(y) * c.Width + x)];
          if (c.Bits <= 8) {
            const uint32_t index = v % (1u << c.Bits);
            stored[s].push_back(index);
            const auto e = Entry(index);
            std::copy(e.begin(), e.end(), px);
          } else if (c.Bits == 24) {
            const uint32_t bgr = v & 0xFFFFFF;
            stored[s].push_back(bgr);
            px[0] = uint8_t(bgr), px[1] = uint8_t(bgr >> 8), px[2] = uint8_t(bgr >> 16);
          } else if (c.Bits == 16) {
            const uint32_t p = v & 0xFFFF;
            stored[s].push_back(p);
            if (c.Masks.empty())
              px[0] = Widened(p & 31, 5), px[1] = Widened(p >> 5 & 31, 5), px[2] = Widened(p >> 10 & 31, 5);
            else
              px[0] = Widened(p & 31, 5), px[1] = Widened(p >> 5 & 63, 6), px[2] = Widened(p >> 11, 5);
          } else {
            stored[s].push_back(v);
            if (c.Masks.empty())
              px[0] = uint8_t(v), px[1] = uint8_t(v >> 8), px[2] = uint8_t(v >> 16);
            else
              px[0] = uint8_t((v & 1023) >> 2), px[1] = uint8_t((v >> 10 & 1023) >> 2), px[2] = uint8_t((v >> 20 & 1023) >> 2);
          }
        }
      }
      rows::BmpForm form;
      form.Width = c.Width, form.Height = height, form.Bits = c.Bits, form.TopDown = topDown;
      form.Compression = c.Masks.empty() ? 0 : 3;
      form.Masks = c.Masks;
      if (c.Bits <= 8) form.Palette = Palette(1u << c.Bits);
      form.Pixels = rows::PackRows(stored, c.Bits);
      const Bytes file = rows::BmpFile(form);
      CountingStream stream(file);
      RecordingSink sink;
      ASSERT_TRUE(DecodeBmpRows(stream, sink));
      EXPECT_EQ(sink.Form.BottomUp, !topDown);
      EXPECT_TRUE(sink.TopDown() == expected);
      EXPECT_LE(stream.Largest, BmpPieceBytes);
      EXPECT_GE(stream.Reads, size_t(2 * height));
      ExpectRowsOfTheWholeDecode(file);
    }
}

// Palette entries for the run-length files: index 0 is not black, so that a skipped
// pixel shows.
Bytes RunLengthPalette() { return {10, 10, 10, 0, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0}; }
constexpr uint8_t I0[3] = {10, 10, 10}, R[3] = {0, 0, 255}, G[3] = {0, 255, 0}, B[3] = {255, 0, 0},
                  W[3] = {255, 255, 255}, K[3] = {0, 0, 0};

Bytes Pixels(std::initializer_list<const uint8_t*> pixels) {
  Bytes out;
  for (const uint8_t* p : pixels) out.insert(out.end(), p, p + 3);
  return out;
}

// Runs, literals, a delta over a row, a run past the width, an end of line and an end of
// picture before the last row: each row comes as the stream leaves it, bottom row first.
TEST(RowDecode, RunLengthRowsComeAsTheStreamLeavesThem) {
  rows::BmpForm rle8;
  rle8.Width = 6, rle8.Height = 5, rle8.Bits = 8, rle8.Compression = 1;
  rle8.Palette = RunLengthPalette();
  rle8.Pixels = {3, 1, 0, 3, 2, 3, 2, 0, 0, 0,  // stored row 0: a run, a padded literal, end of line
                 2, 4, 0, 2, 1, 2,              // row 1: a run, then 1 right and 2 up
                 8, 3, 0, 0,                    // row 3 from x 3: a run cut at the width
                 1, 0, 0, 1};                   // row 4: one pixel, end of picture
  rows::BmpForm rle4;
  rle4.Width = 5, rle4.Height = 2, rle4.Bits = 4, rle4.Compression = 2;
  rle4.Palette = RunLengthPalette();
  rle4.Pixels = {3, 0x12, 0, 3, 0x34, 0x30, 0, 0,  // row 0: 1 2 1, then 3 4 3 of which the last is cut
                 0, 2, 2, 0, 2, 0x44, 0, 1};       // row 1: 2 right, a run of 4 4, end of picture
  const struct {
    const char* Name;
    rows::BmpForm Form;
    std::vector<Bytes> Stored;  // bottom row first
  } cases[] = {
      {"RLE8", rle8,
       {Pixels({R, R, R, G, B, G}), Pixels({W, W, K, K, K, K}), Pixels({K, K, K, K, K, K}),
        Pixels({K, K, K, B, B, B}), Pixels({I0, K, K, K, K, K})}},
      {"RLE4", rle4, {Pixels({R, G, R, B, W}), Pixels({K, K, W, W, K})}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const Bytes file = rows::BmpFile(c.Form);
    RecordingSink sink;
    ASSERT_TRUE(RowDecodeOf(file, sink));
    EXPECT_TRUE(sink.Form.BottomUp);
    EXPECT_EQ(sink.Rows, c.Stored);
    ExpectRowsOfTheWholeDecode(file);
  }
}

// A run-length stream that goes on long without leaving a row (runs past the width,
// moves of nothing) asks the sink now and then whether to go on, and stops when told.
TEST(RowDecode, ARunLengthStreamWithoutRowsAsksTheSink) {
  const struct {
    const char* Name;
    Bytes Code;
  } cases[] = {{"runs past the width", {255, 1}}, {"moves of nothing", {0, 2, 0, 0}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    rows::BmpForm form;
    form.Width = 4, form.Height = 2, form.Bits = 8, form.Compression = 1, form.Palette = RunLengthPalette();
    for (int i = 0; i < 3 << 20; ++i) form.Pixels.insert(form.Pixels.end(), c.Code.begin(), c.Code.end());
    form.Pixels.insert(form.Pixels.end(), {0, 0, 4, 1, 0, 1});
    const Bytes file = rows::BmpFile(form);
    for (int stop : {0, 1}) {
      RecordingSink sink;
      sink.StopAtQuestion = stop;
      EXPECT_EQ(RowDecodeOf(file, sink), stop == 0);
      EXPECT_EQ(sink.Rows.size(), stop == 0 ? 2u : 0u);
      if (stop) EXPECT_EQ(sink.Questions, stop);
      else EXPECT_GE(sink.Questions, 2);
    }
  }
}

// ---- refusals -------------------------------------------------------------------

Bytes SmallJpeg(int width, int height, bool progressive) {
  fixtures::JpegForm form;
  form.Name = "small";
  form.Width = width, form.Height = height, form.Progressive = progressive;
  return fixtures::EncodeJpeg(form);
}

struct SmallBmp {
  const char* Name;
  Bytes File;
  size_t LastRowPadding;  // bytes the last row may lack
};

std::vector<SmallBmp> SmallBmps() {
  rows::BmpForm plain;
  plain.Width = 5, plain.Height = 3;
  for (int i = 0; i < 3; ++i) {
    const Bytes row = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0};
    plain.Pixels.insert(plain.Pixels.end(), row.begin(), row.end());
  }
  rows::BmpForm palette;
  palette.Width = 6, palette.Height = 2, palette.Bits = 8, palette.Palette = Palette(4);
  palette.Pixels = {0, 1, 2, 3, 2, 1, 0, 0, 3, 3, 2, 2, 1, 1, 0, 0};
  rows::BmpForm fields;
  fields.Width = 3, fields.Height = 2, fields.Bits = 16, fields.Compression = 3;
  fields.Masks = {0xF800, 0x07E0, 0x001F};
  fields.Pixels = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
  rows::BmpForm old = palette;
  old.HeaderSize = 12;
  old.Palette = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  rows::BmpForm rle;
  rle.Width = 4, rle.Height = 2, rle.Bits = 8, rle.Compression = 1, rle.Palette = RunLengthPalette();
  rle.Pixels = {4, 1, 0, 0, 0, 3, 2, 1, 2, 0, 0, 1};
  rows::BmpForm rle4 = rle;
  rle4.Bits = 4, rle4.Compression = 2;
  rle4.Pixels = {4, 0x12, 0, 0, 0, 3, 0x21, 0x20, 0, 1};
  return {{"24 bits", rows::BmpFile(plain), 1}, {"8 bits", rows::BmpFile(palette), 2},
          {"bit fields", rows::BmpFile(fields), 2}, {"the old header", rows::BmpFile(old), 2},
          {"RLE8", rows::BmpFile(rle), 0},          {"RLE4", rows::BmpFile(rle4), 0}};
}

// A file cut anywhere gives no picture, and the row decode says so: the same answer as
// the whole-picture decode at every length. Only the padding of a BMP's last row may be
// missing.
TEST(RowDecode, CutFilesAreRefusedAtEveryLength) {
  std::vector<SmallBmp> files = SmallBmps();
  files.push_back({"baseline JPEG", SmallJpeg(16, 8, false), 0});
  files.push_back({"progressive JPEG", SmallJpeg(24, 16, true), 0});
  for (const SmallBmp& f : files) {
    SCOPED_TRACE(f.Name);
    const Bytes& whole = f.File;
    const size_t padding = f.LastRowPadding;
    ASSERT_NE(WholeDecode(whole), nullptr);
    for (size_t n = 0; n < whole.size(); ++n) {
      const Bytes cut(whole.begin(), whole.begin() + n);
      RecordingSink sink;
      const bool loads = n >= whole.size() - padding;
      EXPECT_EQ(RowDecodeOf(cut, sink), loads) << "cut to " << n << " bytes";
      EXPECT_EQ(WholeDecode(cut) != nullptr, loads) << "cut to " << n << " bytes";
    }
  }
}

// Damage that libjpeg only warns about ends the decode where it is found: rows from the
// start of a damaged scan stop long before the last. Bytes left over before the end marker
// are no damage.
TEST(RowDecode, DamageEndsTheDecodeWhereItIsFound) {
  fixtures::JpegForm form;
  form.Name = "tall";
  form.Width = 64, form.Height = 512, form.RestartRows = 1;
  const fixtures::DamagedJpegs damaged = fixtures::DamageJpeg(fixtures::EncodeJpeg(form));
  ASSERT_FALSE(damaged.RestartOutOfOrder.empty());
  const struct {
    const char* Name;
    const Bytes& File;
    size_t MostRows;  // given before the end; the height for a file that loads
  } cases[] = {
      {"a run of 1 bits early in the scan", damaged.OnesInScan, 32},
      {"the third restart marker out of order", damaged.RestartOutOfOrder, 64},
      {"half of the scan, then the end marker", damaged.HalfScanThenEnd, 320},
      {"bytes left over before the end marker", damaged.LeftOverBytes, 512},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    RecordingSink sink;
    const bool loads = c.MostRows == 512;
    EXPECT_EQ(RowDecodeOf(c.File, sink), loads);
    EXPECT_LE(sink.Rows.size(), c.MostRows);
    EXPECT_EQ(WholeDecode(c.File) != nullptr, loads);
  }
}

// Every byte of a small JPEG patched: whatever libjpeg makes of it, the rows are those of
// the whole-picture decode, or both refuse.
TEST(RowDecode, PatchedJpegBytesGiveTheAnswerOfTheWholeDecode) {
  for (bool progressive : {false, true}) {
    const Bytes plain = SmallJpeg(16, 8, progressive);
    for (size_t i = 2; i < plain.size(); ++i) {
      SCOPED_TRACE((progressive ? "progressive, byte " : "baseline, byte ") + std::to_string(i));
      Bytes patched = plain;
      patched[i] ^= 0xFF;
      ExpectRowsOfTheWholeDecode(patched);
    }
  }
}

// Headers a BMP reader does not take are refused before the sink hears of the picture.
TEST(RowDecode, BmpHeadersNotTakenAreRefusedBeforeAnyRow) {
  const Bytes good = SmallBmps()[1].File;  // 8 bits, 6 x 2
  auto patched = [&](size_t at, std::initializer_list<uint8_t> bytes) {
    Bytes f = good;
    std::copy(bytes.begin(), bytes.end(), f.begin() + at);
    return f;
  };
  const struct {
    const char* Name;
    Bytes File;
  } cases[] = {
      {"not BM", patched(0, {'B', 'A'})},
      {"a header of 20 bytes", patched(14, {20})},
      {"2 bits per pixel", patched(28, {2})},
      {"JPEG compression", patched(30, {4})},
      {"a width of 0", patched(18, {0, 0, 0, 0})},
      {"a negative width", patched(18, {0xFA, 0xFF, 0xFF, 0xFF})},
      {"a height of 0", patched(22, {0, 0, 0, 0})},
      {"run-length rows top-down", patched(22, {0xFE, 0xFF, 0xFF, 0xFF, 1, 0, 8, 0, 1})},
      {"pixels beyond the file", patched(10, {0xFF, 0xFF, 0, 0})},
      {"the file ends in the header", Bytes(good.begin(), good.begin() + 40)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    RecordingSink sink;
    EXPECT_FALSE(RowDecodeOf(c.File, sink));
    EXPECT_EQ(sink.Begins, 0);
    EXPECT_EQ(DecodeBmp(c.File.data(), c.File.size()), nullptr);
  }
}

// ---- a sink that stops ------------------------------------------------------------

// A progressive JPEG large enough to take many progress steps before its first row.
Bytes ProgressiveJpeg(int width, int height) {
  fixtures::JpegForm form;
  form.Name = "progressive";
  form.Width = width, form.Height = height, form.Progressive = true;
  return fixtures::EncodeJpeg(form);
}

TEST(RowDecode, ASinkThatRefusesOrStopsEndsTheDecodeAtOnce) {
  std::vector<SmallBmp> files = SmallBmps();
  files.push_back({"baseline JPEG", SmallJpeg(40, 48, false), 0});
  files.push_back({"progressive JPEG", SmallJpeg(40, 48, true), 0});
  for (const SmallBmp& f : files) {
    SCOPED_TRACE(f.Name);
    {
      RecordingSink sink;
      sink.RefuseBegin = true;
      EXPECT_FALSE(RowDecodeOf(f.File, sink));
      EXPECT_EQ(sink.Begins, 1);
      EXPECT_TRUE(sink.Rows.empty());
    }
    for (int stop : {1, 2}) {
      RecordingSink sink;
      sink.StopAtCommit = stop;
      EXPECT_FALSE(RowDecodeOf(f.File, sink)) << "stopped at row " << stop;
      EXPECT_EQ(sink.Rows.size(), size_t(stop));
    }
  }
}

// While a progressive frame is read into libjpeg's coefficients, before any row, the sink
// is asked now and then, the more the larger the frame, and a stop there ends the decode
// at that question.
TEST(RowDecode, AProgressiveFrameAsksTheSinkWhileItIsReadWhole) {
  const Bytes small = ProgressiveJpeg(1024, 768);
  const Bytes large = ProgressiveJpeg(2048, 1536);
  auto questions = [](const Bytes& file) {
    RecordingSink sink;
    int beforeTheFirstRow = -1;
    sink.OnCommit = [&] {
      if (beforeTheFirstRow < 0) beforeTheFirstRow = sink.Questions;
    };
    EXPECT_TRUE(RowDecodeOf(file, sink));
    EXPECT_EQ(sink.Questions, beforeTheFirstRow) << "asked only while the frame is read";
    return sink.Questions;
  };
  const int smallQuestions = questions(small);
  const int largeQuestions = questions(large);
  EXPECT_GE(smallQuestions, 4);
  EXPECT_GE(largeQuestions, 3 * smallQuestions) << "four times the pixels";
  for (int stop : {1, smallQuestions / 2, smallQuestions}) {
    RecordingSink sink;
    sink.StopAtQuestion = stop;
    EXPECT_FALSE(RowDecodeOf(small, sink));
    EXPECT_EQ(sink.Questions, stop);
    EXPECT_TRUE(sink.Rows.empty());
  }
}

// A sink that throws (out of memory) throws out of the decode, libjpeg's memory given back
// on the way, inside libjpeg's reading as well as between rows.
TEST(RowDecode, WhatTheSinkThrowsComesOutOfTheDecode) {
  const Bytes file = ProgressiveJpeg(512, 384);
  {
    RecordingSink sink;
    sink.OnQuestion = [] { throw std::bad_alloc(); };
    EXPECT_THROW(RowDecodeOf(file, sink), std::bad_alloc);
  }
  {
    RecordingSink sink;
    sink.OnCommit = [&] {
      if (sink.Rows.size() == 10) throw std::bad_alloc();
    };
    EXPECT_THROW(RowDecodeOf(file, sink), std::bad_alloc);
  }
}

// ---- reading the file -------------------------------------------------------------

// A large file is read a piece at a time, and the rows of a baseline JPEG and of a BMP
// come while most of it is still unread.
TEST(RowDecode, AFileIsReadAPieceAtATime) {
  fixtures::JpegForm form;
  form.Name = "large";
  form.Width = 1600, form.Height = 1200, form.Quality = 100, form.LumaAcross = form.LumaDown = 1;
  const Bytes jpeg = fixtures::EncodeJpeg(form);
  rows::BmpForm bmp;
  bmp.Width = 3000, bmp.Height = 200;
  bmp.Pixels.assign(size_t(3 * bmp.Width) * bmp.Height, 0x5A);
  rows::BmpForm rle;
  rle.Width = 3000, rle.Height = 200, rle.Bits = 8, rle.Compression = 1, rle.Palette = RunLengthPalette();
  for (int y = 0; y < rle.Height; ++y) {
    for (int x = 0; x < rle.Width; x += 2) rle.Pixels.insert(rle.Pixels.end(), {2, uint8_t((x + y) % 5)});
    rle.Pixels.insert(rle.Pixels.end(), {0, 0});
  }
  const struct {
    const char* Name;
    Bytes File;
  } cases[] = {{"baseline JPEG", jpeg}, {"24-bit BMP", rows::BmpFile(bmp)}, {"RLE8 BMP", rows::BmpFile(rle)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const bool isJpeg = c.File[0] == 0xFF;
    const size_t piece = isJpeg ? JpegPieceBytes : BmpPieceBytes;
    ASSERT_GT(c.File.size(), 4 * piece);
    CountingStream stream(c.File);
    RecordingSink sink;
    uint64_t readAtFirstRow = 0;
    sink.OnCommit = [&] {
      if (sink.Rows.empty()) readAtFirstRow = stream.Position();
    };
    ASSERT_TRUE(RowDecode(stream, sink, isJpeg));
    EXPECT_LE(stream.Largest, piece);
    EXPECT_LT(readAtFirstRow, c.File.size() / 4);
    ExpectRowsOfTheWholeDecode(c.File);
  }
}

// Through a window over the file itself, small or as the conversion opens it: the rows of
// the whole-picture decode of the file's bytes.
TEST(RowDecode, AFileWindowGivesTheRowsOfTheFileBytes) {
  const fs::path folder = fs::temp_directory_path() / ("pictrim-row-decode-" + std::to_string(std::rand()));
  fs::create_directories(folder);
  fixtures::JpegForm form;
  form.Name = "window";
  form.Width = 700, form.Height = 500;
  const std::pair<const char*, Bytes> files[] = {{"window.jpg", fixtures::EncodeJpeg(form)},
                                                 {"progressive.jpg", ProgressiveJpeg(700, 500)},
                                                 {"rle.bmp", SmallBmps()[4].File},
                                                 {"fields.bmp", SmallBmps()[2].File}};
  for (const auto& f : files) {
    const std::string path = (folder / f.first).string();
    {
      std::ofstream out(path, std::ios::binary);
      out.write(reinterpret_cast<const char*>(f.second.data()), std::streamsize(f.second.size()));
    }
    const BitmapPtr whole = WholeDecode(f.second);
    ASSERT_NE(whole, nullptr);
    for (size_t window : {size_t(1000), FileWindowBytes}) {
      SCOPED_TRACE(std::string(f.first) + ", window of " + std::to_string(window));
      std::unique_ptr<ReadStream> stream = OpenFileWindow(path, window);
      ASSERT_NE(stream, nullptr);
      RecordingSink sink;
      ASSERT_TRUE(RowDecode(*stream, sink, f.second[0] == 0xFF));
      EXPECT_TRUE(sink.TopDown() == rows::PictureRows(*whole));
    }
  }
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

}  // namespace
