// The decoder on small PNG files assembled in code: every colour type, depth, filter
// and interlace against the decoder's rules worked out from the samples, and the edge
// cases of the chunk, image data and filter handling as one table.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <functional>

#include "PngTestSupport.h"
#include "platform/BitmapServices.h"

using namespace pngtest;

namespace {

// --- every format ---------------------------------------------------------------

struct Format {
  uint8_t ColourType, Depth;
};
const Format Formats[] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16}, {3, 1},
                          {3, 2}, {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};

// Index-plane value the decoder keeps for a grey or indexed sample.
uint8_t IndexOf(const SampleImage& im, size_t pixel) {
  const uint16_t s = im.Samples[pixel * ChannelsOf(im.ColourType)];
  return uint8_t(im.Depth == 16 ? s >> 8 : s);
}

TEST(PngDecoderTest, EveryFormatWidthFilterAndInterlaceDecodesToItsSamples) {
  const std::vector<std::vector<uint8_t>> filterPatterns = {{0}, {1}, {2}, {3}, {4}, {4, 3, 2, 1, 0}};
  const uint32_t widths[] = {1, 2, 3, 4, 5, 7, 8, 9, 15, 17, 33};
  const uint32_t heights[] = {1, 2, 5, 9};
  uint32_t seed = 1;
  for (const Format& f : Formats)
    for (uint32_t w : widths)
      for (uint32_t h : heights)
        for (bool interlaced : {false, true})
          for (const auto& filters : filterPatterns) {
            const SampleImage im = RandomImage(w, h, f.Depth, f.ColourType, seed++);
            SCOPED_TRACE(testing::Message() << "type " << int(f.ColourType) << " depth " << int(f.Depth)
                                            << " " << w << "x" << h << (interlaced ? " interlaced" : "")
                                            << " filter " << int(filters[0]));
            const Bytes png = EncodePng(im, interlaced, filters);
            Decoded d = DecodeBytes(png);
            ASSERT_EQ(d.Status, PngOk);
            ASSERT_EQ(d.Picture->Width(), int32_t(w));
            ASSERT_EQ(d.Picture->Height(), int32_t(h));
            const bool indexed = f.ColourType == 0 || f.ColourType == 3 || f.ColourType == 4;
            ASSERT_EQ(d.Picture->Encoding(), indexed ? PixelEncoding::Indexed8 : PixelEncoding::Rgb24);
            if (indexed) {
              const Bytes indices = IndicesOf(*d.Picture);
              for (size_t p = 0; p < indices.size(); ++p) ASSERT_EQ(indices[p], IndexOf(im, p)) << "pixel " << p;
            }
            ASSERT_EQ(RgbOf(*d.Picture), ExpectedRgb(im));
            for (bool keepAlpha : {false, true}) ASSERT_EQ(RowsDisagreement(png, keepAlpha), "") << keepAlpha;
          }
}

// --- hand-made deflate streams --------------------------------------------------

// Deflate with the fixed Huffman codes, written bit by bit, so that a stream can hold
// exactly what a test needs right after a given scanline.
class FixedDeflate {
 public:
  FixedDeflate() {
    Out = {0x78, 0x01};
    Put(1, 1);  // final block
    Put(1, 2);  // fixed codes
  }
  void Literal(uint8_t v) { v < 144 ? Code(0x30 + v, 8) : Code(0x190 + v - 144, 9); }
  void Literals(const Bytes& bytes) {
    for (uint8_t b : bytes) Literal(b);
    Data.insert(Data.end(), bytes.begin(), bytes.end());
  }
  void Symbol(int s) { s < 280 ? Code(s - 256, 7) : Code(0xC0 + s - 280, 8); }
  // Bytes a copy written with Symbol and Code makes, for the Adler-32.
  void Copied(const Bytes& bytes) { Data.insert(Data.end(), bytes.begin(), bytes.end()); }
  // A copy of length 3 from `distanceCode` (0..31), extra bits 0.
  void Match(int distanceCode, int extraBits) {
    Symbol(257);
    Code(uint32_t(distanceCode), 5);
    Put(0, extraBits);
  }
  // End of block and the Adler-32 of the literals.
  Bytes Finish() {
    Symbol(256);
    Bytes out = Flush();
    const uint32_t adler = uint32_t(adler32(adler32(0, nullptr, 0), Data.data(), uInt(Data.size())));
    for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(adler >> s));
    return out;
  }
  Bytes Flush() {
    Bytes out = Out;
    if (Count) out.push_back(uint8_t(Acc));
    return out;
  }
  // A Huffman code, most significant bit first.
  void Code(uint32_t code, int n) {
    for (int i = n - 1; i >= 0; --i) Put((code >> i) & 1, 1);
  }

 private:
  void Put(uint32_t v, int n) {
    for (int i = 0; i < n; ++i) {
      Acc |= ((v >> i) & 1) << Count;
      if (++Count == 8) Out.push_back(uint8_t(Acc)), Acc = 0, Count = 0;
    }
  }
  Bytes Out, Data;
  uint32_t Acc = 0;
  int Count = 0;
};

// A zlib stream of stored blocks, one per piece, so chunk boundaries can fall exactly
// at the end of a scanline.
std::vector<Bytes> StoredPieces(const std::vector<Bytes>& pieces) {
  std::vector<Bytes> out;
  Bytes all;
  for (size_t i = 0; i < pieces.size(); ++i) {
    const Bytes& p = pieces[i];
    Bytes block = i == 0 ? Bytes{0x78, 0x01} : Bytes{};
    const uint16_t len = uint16_t(p.size());
    block.insert(block.end(), {uint8_t(i + 1 == pieces.size()), uint8_t(len), uint8_t(len >> 8),
                               uint8_t(~len), uint8_t(~len >> 8)});
    block.insert(block.end(), p.begin(), p.end());
    all.insert(all.end(), p.begin(), p.end());
    if (i + 1 == pieces.size()) {
      const uint32_t adler = uint32_t(adler32(adler32(0, nullptr, 0), all.data(), uInt(all.size())));
      for (int s = 24; s >= 0; s -= 8) block.push_back(uint8_t(adler >> s));
    }
    out.push_back(block);
  }
  return out;
}

// --- the edge-case table ---------------------------------------------------------

// A 2 x 2 truecolour picture, its scanlines and its file.
const Bytes TinyRgbScanlines = {0, 10, 20, 30, 40, 50, 60, 1, 1, 2, 3, 4, 5, 6};
Bytes TinyIhdr() { return Header(2, 2, 8, 2); }
Bytes TinyRgb() { return SimplePng(TinyIhdr(), Zlib(TinyRgbScanlines)); }
const Bytes TinyRgbPixels = {10, 20, 30, 40, 50, 60, 1, 2, 3, 5, 7, 9};

Bytes Cut(const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + n); }
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// One-column 8-bit grey pictures of `rows` rows: two bytes per scanline.
Bytes GreyColumn(uint32_t rows, const Bytes& zlib) { return SimplePng(Header(1, rows, 8, 0), zlib); }

using Check = std::function<void(Bitmap&)>;

void ExpectRgb(Bitmap& b, const Bytes& rgb) { EXPECT_EQ(RgbOf(b), rgb); }

struct EdgeCase {
  const char* Name;
  Bytes Png;
  int Status;
  Check Pixels;
};

std::vector<EdgeCase> EdgeCases() {
  std::vector<EdgeCase> cases;
  auto add = [&](const char* name, Bytes png, int status, Check check = nullptr) {
    cases.push_back({name, std::move(png), status, std::move(check)});
  };
  const Bytes tiny = TinyRgb();
  const Bytes tinyData = Zlib(TinyRgbScanlines);
  const Check tinyPixels = [](Bitmap& b) { ExpectRgb(b, TinyRgbPixels); };

  // Start and signature.
  add("29 bytes", Cut(tiny, 29), PngBadSignature);
  add("30 bytes, good signature: the header's data cannot be read", Cut(tiny, 30), PngHeaderData);
  Bytes badSignature = tiny;
  badSignature[3] = 'g';
  add("signature changed", badSignature, PngBadSignature);
  add("whole tiny picture", tiny, PngOk, tinyPixels);

  // The header.
  // Chunk types are case-sensitive: "iHDR" is an unknown chunk, not the header.
  add("first chunk typed iHDR is no header", PngFile().Signature().Chunk("iHDR", TinyIhdr()).Chunk("IDAT", tinyData).Chunk("IEND", {}).Build(), PngChunkOrder);
  add("first chunk not IHDR", PngFile().Signature().Chunk("IDAT", tinyData).Chunk("IHDR", TinyIhdr()).Chunk("IEND", {}).Build(), PngChunkOrder);
  add("IHDR CRC damaged", PngFile().Signature().Chunk("IHDR", TinyIhdr(), true).Chunk("IDAT", tinyData).Chunk("IEND", {}).Build(), PngHeaderData);
  Bytes longHeader = TinyIhdr();
  longHeader.push_back(0);
  add("IHDR of 14 bytes", SimplePng(longHeader, tinyData), PngBadHeader);
  add("IHDR longer than the stream", PngFile().Signature().Raw({0, 0, 1, 0, 'I', 'H', 'D', 'R'}).Raw(Bytes(40, 0)).Build(), PngHeaderData);
  add("width 0", SimplePng(Header(0, 2, 8, 2), tinyData), PngBadHeader);
  add("height 0", SimplePng(Header(2, 0, 8, 2), tinyData), PngBadHeader);
  add("compression method 1", SimplePng(Header(2, 2, 8, 2, 0, 1), tinyData), PngBadHeader);
  add("filter method 1", SimplePng(Header(2, 2, 8, 2, 0, 0, 1), tinyData), PngBadHeader);
  add("interlace method 2", SimplePng(Header(2, 2, 8, 2, 2), tinyData), PngBadInterlace);
  add("colour type 1", SimplePng(Header(2, 2, 8, 1), tinyData), PngUnsupported);
  add("colour type 5", SimplePng(Header(2, 2, 8, 5), tinyData), PngUnsupported);
  add("colour type 7", SimplePng(Header(2, 2, 8, 7), tinyData), PngUnsupported);
  add("indexed 16-bit", SimplePng(Header(2, 2, 16, 3), tinyData, {1, 2, 3}), PngUnsupported);
  add("grey 3-bit", SimplePng(Header(2, 2, 3, 0), tinyData), PngUnsupported);
  add("truecolour 4-bit", SimplePng(Header(2, 2, 4, 2), tinyData), PngUnsupported);
  add("unsupported depth without image data still says 8", PngFile().Signature().Chunk("IHDR", Header(2, 2, 5, 2)).Build(), PngUnsupported);

  // Sizes no 32-bit process can hold are refused before any large allocation.
  add("70000 x 70000 truecolour", SimplePng(Header(70000, 70000, 8, 2), tinyData), PngUnsupported);
  add("width 2^31", SimplePng(Header(0x80000000u, 1, 8, 0), tinyData), PngUnsupported);
  add("height 2^32 - 1", SimplePng(Header(1, 0xFFFFFFFFu, 1, 0), tinyData), PngUnsupported);
  add("2^27 pixels of 16-bit RGBA: 1 GiB scanlines", SimplePng(Header(1u << 27, 1, 16, 6), tinyData), PngUnsupported);

  // Chunks before the image data.
  add("empty IDAT between two", PngFile().Signature().Chunk("IHDR", TinyIhdr()).Chunk("IDAT", Cut(tinyData, 5)).Chunk("IDAT", {}).Chunk("IDAT", Bytes(tinyData.begin() + 5, tinyData.end())).Chunk("IEND", {}).Build(), PngOk, tinyPixels);
  add("lower-case iDAT is no image data", PngFile().Signature().Chunk("IHDR", TinyIhdr()).Chunk("iDAT", tinyData).Chunk("IEND", {}).Build(), PngChunkOrder);
  add("IDAt is no image data", PngFile().Signature().Chunk("IHDR", TinyIhdr()).Chunk("IDAt", tinyData).Chunk("IEND", {}).Build(), PngChunkOrder);
  add("lower-case pLTE is no palette", PngFile().Signature().Chunk("IHDR", Header(2, 2, 8, 3)).Chunk("pLTE", Bytes(12, 7)).Chunk("IDAT", Zlib(Bytes(6, 0))).Chunk("IEND", {}).Build(), PngChunkOrder);
  add("lower-case iEND is passed over like any unknown chunk", PngFile().Signature().Chunk("IHDR", TinyIhdr()).Chunk("IDAT", tinyData).Chunk("iEND", {}).Chunk("IEND", {}).Build(), PngOk, tinyPixels);
  add("tEXt with a damaged CRC is skipped", PngFile().Signature().Chunk("IHDR", TinyIhdr()).Chunk("tEXt", {'a', 0, 'b'}, true).Chunk("IDAT", tinyData).Chunk("IEND", {}).Build(), PngOk, tinyPixels);
  add("PLTE with a damaged CRC", PngFile().Signature().Chunk("IHDR", TinyIhdr()).Chunk("PLTE", {1, 2, 3}, true).Chunk("IDAT", tinyData).Chunk("IEND", {}).Build(), PngHeaderData);
  add("IDAT with a damaged CRC", PngFile().Signature().Chunk("IHDR", TinyIhdr()).Chunk("IDAT", tinyData, true).Chunk("IEND", {}).Build(), PngImageData);
  add("IEND before IDAT", PngFile().Signature().Chunk("IHDR", TinyIhdr()).Chunk("IEND", {}).Chunk("IDAT", tinyData).Build(), PngChunkOrder);
  add("stream ends after the header", PngFile().Signature().Chunk("IHDR", TinyIhdr()).Raw(Bytes(1, 0)).Build(), PngChunkHeader);
  add("stream ends right after the header chunk", PngFile().Signature().Chunk("IHDR", TinyIhdr()).Chunk("tEXt", {'a', 0}).Build(), PngImageData);
  add("skipped chunk longer than the stream", PngFile().Signature().Chunk("IHDR", TinyIhdr()).Raw({0, 0, 1, 0, 't', 'E', 'X', 't', 1, 2, 3}).Raw(Bytes(10, 0)).Build(), PngChunkHeader);
  add("palette for truecolour has no effect", SimplePng(TinyIhdr(), tinyData, {9, 9, 9}), PngOk, tinyPixels);
  add("second PLTE", PngFile().Signature().Chunk("IHDR", Header(1, 1, 8, 3)).Chunk("PLTE", {1, 2, 3}).Chunk("PLTE", {1, 2, 3}).Chunk("IDAT", Zlib({0, 0})).Chunk("IEND", {}).Build(), PngChunkOrder);
  add("PLTE of 4 bytes", SimplePng(Header(1, 1, 8, 3), Zlib({0, 0}), {1, 2, 3, 4}), PngChunkOrder);
  add("PLTE of 257 entries", SimplePng(Header(1, 1, 8, 3), Zlib({0, 0}), Bytes(771, 7)), PngChunkOrder);
  add("PLTE of 256 entries", SimplePng(Header(1, 1, 8, 3), Zlib({0, 255}), Bytes(768, 7)), PngOk, [](Bitmap& b) { ExpectRgb(b, {7, 7, 7}); });
  add("PLTE in a grey picture", SimplePng(Header(1, 1, 8, 0), Zlib({0, 0}), {1, 2, 3}), PngChunkOrder);
  add("PLTE in a grey and alpha picture", SimplePng(Header(1, 1, 8, 4), Zlib({0, 0, 0}), {1, 2, 3}), PngChunkOrder);
  add("indexed IDAT before PLTE", PngFile().Signature().Chunk("IHDR", Header(1, 1, 8, 3)).Chunk("IDAT", Zlib({0, 0})).Chunk("PLTE", {1, 2, 3}).Chunk("IEND", {}).Build(), PngChunkOrder);

  // Samples.
  add("2-entry palette and index 5 is black", SimplePng(Header(3, 1, 8, 3), Zlib({0, 0, 5, 1}), {10, 20, 30, 40, 50, 60}), PngOk, [](Bitmap& b) {
    EXPECT_EQ(IndicesOf(b), Bytes({0, 5, 1}));
    ExpectRgb(b, {10, 20, 30, 0, 0, 0, 40, 50, 60});
  });
  add("16-bit grey 0x1234 is index 0x12, grey 0x12", SimplePng(Header(1, 1, 16, 0), Zlib({0, 0x12, 0x34})), PngOk, [](Bitmap& b) {
    EXPECT_EQ(IndicesOf(b), Bytes({0x12}));
    ExpectRgb(b, {0x12, 0x12, 0x12});
  });
  add("2-bit grey 2 is index 2, grey 170", SimplePng(Header(1, 1, 2, 0), Zlib({0, 0x80})), PngOk, [](Bitmap& b) {
    EXPECT_EQ(IndicesOf(b), Bytes({2}));
    ExpectRgb(b, {170, 170, 170});
  });
  add("1-bit grey 1 is white", SimplePng(Header(1, 1, 1, 0), Zlib({0, 0x80})), PngOk, [](Bitmap& b) { ExpectRgb(b, {255, 255, 255}); });
  add("RGBA 10,20,30 with alpha 0 keeps its colour", SimplePng(Header(1, 1, 8, 6), Zlib({0, 10, 20, 30, 0})), PngOk, [](Bitmap& b) {
    b.SetEncoding(PixelEncoding::Rgb24);
    EXPECT_EQ(Bytes(b.Row(0), b.Row(0) + 3), Bytes({30, 20, 10}));
  });
  add("3 pixels wide interlaced: pass 2 has no data", SimplePng(Header(3, 2, 8, 0, 1), Zlib({0, 1, /*pass 4*/ 0, 3, /*pass 6*/ 0, 2, /*pass 7*/ 0, 4, 5, 6})), PngOk, [](Bitmap& b) {
    EXPECT_EQ(IndicesOf(b), Bytes({1, 2, 3, 4, 5, 6}));
  });

  // Image data.
  add("filter type 5", SimplePng(TinyIhdr(), Zlib({0, 1, 2, 3, 4, 5, 6, 5, 1, 2, 3, 4, 5, 6})), PngBadFilter);
  add("filter type 255 in the first row", SimplePng(TinyIhdr(), Zlib({255, 1, 2, 3, 4, 5, 6, 0, 1, 2, 3, 4, 5, 6})), PngBadFilter);
  add("compressed stream ends a row early", SimplePng(TinyIhdr(), Zlib(Cut(TinyRgbScanlines, 7))), PngImageData);
  add("compressed stream cut short", SimplePng(TinyIhdr(), Cut(tinyData, tinyData.size() - 6)), PngImageData);
  Bytes trailing = tinyData;
  trailing.push_back(0);
  add("bytes after the compressed stream in its chunk", SimplePng(TinyIhdr(), trailing), PngImageData);
  add("bad zlib header", SimplePng(TinyIhdr(), Bytes({0x78, 0x02}) + Bytes(tinyData.begin() + 2, tinyData.end())), PngImageData);
  add("adler-32 wrong", SimplePng(TinyIhdr(), [&] { Bytes z = tinyData; z.back() ^= 1; return z; }()), PngImageData);
  add("tEXt between two IDATs still needed", PngFile().Signature().Chunk("IHDR", TinyIhdr()).Chunk("IDAT", Cut(tinyData, 5)).Chunk("tEXt", {'a', 0}).Chunk("IDAT", Bytes(tinyData.begin() + 5, tinyData.end())).Chunk("IEND", {}).Build(), PngImageData);
  add("stream ends right after the last IDAT", PngFile().Signature().Chunk("IHDR", TinyIhdr()).Chunk("IDAT", tinyData).Build(), PngImageData);
  add("stream ends in the chunk header after the last IDAT", PngFile().Signature().Chunk("IHDR", TinyIhdr()).Chunk("IDAT", tinyData).Raw({0, 0, 0, 0, 'I', 'E', 'N'}).Build(), PngImageData);
  add("IEND's CRC missing: never read", PngFile().Signature().Chunk("IHDR", TinyIhdr()).Chunk("IDAT", tinyData).Raw({0, 0, 0, 0, 'I', 'E', 'N', 'D'}).Build(), PngOk, tinyPixels);
  add("data after the image data are never read", PngFile().Signature().Chunk("IHDR", TinyIhdr()).Chunk("IDAT", tinyData).Chunk("IDAT", {1, 2, 3}, true).Chunk("IEND", {}).Build(), PngOk, tinyPixels);

  // Image data that break right after a scanline with a bad filter type: inflate
  // fills one scanline per call, and what it meets after the scanline's last byte in
  // that call fails the scanline before its filter type is looked at.
  add("filter 5, then the compressed stream ends cleanly", GreyColumn(3, Zlib({0, 1, 5, 2})), PngBadFilter);
  add("filter 5, then the compressed stream ends with a byte left", GreyColumn(3, Zlib({0, 1, 5, 2}) + Bytes{0}), PngImageData);
  {
    FixedDeflate z;
    z.Literals({0, 1, 5, 2});
    z.Match(4, 1);  // distance 5, only 4 bytes out so far
    add("filter 5, then a distance too far back", GreyColumn(3, z.Finish()), PngBadFilter);
  }
  {
    FixedDeflate z;
    z.Literals({0, 1, 5, 2});
    z.Symbol(286);
    add("filter 5, then an invalid length code", GreyColumn(3, z.Flush()), PngImageData);
  }
  {
    FixedDeflate z;
    z.Literals({0, 1, 5, 2});
    z.Match(30, 0);  // fixed distance codes 30 and 31 are invalid
    add("filter 5, then an invalid distance code", GreyColumn(3, z.Flush()), PngImageData);
  }
  {
    const auto pieces = StoredPieces({{0, 1, 5, 2}, {0, 3}});
    add("filter 5 at the end of one IDAT, the next one's CRC damaged", PngFile().Signature().Chunk("IHDR", Header(1, 3, 8, 0)).Chunk("IDAT", pieces[0]).Chunk("IDAT", pieces[1], true).Chunk("IEND", {}).Build(), PngBadFilter);
    const auto good = StoredPieces({{0, 1, 0, 2}, {}, {0, 3}});
    // Each scanline starts by taking the next chunk when the current one is used up,
    // even if inflate could still make the scanline from the bits it holds.
    FixedDeflate z;
    z.Literals({0, 7});
    z.Symbol(258);   // length 4: the next two scanlines
    z.Code(1, 5);    // distance 2
    z.Copied({0, 7, 0, 7});
    const Bytes held = z.Flush();
    const Bytes rest = z.Finish();
    const Bytes tail(rest.begin() + held.size() - 1, rest.end());  // shares held's last byte
    Bytes head = held;
    head.back() = tail.front();  // the end-of-block bits start in that byte
    add("scanline made from held bits still takes the next chunk: IEND", PngFile().Signature().Chunk("IHDR", Header(1, 3, 8, 0)).Chunk("IDAT", head).Chunk("IEND", {}).Build(), PngImageData);
    add("scanline made from held bits still takes the next chunk: IDAT", PngFile().Signature().Chunk("IHDR", Header(1, 3, 8, 0)).Chunk("IDAT", head).Chunk("IDAT", Bytes(tail.begin() + 1, tail.end())).Chunk("IEND", {}).Build(), PngOk, [](Bitmap& b) { EXPECT_EQ(IndicesOf(b), Bytes({7, 7, 7})); });
    add("stored blocks over three IDATs", PngFile().Signature().Chunk("IHDR", Header(1, 3, 8, 0)).Chunk("IDAT", good[0]).Chunk("IDAT", good[1]).Chunk("IDAT", good[2]).Chunk("IEND", {}).Build(), PngOk, [](Bitmap& b) { EXPECT_EQ(IndicesOf(b), Bytes({1, 2, 3})); });
  }
  return cases;
}

TEST(PngDecoderTest, EdgeCases) {
  const long liveBefore = SettledLiveObjects();
  for (const EdgeCase& c : EdgeCases()) {
    SCOPED_TRACE(c.Name);
    Decoded d = DecodeBytes(c.Png, 11);
    EXPECT_EQ(d.Status, c.Status);
    EXPECT_EQ(d.PositionAfter, d.StartPosition);
    EXPECT_EQ(bool(d.Picture), c.Status == PngOk);
    if (d.Picture && c.Pixels) c.Pixels(*d.Picture);
    for (bool keepAlpha : {false, true}) EXPECT_EQ(RowsDisagreement(c.Png, keepAlpha), "") << keepAlpha;
  }
  EXPECT_EQ(platform::LiveBitmapObjects(), liveBefore);
}

TEST(PngDecoderTest, TwentyNineBytesAreRefusedWithoutReading) {
  Bytes bytes(3, 0);
  const Bytes png = TinyRgb();
  bytes.insert(bytes.end(), png.begin(), png.begin() + 29);
  CountingStream stream(bytes);
  stream.Seek(3);
  BitmapPtr picture = Bitmap::Create(0, 0);  // a previous result is dropped
  EXPECT_EQ(DecodePng(stream, picture), PngBadSignature);
  EXPECT_FALSE(picture);
  EXPECT_EQ(stream.Reads, 0);
  EXPECT_EQ(stream.Position(), 3u);
}

// A stream whose reads fail from some byte on, although its size says more.
class FailingStream final : public ReadStream {
 public:
  FailingStream(Bytes bytes, uint64_t failFrom) : Inner(std::move(bytes)), FailFrom(failFrom) {}
  uint64_t Size() const override { return Inner.Size(); }
  uint64_t Position() const override { return Inner.Position(); }
  bool Read(void* buffer, size_t count) override {
    if (Inner.Position() + count > FailFrom) return false;
    return Inner.Read(buffer, count);
  }
  bool Skip(uint64_t count) override { return Inner.Skip(count); }
  bool Seek(uint64_t position) override { return Inner.Seek(position); }

 private:
  MemoryStream Inner;
  uint64_t FailFrom;
};

TEST(PngDecoderTest, ReadErrorsAnywhereAreRefusedAndCleanedUp) {
  const long liveBefore = SettledLiveObjects();
  const SampleImage im = RandomImage(21, 13, 8, 6, 99);
  const Bytes png = EncodePng(im, true, {4, 1, 3});
  for (uint64_t failFrom = 0; failFrom + 4 < png.size(); ++failFrom) {
    FailingStream stream(png, failFrom);
    BitmapPtr picture;
    EXPECT_NE(DecodePng(stream, picture), PngOk) << failFrom;
    EXPECT_FALSE(picture);
    EXPECT_EQ(stream.Position(), 0u);
  }
  EXPECT_EQ(platform::LiveBitmapObjects(), liveBefore);
}

// Inputs the fuzzer found: each keeps the decoder's promises.
TEST(PngDecoderTest, FuzzRegressionInputs) {
  const long liveBefore = SettledLiveObjects();
  size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(PICTRIM_TEST_SOURCE "/../../fuzz/crashers/png")) {
    if (entry.path().filename() == "README.md") continue;
    SCOPED_TRACE(entry.path().filename().string());
    Decoded d = DecodeBytes(ReadFileBytes(entry.path().string()));
    EXPECT_TRUE(d.Status >= 0 && d.Status <= 11 && d.Status != 6) << d.Status;
    EXPECT_EQ(bool(d.Picture), d.Status == PngOk);
    EXPECT_EQ(d.PositionAfter, d.StartPosition);
    if (entry.path().filename() == "held-bits-then-non-idat-chunk.png") {
      EXPECT_EQ(d.Status, PngImageData);
    }
    ++count;
  }
  EXPECT_GE(count, 2u);
  EXPECT_EQ(platform::LiveBitmapObjects(), liveBefore);
}

TEST(PngDecoderTest, DecodesOnSeveralThreadsAtOnce) {
  std::vector<SampleImage> images;
  std::vector<Bytes> files;
  for (uint32_t i = 0; i < 4; ++i) {
    images.push_back(RandomImage(61 + i, 47, i % 2 ? 16 : 8, i < 2 ? 2 : 6, 7 + i));
    files.push_back(EncodePng(images.back(), i % 2 == 0, {0, 1, 2, 3, 4}));
  }
  std::vector<Bytes> want;
  for (const SampleImage& im : images) want.push_back(ExpectedRgb(im));
  const std::vector<int> wrong = FailedRoundsOnThreads(files.size(), [&](size_t i) {
    Decoded d = DecodeBytes(files[i]);
    return d.Status == PngOk && RgbOf(*d.Picture) == want[i];
  });
  for (size_t i = 0; i < files.size(); ++i) EXPECT_EQ(wrong[i], 0) << "picture " << i;
}

}  // namespace
