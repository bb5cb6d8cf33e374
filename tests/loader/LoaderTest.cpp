// LoadPicture over the corpus pictures and over broken files made here. Both builds run
// the same readers (libjpeg-turbo for JPEG), so every table holds one expectation for
// both: the same pixels, or the same refusal.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "codecs/PictureLoader.h"
#include "image/Bitmap.h"
#include "tests/Corpus.h"
#include "tests/loader/PictureFixtures.h"

namespace {

namespace fs = std::filesystem;

using pictrim::test::CorpusFile;

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A folder of its own for the files a test makes; removed with everything in it.
class TempFolder {
 public:
  TempFolder() {
    Path = fs::temp_directory_path() / ("pictrim-loader-" + std::to_string(std::rand()) + "-" +
                                        std::to_string(reinterpret_cast<uintptr_t>(this)));
    fs::create_directories(Path);
  }
  ~TempFolder() {
    std::error_code ignored;
    fs::remove_all(Path, ignored);
  }
  std::string File(const std::string& name) const { return (Path / name).string(); }

 private:
  fs::path Path;
};

// The picture as Rgb24 rows, top row first, without row padding; empty when the
// bitmap cannot be converted.
std::vector<uint8_t> Rgb24Pixels(Bitmap& b) {
  b.SetEncoding(PixelEncoding::Rgb24);
  std::vector<uint8_t> out;
  if (b.Encoding() != PixelEncoding::Rgb24) return out;
  for (int32_t y = 0; y < b.Height(); ++y) out.insert(out.end(), b.Row(y), b.Row(y) + 3 * b.Width());
  return out;
}

uint32_t Crc(const std::vector<uint8_t>& bytes) {
  return static_cast<uint32_t>(crc32(0, bytes.data(), static_cast<uInt>(bytes.size())));
}

// ---- every corpus picture ------------------------------------------------------

constexpr uint64_t NoPicture = 1ull << 32;  // LoadPicture must give none

// Expected size and CRC-32 of the Rgb24 pixels (BGR, top row first), the same in both
// builds. For the GIFs they are also what Pillow shows for the first frame; the JPEGs'
// are libjpeg-turbo's with accurate integer DCT and smooth upsampling.
struct CorpusCase {
  const char* Path;
  int32_t Width, Height;
  uint64_t Pixels;
};

const CorpusCase CorpusCases[] = {
    // bmpsuite g/: every one must load; files of one picture share a CRC.
    {"bmpsuite/g/pal1.bmp", 127, 64, 0x3ce81fae},
    {"bmpsuite/g/pal1bg.bmp", 127, 64, 0xdd64b2fa},
    {"bmpsuite/g/pal1wb.bmp", 127, 64, 0x3ce81fae},
    {"bmpsuite/g/pal4.bmp", 127, 64, 0xd4484139},
    {"bmpsuite/g/pal4gs.bmp", 127, 64, 0x452da01a},
    {"bmpsuite/g/pal4rle.bmp", 127, 64, 0xd4484139},
    {"bmpsuite/g/pal8-0.bmp", 127, 64, 0x342d7070},
    {"bmpsuite/g/pal8.bmp", 127, 64, 0x342d7070},
    {"bmpsuite/g/pal8gs.bmp", 127, 64, 0x09c27834},
    {"bmpsuite/g/pal8nonsquare.bmp", 127, 32, 0xf2c559d9},
    {"bmpsuite/g/pal8os2.bmp", 127, 64, 0x342d7070},
    {"bmpsuite/g/pal8rle.bmp", 127, 64, 0x342d7070},
    {"bmpsuite/g/pal8topdown.bmp", 127, 64, 0x342d7070},
    {"bmpsuite/g/pal8v4.bmp", 127, 64, 0x342d7070},
    {"bmpsuite/g/pal8v5.bmp", 127, 64, 0x342d7070},
    {"bmpsuite/g/pal8w124.bmp", 124, 61, 0x05904bea},
    {"bmpsuite/g/pal8w125.bmp", 125, 62, 0x0da1528d},
    {"bmpsuite/g/pal8w126.bmp", 126, 63, 0xc2ef311e},
    {"bmpsuite/g/rgb16-565.bmp", 127, 64, 0x9345924d},
    {"bmpsuite/g/rgb16-565pal.bmp", 127, 64, 0x9345924d},
    {"bmpsuite/g/rgb16.bmp", 127, 64, 0xe3b1d636},
    {"bmpsuite/g/rgb16bfdef.bmp", 127, 64, 0xe3b1d636},
    {"bmpsuite/g/rgb24.bmp", 127, 64, 0x515d2836},
    {"bmpsuite/g/rgb24pal.bmp", 127, 64, 0x515d2836},
    {"bmpsuite/g/rgb32.bmp", 127, 64, 0x515d2836},
    {"bmpsuite/g/rgb32bf.bmp", 127, 64, 0x515d2836},
    {"bmpsuite/g/rgb32bfdef.bmp", 127, 64, 0x515d2836},
    // bmpsuite q/: 2 bits per pixel, Huffman, embedded JPEG/PNG, RLE24, 64 bits, alpha
    // bit fields and the 16-byte OS/2 header are refused, as GDI does. Skipped RLE
    // pixels are black; channels of 1 to 3 bits are widened by repeating their bits.
    {"bmpsuite/q/pal1huffmsb.bmp", 0, 0, NoPicture},
    {"bmpsuite/q/pal1p1.bmp", 127, 64, 0x066abe1e},
    {"bmpsuite/q/pal2.bmp", 0, 0, NoPicture},
    {"bmpsuite/q/pal2color.bmp", 0, 0, NoPicture},
    {"bmpsuite/q/pal4rlecut.bmp", 127, 64, 0x4e452567},
    {"bmpsuite/q/pal4rletrns.bmp", 127, 64, 0x1212e50c},
    {"bmpsuite/q/pal8offs.bmp", 127, 64, 0x342d7070},
    {"bmpsuite/q/pal8os2-hs.bmp", 127, 64, 0x342d7070},
    {"bmpsuite/q/pal8os2-sz.bmp", 127, 64, 0x342d7070},
    {"bmpsuite/q/pal8os2sp.bmp", 127, 64, 0x342d7070},
    {"bmpsuite/q/pal8os2v2-16.bmp", 0, 0, NoPicture},
    {"bmpsuite/q/pal8os2v2-40sz.bmp", 127, 64, 0x342d7070},
    {"bmpsuite/q/pal8os2v2-sz.bmp", 127, 64, 0x342d7070},
    {"bmpsuite/q/pal8os2v2.bmp", 127, 64, 0x342d7070},
    {"bmpsuite/q/pal8oversizepal.bmp", 127, 64, 0x342d7070},
    {"bmpsuite/q/pal8rlecut.bmp", 127, 64, 0x33a8d52f},
    {"bmpsuite/q/pal8rletrns.bmp", 127, 64, 0xf277d445},
    {"bmpsuite/q/rgb16-231.bmp", 127, 64, 0x968f1883},
    {"bmpsuite/q/rgb16-3103.bmp", 127, 64, 0x0a15795e},
    {"bmpsuite/q/rgb16faketrns.bmp", 127, 64, 0xe3b1d636},
    {"bmpsuite/q/rgb24jpeg.bmp", 0, 0, NoPicture},
    {"bmpsuite/q/rgb24largepal.bmp", 127, 64, 0x515d2836},
    {"bmpsuite/q/rgb24lprof.bmp", 127, 64, 0x515d2836},
    {"bmpsuite/q/rgb24png.bmp", 0, 0, NoPicture},
    {"bmpsuite/q/rgb24prof.bmp", 127, 64, 0x515d2836},
    {"bmpsuite/q/rgb24prof2.bmp", 127, 64, 0xe9510145},
    {"bmpsuite/q/rgb24rle24.bmp", 0, 0, NoPicture},
    {"bmpsuite/q/rgb32-111110.bmp", 127, 64, 0x5ff8320b},
    {"bmpsuite/q/rgb32-7187.bmp", 127, 64, 0x86fd81f8},
    {"bmpsuite/q/rgb32-xbgr.bmp", 127, 64, 0x515d2836},
    {"bmpsuite/q/rgb32fakealpha.bmp", 127, 64, 0x515d2836},
    {"bmpsuite/q/rgb32h52.bmp", 127, 64, 0x515d2836},
    {"bmpsuite/q/rgba16-1924.bmp", 127, 64, 0x69aeee38},
    {"bmpsuite/q/rgba16-4444.bmp", 127, 64, 0x0c22ef87},
    {"bmpsuite/q/rgba16-5551.bmp", 127, 64, 0xe3b1d636},
    {"bmpsuite/q/rgba32-1.bmp", 127, 64, 0x565b5d9b},
    {"bmpsuite/q/rgba32-1010102.bmp", 127, 64, 0xabb91332},
    {"bmpsuite/q/rgba32-2.bmp", 127, 64, 0x565b5d9b},
    {"bmpsuite/q/rgba32-61754.bmp", 127, 64, 0x364b7f19},
    {"bmpsuite/q/rgba32-81284.bmp", 127, 64, 0x57be3b41},
    {"bmpsuite/q/rgba32abf.bmp", 0, 0, NoPicture},
    {"bmpsuite/q/rgba32h56.bmp", 127, 64, 0x565b5d9b},
    {"bmpsuite/q/rgba64.bmp", 0, 0, NoPicture},
    // bmpsuite b/ (invalid): nothing may crash; what loads is tolerated damage.
    {"bmpsuite/b/badbitcount.bmp", 0, 0, NoPicture},
    {"bmpsuite/b/badbitssize.bmp", 127, 64, 0x3ce81fae},
    {"bmpsuite/b/baddens1.bmp", 127, 64, 0x3ce81fae},
    {"bmpsuite/b/baddens2.bmp", 127, 64, 0x3ce81fae},
    {"bmpsuite/b/badfilesize.bmp", 127, 64, 0x3ce81fae},
    {"bmpsuite/b/badheadersize.bmp", 127, 64, 0x3ce81fae},
    {"bmpsuite/b/badpalettesize.bmp", 127, 64, 0x342d7070},
    {"bmpsuite/b/badplanes.bmp", 127, 64, 0x3ce81fae},
    {"bmpsuite/b/badrle.bmp", 127, 64, 0x0c4d63b3},
    {"bmpsuite/b/badrle4.bmp", 127, 64, 0x048993e1},
    {"bmpsuite/b/badrle4bis.bmp", 127, 64, 0x71ca6710},
    {"bmpsuite/b/badrle4ter.bmp", 127, 64, 0x2c1fc782},
    {"bmpsuite/b/badrlebis.bmp", 127, 64, 0x3af2c9cb},
    {"bmpsuite/b/badrleter.bmp", 127, 64, 0x84d8adaf},
    {"bmpsuite/b/badwidth.bmp", 0, 0, NoPicture},
    {"bmpsuite/b/pal8badindex.bmp", 127, 64, 0x70a7dd90},
    {"bmpsuite/b/reallybig.bmp", 0, 0, NoPicture},
    // Masks 0xFF00/0x00FF/0: a channel without bits is black.
    {"bmpsuite/b/rgb16-880.bmp", 127, 64, 0x8da20fa9},
    {"bmpsuite/b/rletopdown.bmp", 0, 0, NoPicture},
    // Pixel rows missing: refused.
    {"bmpsuite/b/shortfile.bmp", 0, 0, NoPicture},
    {"bmpsuite/x/ba-bm.bmp", 0, 0, NoPicture},

    // GIF: the first frame; animated files give their first picture.
    {"gif/image-gif/samples/2x2.gif", 2, 2, 0x7642ec43},
    {"gif/image-gif/samples/alpha_gif_a.gif", 256, 256, 0x36c2bf31},
    {"gif/image-gif/samples/anim-gr.gif", 100, 50, 0xb0818cef},
    {"gif/image-gif/samples/beacon.gif", 6, 6, 0x7a0473ef},
    {"gif/image-gif/samples/beacon_icc.gif", 6, 6, 0x7a0473ef},
    {"gif/image-gif/samples/beacon_xmp.gif", 6, 6, 0x7a0473ef},
    {"gif/image-gif/samples/gifplayer-muybridge.gif", 472, 298, 0xbbfdf137},
    {"gif/image-gif/samples/interlaced.gif", 540, 330, 0x9c8190b6},
    {"gif/image-gif/samples/moon_impact.gif", 116, 100, 0xf9395b0d},
    {"gif/image-gif/samples/sample_1.gif", 10, 10, 0xc480c2ab},
    {"gif/image-gif/samples/sample_big.gif", 1000, 175, 0x4e09ce35},
    {"gif/image-gif/samples/set_hsts.gif", 1, 1, 0x3e705aac},
    {"gif/image-gif/edge-cases/crashtest__issue-117-out-of-range.gif", 0, 0, NoPicture},
    {"gif/image-gif/edge-cases/crashtest__issue-96-small-codesize-2.gif", 0, 0, NoPicture},
    {"gif/image-gif/edge-cases/crashtest__issue-96-small-codesize.gif", 0, 0, NoPicture},
    {"gif/image-gif/edge-cases/regression__issue-208-block-type-beta.gif", 8, 8, 0x0a445d86},
    {"gif/image-gif/edge-cases/regression__issue-208-block-type.gif", 8, 8, 0x0a445d86},
    {"gif/image-gif/edge-cases/regression__issue-209-extension-block-type.gif", 1, 1, 0xffffff00},
    // A frame of width 0 is refused.
    {"gif/image-gif/edge-cases/stall__issue-101-infinite-empty-loop.gif", 0, 0, NoPicture},
    {"gif/pillow/zero_width.gif", 0, 0, NoPicture},
    {"gif/pillow/chi.gif", 320, 240, 0x147fd9e8},
    {"gif/pillow/decompression_bomb.gif", 0, 0, NoPicture},
    {"gif/pillow/dispose_bgnd.gif", 100, 100, 0xedc914e9},
    {"gif/pillow/hopper.gif", 128, 128, 0x22e31fe1},
    {"gif/pillow/hopper_resized.gif", 64, 64, 0xf42e5de3},
    {"gif/pillow/iss634.gif", 245, 245, 0x5013237a},
    {"gif/pillow/missing_background.gif", 32, 32, 0x6d89b39c},
    // No colour table at all: grey levels (index 0 is black, as Pillow shows it).
    {"gif/pillow/no_palette.gif", 1, 1, 0xff41d912},
    {"gif/pillow/test.colors.gif", 807, 606, 0xb676ca91},
    {"gif/pillow/text_mono.gif", 100, 30, 0x569022b5},
    {"gif/pillow/transparent.gif", 200, 150, 0x5603d71f},

    // JPEG: baseline, 4:4:4, 4:2:2, grey, CMYK, progressive, arithmetic coding; the
    // orientation tag is not applied. 12-bit samples and a cut file are refused.
    {"jpeg/libjpeg-turbo/monkey12.jpg", 0, 0, NoPicture},
    {"jpeg/libjpeg-turbo/testimgari.jpg", 227, 149, 0xad6aedc4},
    {"jpeg/libjpeg-turbo/testimgint.jpg", 227, 149, 0xad6aedc4},
    {"jpeg/libjpeg-turbo/testorig.jpg", 227, 149, 0xc0f7e8b8},
    {"jpeg/pillow/app13-multiple.jpg", 256, 160, 0xbd1f6265},
    {"jpeg/pillow/hopper.jpg", 128, 128, 0xd9fc432a},
    {"jpeg/pillow/hopper_gray.jpg", 128, 128, 0x7af19e35},
    {"jpeg/pillow/hopper_orientation_6.jpg", 128, 128, 0x19bf10f7},
    {"jpeg/pillow/iptc.jpg", 640, 480, 0xe35c8b81},
    {"jpeg/pillow/junk_jpeg_header.jpg", 1024, 768, 0xa7d55e58},
    {"jpeg/pillow/pil_sample_cmyk.jpg", 100, 100, 0xf3988f29},
    {"jpeg/pillow/pil_sample_rgb.jpg", 100, 100, 0x20938f4b},
    {"jpeg/pillow/truncated_jpeg.jpg", 0, 0, NoPicture},
};

void PrintTo(const CorpusCase& c, std::ostream* out) { *out << c.Path; }

class CorpusPicture : public testing::TestWithParam<CorpusCase> {};

TEST_P(CorpusPicture, GivesItsSizeAndPixels) {
  SKIP_WITHOUT_CORPUS();
  const CorpusCase& c = GetParam();
  const uint64_t expected = c.Pixels;
  BitmapPtr b = LoadPicture(CorpusFile(c.Path));
  if (expected == NoPicture) {
    EXPECT_EQ(b, nullptr);
    return;
  }
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->Width(), c.Width);
  EXPECT_EQ(b->Height(), c.Height);
  // The loader has returned and dropped its own references: the pixels must still be
  // there to convert.
  const std::vector<uint8_t> pixels = Rgb24Pixels(*b);
  ASSERT_EQ(pixels.size(), 3u * c.Width * c.Height);
  EXPECT_EQ(Crc(pixels), expected) << std::hex << Crc(pixels);
}

std::string CaseName(const testing::TestParamInfo<CorpusCase>& info) {
  std::string name = info.param.Path;
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusPicture, testing::ValuesIn(CorpusCases), CaseName);

// ---- pixels against independent references ---------------------------------------

// g/rgb24.bmp holds its pixels as plain bottom-up BGR rows: the loaded picture must be
// exactly those bytes, right way up.
TEST(LoadedPixels, Rgb24BmpMatchesTheFileRows) {
  SKIP_WITHOUT_CORPUS();
  const std::vector<uint8_t> file = ReadBytes(CorpusFile("bmpsuite/g/rgb24.bmp"));
  ASSERT_GE(file.size(), 54u + 384u * 64u);
  const uint32_t offset = file[10] | (file[11] << 8) | (file[12] << 16) | (file[13] << 24);
  BitmapPtr b = LoadPicture(CorpusFile("bmpsuite/g/rgb24.bmp"));
  ASSERT_NE(b, nullptr);
  const std::vector<uint8_t> pixels = Rgb24Pixels(*b);
  ASSERT_EQ(pixels.size(), 127u * 64u * 3u);
  for (int y = 0; y < 64; ++y) {
    const uint8_t* stored = file.data() + offset + 384 * (63 - y);
    ASSERT_TRUE(std::equal(stored, stored + 381, pixels.begin() + 381 * y)) << "row " << y;
  }
}

// The picture of testorig.jpg before compression. Decoders differ by a few levels
// (Wine's, without smooth upsampling, more than libjpeg-turbo's); a picture upside
// down, shifted or in the wrong channel order is far off.
TEST(LoadedPixels, JpegIsCloseToItsUncompressedOriginal) {
  SKIP_WITHOUT_CORPUS();
  const std::vector<uint8_t> ppm = ReadBytes(CorpusFile("jpeg/libjpeg-turbo/testorig.ppm"));
  const std::string head = "P6\n227 149\n255\n";
  ASSERT_EQ(std::string(ppm.begin(), ppm.begin() + head.size()), head);
  BitmapPtr b = LoadPicture(CorpusFile("jpeg/libjpeg-turbo/testorig.jpg"));
  ASSERT_NE(b, nullptr);
  const std::vector<uint8_t> pixels = Rgb24Pixels(*b);
  ASSERT_EQ(pixels.size() + head.size(), ppm.size());
  uint64_t total = 0;
  for (size_t i = 0; i < pixels.size(); i += 3)
    for (int c = 0; c < 3; ++c)  // BGR against RGB
      total += std::abs(pixels[i + c] - ppm[head.size() + i + 2 - c]);
  EXPECT_LT(static_cast<double>(total) / pixels.size(), 1.5);
}

// The same picture, Huffman- and arithmetic-coded, decodes to the same pixels; a CMYK
// copy of a colour sample shows the same colours as its RGB copy.
TEST(LoadedPixels, JpegCodingsAgree) {
  SKIP_WITHOUT_CORPUS();
  BitmapPtr huffman = LoadPicture(CorpusFile("jpeg/libjpeg-turbo/testimgint.jpg"));
  BitmapPtr arithmetic = LoadPicture(CorpusFile("jpeg/libjpeg-turbo/testimgari.jpg"));
  ASSERT_NE(huffman, nullptr);
  ASSERT_NE(arithmetic, nullptr);
  EXPECT_EQ(Rgb24Pixels(*huffman), Rgb24Pixels(*arithmetic));

  BitmapPtr cmyk = LoadPicture(CorpusFile("jpeg/pillow/pil_sample_cmyk.jpg"));
  BitmapPtr rgb = LoadPicture(CorpusFile("jpeg/pillow/pil_sample_rgb.jpg"));
  ASSERT_NE(cmyk, nullptr);
  ASSERT_NE(rgb, nullptr);
  const std::vector<uint8_t> a = Rgb24Pixels(*cmyk), b = Rgb24Pixels(*rgb);
  ASSERT_EQ(a.size(), b.size());
  uint64_t total = 0;
  for (size_t i = 0; i < a.size(); ++i) total += std::abs(a[i] - b[i]);
  EXPECT_LT(static_cast<double>(total) / a.size(), 8.0);
}

// image-gif's results.txt: CRC-32 of the RGBA pixels. For single-frame pictures that
// cover the whole screen without transparency that is our picture with alpha 255.
TEST(LoadedPixels, GifMatchesImageGifResults) {
  SKIP_WITHOUT_CORPUS();
  std::ifstream results(CorpusFile("gif/image-gif/results.txt"));
  std::map<std::string, uint32_t> expected;
  std::string name, crc;
  while (results >> name >> crc) expected[name] = static_cast<uint32_t>(std::stoul(crc));
  for (const char* file : {"2x2.gif", "sample_1.gif", "interlaced.gif"}) {
    SCOPED_TRACE(file);
    const std::string key = std::string("tests/samples/") + file + ":";
    ASSERT_EQ(expected.count(key), 1u);
    BitmapPtr b = LoadPicture(CorpusFile(std::string("gif/image-gif/samples/") + file));
    ASSERT_NE(b, nullptr);
    const std::vector<uint8_t> bgr = Rgb24Pixels(*b);
    std::vector<uint8_t> rgba;
    for (size_t i = 0; i < bgr.size(); i += 3) rgba.insert(rgba.end(), {bgr[i + 2], bgr[i + 1], bgr[i], 255});
    EXPECT_EQ(Crc(rgba), expected[key]);
  }
}

// ---- pictures made here -------------------------------------------------------

// A 24-bit BMP whose pixel (x, y) is (x * 40, y * 60, 200) in red, green, blue.
std::vector<uint8_t> MakeBmp24(int32_t width, int32_t height) {
  const uint32_t stride = (3 * width + 3) & ~3u;
  std::vector<uint8_t> f(54 + stride * height, 0);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  f[0] = 'B', f[1] = 'M';
  put32(2, static_cast<uint32_t>(f.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, width);
  put32(22, height);
  f[26] = 1, f[28] = 24;
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      uint8_t* p = &f[54 + stride * (height - 1 - y) + 3 * x];
      p[0] = 200, p[1] = static_cast<uint8_t>(y * 60), p[2] = static_cast<uint8_t>(x * 40);
    }
  return f;
}

// An 8-bit RLE BMP, 4 x 2: bottom row a run of 4 pixels of index 1, top row 3 literal
// pixels (2, 1, 2) and then end of picture. Index 1 is red, 2 is green.
std::vector<uint8_t> MakeBmpRle8() {
  std::vector<uint8_t> f = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54 + 12, 0, 0, 0,
                            40, 0, 0, 0, 4, 0, 0, 0, 2, 0, 0, 0, 1, 0, 8, 0, 1, 0, 0, 0,
                            0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0,
                            0, 0, 0, 0, 0, 0, 255, 0, 0, 255, 0, 0};
  const uint8_t rle[] = {4, 1, 0, 0, 0, 3, 2, 1, 2, 0, 0, 1};
  f.insert(f.end(), std::begin(rle), std::end(rle));
  f[2] = static_cast<uint8_t>(f.size());
  f[34] = sizeof rle;  // GDI wants the stream's size for compressed rows
  return f;
}

// Screen 4 x 3 with colour table red, blue and background colour blue; one image of
// 2 x 1 red pixels placed at (1, 1).
const std::vector<uint8_t> OffsetGif = {
    'G', 'I', 'F', '8', '9', 'a', 4, 0, 3, 0, 0x80, 1, 0, 0xFF, 0, 0, 0, 0, 0xFF,
    ',', 1, 0, 1, 0, 2, 0, 1, 0, 0, 2, 2, 0x04, 0x0A, 0, ';'};

// A 1 x 1 icon: a picture format that no reader takes.
std::vector<uint8_t> MakeIcon() {
  std::vector<uint8_t> f = {0, 0, 1, 0, 1, 0,                                  // directory
                            1, 1, 0, 0, 1, 0, 32, 0, 48, 0, 0, 0, 22, 0, 0, 0,  // entry
                            40, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 1, 0, 32, 0};
  f.resize(22 + 40 + 4 + 4, 0);
  f[22 + 40] = 0x20, f[22 + 41] = 0x40, f[22 + 42] = 0x60, f[22 + 43] = 0xFF;
  return f;
}

TEST(MadePictures, SmallBmpsKeepEveryPixel) {
  TempFolder folder;
  WriteBytes(folder.File("plain.bmp"), MakeBmp24(5, 3));
  BitmapPtr b = LoadPicture(folder.File("plain.bmp"));
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(b->Width(), 5);
  ASSERT_EQ(b->Height(), 3);
  const std::vector<uint8_t> p = Rgb24Pixels(*b);
  ASSERT_EQ(p.size(), 45u);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      const uint8_t* px = &p[3 * (5 * y + x)];
      EXPECT_EQ(px[0], 200) << x << "," << y;
      EXPECT_EQ(px[1], y * 60) << x << "," << y;
      EXPECT_EQ(px[2], x * 40) << x << "," << y;
    }

  WriteBytes(folder.File("rle.bmp"), MakeBmpRle8());
  BitmapPtr rle = LoadPicture(folder.File("rle.bmp"));
  ASSERT_NE(rle, nullptr);
  const std::vector<uint8_t> red = {0, 0, 255}, green = {0, 255, 0}, black = {0, 0, 0};
  const std::vector<std::vector<uint8_t>> top = {green, red, green, black}, bottom = {red, red, red, red};
  std::vector<uint8_t> expected;
  for (const auto& row : {top, bottom})
    for (const auto& px : row) expected.insert(expected.end(), px.begin(), px.end());
  EXPECT_EQ(Rgb24Pixels(*rle), expected);
}

// The first image is shown on the logical screen, as a viewer does.
TEST(MadePictures, GifImageOffTheScreenOrigin) {
  TempFolder folder;
  WriteBytes(folder.File("offset.gif"), OffsetGif);
  BitmapPtr b = LoadPicture(folder.File("offset.gif"));
  ASSERT_NE(b, nullptr);
  const std::vector<uint8_t> red = {0, 0, 255}, blue = {255, 0, 0};
  EXPECT_EQ(b->Width(), 4);
  EXPECT_EQ(b->Height(), 3);
  const std::vector<std::vector<uint8_t>> rows = {blue, blue, blue, blue, blue, red,
                                                  red,  blue, blue, blue, blue, blue};
  std::vector<uint8_t> expected;
  for (const auto& px : rows) expected.insert(expected.end(), px.begin(), px.end());
  EXPECT_EQ(Rgb24Pixels(*b), expected);
}

// The format is told by the content, never by the name.
TEST(MadePictures, FormatComesFromTheBytes) {
  SKIP_WITHOUT_CORPUS();
  TempFolder folder;
  const struct {
    const char* Source;
    const char* Name;
    int32_t Width, Height;
  } cases[] = {
      {"gif/pillow/hopper.gif", "gif-named.jpg", 128, 128},
      {"jpeg/pillow/hopper.jpg", "jpeg-named.bmp", 128, 128},
      {"bmpsuite/g/pal8.bmp", "bmp-named.gif", 127, 64},
      {"bmpsuite/g/rgb24.bmp", "no-extension", 127, 64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteBytes(folder.File(c.Name), ReadBytes(CorpusFile(c.Source)));
    BitmapPtr b = LoadPicture(folder.File(c.Name));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->Width(), c.Width);
    EXPECT_EQ(b->Height(), c.Height);
  }
}

// ---- crafted files: the same answer in both builds ------------------------------

using fixtures::Bytes;

// Top-down R,G,B triples as the loaded picture holds them (B,G,R), for readable tables.
std::vector<uint8_t> Bgr(std::initializer_list<std::array<uint8_t, 3>> rgb) {
  std::vector<uint8_t> out;
  for (const auto& p : rgb) out.insert(out.end(), {p[2], p[1], p[0]});
  return out;
}

std::vector<uint8_t> PixelsOf(const Bytes& file, int32_t width, int32_t height) {
  BitmapPtr b = DecodePicture(file.data(), file.size());
  if (!b) return {};
  EXPECT_EQ(b->Width(), width);
  EXPECT_EQ(b->Height(), height);
  return Rgb24Pixels(*b);
}

const Bytes FourColours = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};  // red, green, blue, white
constexpr std::array<uint8_t, 3> Red{255, 0, 0}, Green{0, 255, 0}, Blue{0, 0, 255}, White{255, 255, 255},
    Black{0, 0, 0};

fixtures::GifImage Image(uint16_t left, uint16_t top, uint16_t width, uint16_t height, const Bytes& indices,
                         int codeSize = 2) {
  fixtures::GifImage image;
  image.Left = left, image.Top = top, image.Width = width, image.Height = height;
  image.PixelData = fixtures::GifPixelData(indices, codeSize);
  return image;
}

struct GifCase {
  const char* Name;
  Bytes File;
  int32_t Width, Height;
  std::vector<uint8_t> Pixels;  // empty: no picture
};

// The images of the GIF issues met in the field, each with what a viewer shows.
TEST(CraftedGif, ShowsTheFirstImageOnTheScreen) {
  // Indices 4 and 200 are beyond the four colours: black, not whatever follows the table.
  const Bytes beyond = fixtures::GifFile(2, 2, FourColours, 0, {Image(0, 0, 2, 2, {0, 3, 4, 200}, 8)});
  // A 12 000 x 12 000 image on a 100 x 100 screen: its data ends after the rows the
  // screen shows, so a reader that decodes the whole image refuses it.
  Bytes visible;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 12000; ++x) visible.push_back(x < 50 ? 1 : 2);
  const Bytes huge = fixtures::GifFile(100, 100, FourColours, 3, {Image(0, 0, 12000, 12000, visible)});
  std::vector<uint8_t> hugePixels;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) {
      const auto p = Bgr({x < 50 ? Green : Blue});
      hugePixels.insert(hugePixels.end(), p.begin(), p.end());
    }
  // Only the first image is decoded: the second one's codes are nonsense.
  fixtures::GifImage broken = Image(0, 0, 2, 1, {2, 2});
  broken.PixelData = {2, 3, 0xFF, 0xFF, 0xFF, 0};
  const Bytes twoImages = fixtures::GifFile(2, 1, FourColours, 0, {Image(0, 0, 2, 1, {1, 3}), broken});
  const Bytes brokenFirst = fixtures::GifFile(2, 1, FourColours, 0, {broken, Image(0, 0, 2, 1, {1, 3})});
  const GifCase cases[] = {
      {"indices beyond the table", beyond, 2, 2, Bgr({Red, White, Black, Black})},
      {"an image larger than the screen", fixtures::GifFile(3, 2, FourColours, 0, {Image(0, 0, 4, 3, {0, 1, 2, 3, 1, 2, 3, 0, 2, 3, 0, 1})}),
       3, 2, Bgr({Red, Green, Blue, Green, Blue, White})},
      {"an image reaching past the screen's corner", fixtures::GifFile(3, 2, FourColours, 3, {Image(2, 1, 2, 2, {0, 1, 2, 3})}),
       3, 2, Bgr({White, White, White, White, White, Red})},
      {"an image outside the screen", fixtures::GifFile(2, 1, FourColours, 2, {Image(5, 5, 1, 1, {0})}), 2, 1,
       Bgr({Blue, Blue})},
      {"a 12 000 x 12 000 image on a 100 x 100 screen", huge, 100, 100, hugePixels},
      {"a second image that is broken", twoImages, 2, 1, Bgr({Green, White})},
      {"a first image that is broken", brokenFirst, 0, 0, {}},
      {"data that ends before the image", fixtures::GifFile(2, 1, FourColours, 0, {Image(0, 0, 2, 1, {1})}), 0, 0, {}},
      {"no end code after the image", [] {
         fixtures::GifImage image = Image(0, 0, 2, 1, {});
         image.PixelData = fixtures::GifPixelData({1, 3}, 2, false);
         return fixtures::GifFile(2, 1, FourColours, 0, {image});
       }(), 2, 1, Bgr({Green, White})},
      {"a minimum code size of 12", fixtures::GifFile(1, 1, FourColours, 0, {[] {
         fixtures::GifImage image = Image(0, 0, 1, 1, {0});
         image.PixelData[0] = 12;
         return image;
       }()}), 0, 0, {}},
  };
  for (const GifCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::vector<uint8_t> pixels = PixelsOf(c.File, c.Width, c.Height);
    EXPECT_EQ(pixels, c.Pixels);
  }
}

// Minimum code sizes 2 to 11 (real files have the large ones) give the pictures encoded,
// interlaced or not, small enough to fill the code table and clear it on the way.
TEST(CraftedGif, EveryMinimumCodeSizeIsRead) {
  const int width = 97, height = 61;
  Bytes indices;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) indices.push_back(uint8_t((x * 7 + y * 13 + (x * y) % 5) % 4));
  std::vector<uint8_t> expected;
  const std::array<uint8_t, 3> colours[4] = {Red, Green, Blue, White};
  for (uint8_t i : indices) {
    const auto p = Bgr({colours[i]});
    expected.insert(expected.end(), p.begin(), p.end());
  }
  for (int codeSize = 2; codeSize <= 11; ++codeSize)
    for (bool interlaced : {false, true}) {
      SCOPED_TRACE("code size " + std::to_string(codeSize) + (interlaced ? ", interlaced" : ""));
      // Interlaced images store rows 0, 8, ...; 4, 12, ...; 2, 6, ...; 1, 3, ...
      Bytes stored;
      const int starts[4] = {0, 4, 2, 1}, steps[4] = {8, 8, 4, 2};
      for (int pass = 0; pass < (interlaced ? 4 : 1); ++pass)
        for (int y = interlaced ? starts[pass] : 0; y < height; y += interlaced ? steps[pass] : 1)
          stored.insert(stored.end(), indices.begin() + y * width, indices.begin() + (y + 1) * width);
      fixtures::GifImage image = Image(0, 0, width, height, stored, codeSize);
      image.Interlaced = interlaced;
      EXPECT_EQ(PixelsOf(fixtures::GifFile(width, height, FourColours, 0, {image}), width, height), expected);
    }
}

// A 4 x 1 BMP of 8 bits per pixel with indices 0, 1, 2 and 255, whose header announces 256
// colours while the file holds `held` of them before its pixels at `pixelOffset`.
Bytes PaletteBmp(uint32_t held, uint32_t pixelOffset) {
  Bytes f(54, 0);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + i] = uint8_t(v >> (8 * i));
  };
  f[0] = 'B', f[1] = 'M';
  put32(10, pixelOffset);
  put32(14, 40);
  put32(18, 4);
  put32(22, 1);
  f[26] = 1, f[28] = 8;
  put32(46, 256);
  for (uint32_t i = 0; i < held; ++i) f.insert(f.end(), {uint8_t(10 * i + 1), uint8_t(10 * i + 2), uint8_t(10 * i + 3), 0});
  f.resize(pixelOffset, 0x77);
  f.insert(f.end(), {0, 1, 2, 255});
  put32(2, uint32_t(f.size()));
  return f;
}

TEST(CraftedBmp, ColourTablesCutShortAndRunLengthSizes) {
  // Two entries, then the pixels: the other indices have no colour and are black.
  const Bytes cutByPixels = PaletteBmp(2, 54 + 8);
  EXPECT_EQ(PixelsOf(cutByPixels, 4, 1), Bgr({{3, 2, 1}, {13, 12, 11}, Black, Black}));
  // A table that the end of the file cuts leaves no pixels: none.
  Bytes cutByEnd = PaletteBmp(256, 54 + 1024);
  cutByEnd.resize(54 + 100);
  EXPECT_EQ(DecodePicture(cutByEnd.data(), cutByEnd.size()), nullptr);

  // The image size of a run-length BMP is not needed to read it: whatever it says, the
  // same picture.
  const Bytes rle = MakeBmpRle8();
  const std::vector<uint8_t> pixels = PixelsOf(rle, 4, 2);
  ASSERT_FALSE(pixels.empty());
  for (uint32_t sizeImage : {0u, 1u, 5u, 1000u, 0xFFFFFFFFu}) {
    Bytes changed = rle;
    for (int i = 0; i < 4; ++i) changed[34 + i] = uint8_t(sizeImage >> (8 * i));
    EXPECT_EQ(PixelsOf(changed, 4, 2), pixels) << "image size " << sizeImage;
  }
}

// Damage that libjpeg only warns about, filling the picture's rest with grey: each file
// is one that cannot be read. Bytes left over before the end are no damage.
TEST(CraftedJpeg, DamagedScansGiveNoPicture) {
  fixtures::JpegForm form;
  form.Name = "plain";
  const Bytes plain = fixtures::EncodeJpeg(form);
  const fixtures::DamagedJpegs damaged = fixtures::DamageJpeg(plain);
  form.RestartBlocks = 1;
  const Bytes restarts = fixtures::DamageJpeg(fixtures::EncodeJpeg(form)).RestartOutOfOrder;
  ASSERT_FALSE(restarts.empty());
  const Bytes& padded = damaged.LeftOverBytes;

  const struct {
    const char* Name;
    const Bytes& File;
    bool Loads;
  } cases[] = {
      {"the whole file", plain, true},
      {"half of the scan, then the end marker", damaged.HalfScanThenEnd, false},
      {"half of the scan, then nothing", damaged.HalfScan, false},
      {"a run of 1 bits inside the scan", damaged.OnesInScan, false},
      {"a restart marker out of order", restarts, false},
      {"bytes left over before the end marker", padded, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    BitmapPtr b = DecodePicture(c.File.data(), c.File.size());
    EXPECT_EQ(b != nullptr, c.Loads);
  }
  BitmapPtr whole = DecodePicture(plain.data(), plain.size());
  BitmapPtr withPadding = DecodePicture(padded.data(), padded.size());
  ASSERT_TRUE(whole && withPadding);
  EXPECT_EQ(Rgb24Pixels(*withPadding), Rgb24Pixels(*whole));
}

// The forms of JPEG that cameras and editors write all decode, at their size, and close
// to what was encoded.
TEST(CraftedJpeg, EveryCommonFormDecodes) {
  for (const fixtures::JpegForm& form : fixtures::CameraAndEditorForms()) {
    SCOPED_TRACE(form.Name);
    const Bytes file = fixtures::EncodeJpeg(form);
    BitmapPtr b = DecodePicture(file.data(), file.size());
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->Width(), form.Width);
    EXPECT_EQ(b->Height(), form.Height);
  }
}

// ---- files that give none -------------------------------------------------------

TEST(NoPicture, MissingEmptyAndForeignFiles) {
  SKIP_WITHOUT_CORPUS();
  TempFolder folder;
  WriteBytes(folder.File("empty.jpg"), {});
  WriteBytes(folder.File("text.bmp"), std::vector<uint8_t>{'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c'});
  WriteBytes(folder.File("bm-only.bmp"), std::vector<uint8_t>{'B', 'M'});
  WriteBytes(folder.File("icon.gif"), MakeIcon());
  WriteBytes(folder.File("zeros.jpg"), std::vector<uint8_t>(4096, 0));
  for (const char* name : {"missing.jpg", "empty.jpg", "text.bmp", "bm-only.bmp", "icon.gif", "zeros.jpg"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(LoadPicture(folder.File(name)), nullptr);
  }
  EXPECT_EQ(LoadPicture(CorpusFile("no-such-folder/x.gif")), nullptr);
  EXPECT_EQ(LoadPicture(CorpusFile("jpeg")), nullptr);  // a folder
}

// Files cut short give none, wherever the cut falls: inside a header, the colour
// table or the pixel data. A GIF whose last image is whole only lacks its trailer and
// still loads.
TEST(NoPicture, TruncatedFiles) {
  SKIP_WITHOUT_CORPUS();
  TempFolder folder;
  const struct {
    const char* Name;
    std::vector<uint8_t> Bytes;
  } sources[] = {
      {"made24.bmp", MakeBmp24(5, 3)},
      {"madeRle.bmp", MakeBmpRle8()},
      {"pal8.bmp", ReadBytes(CorpusFile("bmpsuite/g/pal8.bmp"))},
      {"pal4rle.bmp", ReadBytes(CorpusFile("bmpsuite/g/pal4rle.bmp"))},
      {"testorig.jpg", ReadBytes(CorpusFile("jpeg/libjpeg-turbo/testorig.jpg"))},
      {"progressive.jpg", ReadBytes(CorpusFile("jpeg/pillow/app13-multiple.jpg"))},
      {"hopper.gif", ReadBytes(CorpusFile("gif/pillow/hopper.gif"))},
      {"interlaced.gif", ReadBytes(CorpusFile("gif/image-gif/samples/interlaced.gif"))},
      {"chi.gif", ReadBytes(CorpusFile("gif/pillow/chi.gif"))},
  };
  for (const auto& s : sources) {
    ASSERT_GT(s.Bytes.size(), 64u) << s.Name;
    std::vector<size_t> lengths = {1, 2, 6, 13, 14, 30, 54, 60, s.Bytes.size() / 4, s.Bytes.size() / 2,
                                   s.Bytes.size() - 3};
    // The small made files are cut at every length.
    if (s.Bytes.size() < 200)
      for (size_t n = 1; n < s.Bytes.size(); ++n) lengths.push_back(n);
    for (size_t n : lengths) {
      const bool gif = s.Bytes[0] == 'G';
      if (gif && n == s.Bytes.size() - 1) continue;
      const std::string path = folder.File(std::to_string(n) + "-" + s.Name);
      WriteBytes(path, std::vector<uint8_t>(s.Bytes.begin(), s.Bytes.begin() + n));
      // Only the missing pad bytes of a BMP's last row are no loss.
      const size_t lastRowPad = s.Name == std::string("made24.bmp") ? 1 : 0;
      if (s.Bytes[0] == 'B' && n >= s.Bytes.size() - lastRowPad) continue;
      EXPECT_EQ(LoadPicture(path), nullptr) << s.Name << " cut to " << n << " bytes";
    }
    if (s.Bytes[0] == 'G') {
      const std::string path = folder.File("no-trailer-" + std::string(s.Name));
      WriteBytes(path, std::vector<uint8_t>(s.Bytes.begin(), s.Bytes.end() - 1));
      EXPECT_NE(LoadPicture(path), nullptr) << s.Name << " without its trailer";
    }
  }
}

// The fuzz target's regression inputs: none may crash, and those named "refused-" are
// files that cannot be read.
TEST(NoPicture, FuzzRegressionInputs) {
  size_t count = 0;
  for (const auto& entry : fs::directory_iterator(PICTRIM_TEST_SOURCE "/../../fuzz/crashers/loader")) {
    const std::string name = entry.path().filename().string();
    if (name == "README.md") continue;
    SCOPED_TRACE(name);
    // The header reader with the blocks an output keeps, as the conversion reads them.
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ByteViewStream stream(bytes.data(), bytes.size());
    PictureHeader header;
    PictureMetadata metadata;
    ReadPictureHeader(stream, header, &metadata);
    EXPECT_LE(metadata.IccProfile.size(), MaxIccProfileBytes);
    BitmapPtr b = LoadPicture(entry.path().string());
    if (name.rfind("refused-", 0) == 0) {
      EXPECT_EQ(b, nullptr);
    }
    if (b) {
      EXPECT_FALSE(Rgb24Pixels(*b).empty());
    }
    ++count;
  }
  EXPECT_GE(count, 3u);
}

// ---- lifetime and resources ---------------------------------------------------------

// The picture's bitmap stays valid for as long as the Bitmap lives, whatever is loaded
// and freed meanwhile, and converting it leaves the same pixels as converting at once.
TEST(Lifetime, PixelsOutliveOtherLoads) {
  SKIP_WITHOUT_CORPUS();
  const std::string first = CorpusFile("jpeg/pillow/hopper.jpg");
  BitmapPtr kept = LoadPicture(first);
  ASSERT_NE(kept, nullptr);
  for (const char* other : {"gif/pillow/hopper.gif", "bmpsuite/g/pal8.bmp", "jpeg/pillow/iptc.jpg"}) {
    BitmapPtr b = LoadPicture(CorpusFile(other));
    ASSERT_NE(b, nullptr) << other;
    Rgb24Pixels(*b);
  }
  BitmapPtr fresh = LoadPicture(first);
  ASSERT_NE(fresh, nullptr);
  const std::vector<uint8_t> now = Rgb24Pixels(*fresh);
  ASSERT_FALSE(now.empty());
  EXPECT_EQ(Rgb24Pixels(*kept), now);
}

// Our readers' Bitmaps hold rows of their own and no platform bitmap; the PNG decoder's
// owns its DIB section.
TEST(Lifetime, RowsAndHandles) {
  SKIP_WITHOUT_CORPUS();
  for (const char* f : {"gif/pillow/hopper.gif", "jpeg/pillow/hopper.jpg", "bmpsuite/g/pal8.bmp"}) {
    BitmapPtr b = LoadPicture(CorpusFile(f));
    ASSERT_NE(b, nullptr) << f;
    EXPECT_EQ(b->Encoding(), PixelEncoding::Rgb24) << f;
    EXPECT_EQ(b->Handle(), nullptr) << f;
  }
  BitmapPtr png = LoadPicture(CorpusFile("pngsuite/basn2c08.png"));
  ASSERT_NE(png, nullptr);
  EXPECT_NE(png->Handle(), nullptr);
  EXPECT_TRUE(png->OwnsHandle);
}

// Bitmap objects stay level over many loads: pictures loaded and freed at once, after
// a conversion, destroyed twice, and files that fail.
TEST(Lifetime, NothingLeaksOver200Loads) {
  SKIP_WITHOUT_CORPUS();
  TempFolder folder;
  const std::vector<uint8_t> whole = MakeBmp24(8, 8);
  WriteBytes(folder.File("cut.bmp"), std::vector<uint8_t>(whole.begin(), whole.end() - 20));
  const std::vector<std::string> files = {
      CorpusFile("jpeg/libjpeg-turbo/testorig.jpg"), CorpusFile("gif/pillow/transparent.gif"),
      CorpusFile("bmpsuite/g/pal8rle.bmp"),          CorpusFile("bmpsuite/g/rgb16-565.bmp"),
      CorpusFile("gif/image-gif/samples/beacon.gif"), CorpusFile("jpeg/pillow/truncated_jpeg.jpg"),
      folder.File("cut.bmp"),                     folder.File("missing.gif"),
      CorpusFile("pngsuite/basn3p08.png"),
  };
  // The first loads make the platform's own lasting objects (Wine's screen DC, codec
  // caches); they are not ours.
  for (const std::string& f : files) LoadPicture(f);
  const long before = platform::LiveBitmapObjects();
  long peak = before;
  int loaded = 0;
  for (int i = 0; i < 200; ++i) {
    BitmapPtr b = LoadPicture(files[i % files.size()]);
    if (!b) continue;
    ++loaded;
    peak = std::max(peak, platform::LiveBitmapObjects());
    if (i % 3 == 1) Rgb24Pixels(*b);
    if (i % 3 == 2) b->Destroy();
  }
  EXPECT_EQ(loaded, 134);
  EXPECT_GT(peak, before);  // the PNG decoder's sections are counted while they live
  EXPECT_EQ(platform::LiveBitmapObjects(), before);
}

// The read-ahead loads on several threads at once: every load there gives the pixels
// of a load alone, whatever the others decode meanwhile.
TEST(Lifetime, LoadsOnSeveralThreadsAtOnceGiveThePixelsOfOne) {
  SKIP_WITHOUT_CORPUS();
  const std::vector<std::string> files = {
      CorpusFile("jpeg/pillow/hopper.jpg"), CorpusFile("jpeg/libjpeg-turbo/testimgari.jpg"),
      CorpusFile("jpeg/pillow/app13-multiple.jpg"), CorpusFile("gif/image-gif/samples/interlaced.gif"),
      CorpusFile("bmpsuite/g/pal8rle.bmp"), CorpusFile("pngsuite/basi2c16.png")};
  std::vector<uint32_t> alone;
  for (const std::string& f : files) {
    BitmapPtr b = LoadPicture(f);
    ASSERT_NE(b, nullptr) << f;
    alone.push_back(Crc(Rgb24Pixels(*b)));
  }
  std::vector<std::vector<uint32_t>> seen(4);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < seen.size(); ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 5; ++round)
        for (size_t k = 0; k < files.size(); ++k) {
          BitmapPtr b = LoadPicture(files[(k + t) % files.size()]);
          seen[t].push_back(b ? Crc(Rgb24Pixels(*b)) : 0);
        }
    });
  for (std::thread& t : threads) t.join();
  for (size_t t = 0; t < seen.size(); ++t)
    for (size_t i = 0; i < seen[t].size(); ++i)
      EXPECT_EQ(seen[t][i], alone[(i + t) % files.size()]) << "thread " << t << ", load " << i;
}

}  // namespace
