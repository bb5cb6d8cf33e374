// Transparency through a conversion: what the decoders keep of it, the premultiplied
// resampler (every path against the scalar reference; a 1-pixel line on a transparent
// field keeps its colour), turning, the size rule, and whole runs into each format.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "codecs/JpegEncoder.h"
#include "codecs/PictureLoader.h"
#include "convert/ConversionSize.h"
#include "image/Orientation.h"
#include "image/Resampler.h"
#include "tests/alpha/AlphaFixtures.h"
#include "tests/loader/PictureFixtures.h"
#include "tests/pipeline/RunFixture.h"
#include "tests/png/PngTestSupport.h"

namespace {

using alphatest::Bytes;
using alphatest::Rgba;

// The fixtures of the other decoders' suites that have transparency, from the host build.
const std::string WebpFixtures = PICTRIM_WEBP_FIXTURES;
const std::string HeifFixtures = PICTRIM_HEIF_FIXTURES;

Bytes FileBytes(const std::string& path) { return pipelinetest::ReadBytes(path); }

// The transparent pictures of the run table: ours, and the other formats' where their
// fixtures are at hand.
std::vector<alphatest::Fixture> RunFixtures() {
  std::vector<alphatest::Fixture> all = alphatest::Fixtures();
  if (!WebpFixtures.empty())
    for (const char* name : {"lossless-alpha.webp", "lossy-alpha.webp"}) {
      const Bytes file = FileBytes(WebpFixtures + "/" + name);
      if (!file.empty()) all.push_back({name, file});
    }
  if (!HeifFixtures.empty()) {
    const Bytes file = FileBytes(HeifFixtures + "/heic-alpha.heic");
    if (!file.empty()) all.push_back({"heic-alpha.heic", file});
  }
  return all;
}

// A PAM file of RGB_ALPHA tuples (dwebp's), as R, G, B, A.
Rgba ReadPam(const std::string& path) {
  const Bytes f = FileBytes(path);
  const std::string text(f.begin(), f.end());
  const size_t end = text.find("ENDHDR\n");
  if (end == std::string::npos) return {};
  auto field = [&](const char* name) {
    const size_t at = text.find(name);
    return at < end ? std::atoi(text.c_str() + at + std::strlen(name)) : 0;
  };
  Rgba p{field("WIDTH "), field("HEIGHT "), Bytes(f.begin() + static_cast<ptrdiff_t>(end + 7), f.end())};
  if (field("DEPTH ") != 4 || p.Pixels.size() != size_t(4) * p.Width * p.Height) return {};
  return p;
}

Bytes AlphaOf(const Bitmap& b) { return b.Alpha; }

Bytes ColoursOf(const Bytes& file, bool keepAlpha) {
  BitmapPtr b = DecodePicture(file.data(), file.size(), nullptr, true, keepAlpha);
  if (!b) return {};
  b->SetEncoding(PixelEncoding::Rgb24);
  Bytes rgb;
  for (int32_t y = 0; y < b->Height(); ++y) rgb.insert(rgb.end(), b->Row(y), b->Row(y) + 3 * b->Width());
  return rgb;
}

// ---- decoders ----------------------------------------------------------------------

pngtest::Bytes Chunked(const pngtest::Bytes& ihdr, const std::vector<std::pair<std::string, pngtest::Bytes>>& before,
                       const pngtest::Bytes& raw, bool damageLast = false) {
  pngtest::PngFile f;
  f.Signature().Chunk("IHDR", ihdr);
  for (size_t i = 0; i < before.size(); ++i)
    f.Chunk(before[i].first, before[i].second, damageLast && i + 1 == before.size());
  return f.Chunk("IDAT", pngtest::Zlib(raw)).Chunk("IEND", {}).Build();
}

struct DecodeCase {
  const char* Name;
  Bytes File;
  Bytes Alpha;  // expected, top-down; empty: no opacity
};

std::vector<DecodeCase> DecodeCases() {
  using pngtest::Header;
  std::vector<DecodeCase> cases;
  // 3 x 1 pictures, one filter byte (0) before the samples.
  cases.push_back({"truecolour with alpha, 8 bits",
                   Chunked(Header(3, 1, 8, 6), {}, {0, 10, 20, 30, 0, 200, 100, 50, 128, 1, 2, 3, 255}), {0, 128, 255}});
  cases.push_back({"truecolour with alpha, 16 bits",
                   Chunked(Header(2, 1, 16, 6), {}, {0, 1, 2, 3, 4, 5, 6, 0x7F, 0xFF, 9, 9, 9, 9, 9, 9, 0x12, 0x34}),
                   {0x7F, 0x12}});
  cases.push_back({"grey with alpha, 8 bits", Chunked(Header(3, 1, 8, 4), {}, {0, 50, 0, 60, 77, 70, 255}), {0, 77, 255}});
  cases.push_back({"grey with alpha, 16 bits", Chunked(Header(2, 1, 16, 4), {}, {0, 1, 2, 0xAB, 0xCD, 3, 4, 0, 9}),
                   {0xAB, 0}});
  cases.push_back({"grey 8 bits, tRNS key 7", Chunked(Header(3, 1, 8, 0), {{"tRNS", {0, 7}}}, {0, 7, 8, 7}), {0, 255, 0}});
  cases.push_back({"grey 2 bits, tRNS key 2", Chunked(Header(4, 1, 2, 0), {{"tRNS", {0, 2}}}, {0, 0b00011011}),
                   {255, 255, 0, 255}});
  cases.push_back({"grey 16 bits, tRNS compares both bytes",
                   Chunked(Header(2, 1, 16, 0), {{"tRNS", {0x12, 0x34}}}, {0, 0x12, 0x34, 0x12, 0x35}), {0, 255}});
  cases.push_back({"truecolour 8 bits, tRNS key 1 2 3",
                   Chunked(Header(2, 1, 8, 2), {{"tRNS", {0, 1, 0, 2, 0, 3}}}, {0, 1, 2, 3, 1, 2, 4}), {0, 255}});
  cases.push_back({"palette, tRNS shorter than the palette",
                   Chunked(Header(3, 1, 8, 3), {{"PLTE", {1, 2, 3, 4, 5, 6, 7, 8, 9}}, {"tRNS", {0, 90}}}, {0, 0, 1, 2}),
                   {0, 90, 255}});
  cases.push_back({"opacity 255 everywhere is no opacity",
                   Chunked(Header(2, 1, 8, 6), {}, {0, 1, 2, 3, 255, 4, 5, 6, 255}), {}});
  cases.push_back({"a damaged tRNS is passed over",
                   Chunked(Header(3, 1, 8, 0), {{"tRNS", {0, 7}}}, {0, 7, 8, 7}, true), {}});
  cases.push_back({"tRNS of the wrong length is passed over",
                   Chunked(Header(3, 1, 8, 0), {{"tRNS", {0, 7, 1}}}, {0, 7, 8, 7}), {}});
  cases.push_back({"GIF: transparent index and the screen around the image",
                   fixtures::GifFile(3, 2, {0, 0, 0, 255, 255, 255}, 0,
                                     {{1, 0, 2, 1, false, {}, fixtures::GifPixelData({1, 0}, 2)}}),
                   {}});
  // The GIF above has no graphic control block; the same with one (index 0 transparent):
  Bytes gif = cases.back().File;
  const Bytes control = {0x21, 0xF9, 4, 0x01, 0, 0, 0, 0};
  gif.insert(gif.begin() + 13 + 6, control.begin(), control.end());
  cases.push_back({"GIF: transparent index 0", gif, {0, 255, 0, 0, 0, 0}});
  return cases;
}

TEST(AlphaDecoding, KeptWhereAskedWithTheColoursOfToday) {
  for (const DecodeCase& c : DecodeCases()) {
    SCOPED_TRACE(c.Name);
    BitmapPtr kept = alphatest::DecodeWithAlpha(c.File);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(AlphaOf(*kept), c.Alpha);
    BitmapPtr dropped = DecodePicture(c.File.data(), c.File.size());
    ASSERT_NE(dropped, nullptr);
    EXPECT_FALSE(dropped->HasAlpha());
    EXPECT_EQ(ColoursOf(c.File, true), ColoursOf(c.File, false));
  }
}

// WebP stills with alpha: the colours and opacity dwebp gives, lossy and lossless.
TEST(AlphaDecoding, WebpAsDwebpReadsIt) {
  if (WebpFixtures.empty()) GTEST_SKIP() << "the WebP fixtures come from the host build";
  for (const char* name : {"lossy-alpha", "lossless-alpha"}) {
    SCOPED_TRACE(name);
    const Rgba reference = ReadPam(WebpFixtures + "/" + name + ".pam");
    ASSERT_FALSE(reference.Pixels.empty());
    BitmapPtr decoded = alphatest::DecodeWithAlpha(FileBytes(WebpFixtures + "/" + name + ".webp"));
    ASSERT_NE(decoded, nullptr);
    ASSERT_TRUE(decoded->HasAlpha());
    EXPECT_EQ(alphatest::RgbaOf(*decoded).Pixels, reference.Pixels);
  }
}

// TIFF extra samples: unassociated alpha with the colours as stored, associated alpha
// with the colours divided back (within the rounding of the multiplied ones).
TEST(AlphaDecoding, TiffAlphaAssociatedOrNot) {
  const Rgba disc = alphatest::SoftDisc();
  for (bool associated : {false, true}) {
    SCOPED_TRACE(associated ? "associated" : "unassociated");
    const Bytes file = alphatest::RgbaTiff(disc, associated);
    BitmapPtr decoded = alphatest::DecodeWithAlpha(file);
    ASSERT_NE(decoded, nullptr);
    ASSERT_TRUE(decoded->HasAlpha());
    const Rgba got = alphatest::RgbaOf(*decoded);
    ASSERT_EQ(got.Pixels.size(), disc.Pixels.size());
    for (size_t i = 0; i < got.Pixels.size(); i += 4) {
      const int a = disc.Pixels[i + 3];
      EXPECT_EQ(got.Pixels[i + 3], a);
      for (int c = 0; c < 3; ++c) {
        if (!associated) {
          EXPECT_EQ(got.Pixels[i + c], disc.Pixels[i + c]);
        } else if (a > 0) {
          // The stored value c a / 255 is rounded: dividing back is off by up to 127.5 / a.
          EXPECT_NEAR(got.Pixels[i + c], disc.Pixels[i + c], 0.5 + 127.5 / a) << i / 4;
        }
      }
    }
    // Without the alpha kept: the colours as stored, no opacity.
    BitmapPtr plain = DecodePicture(file.data(), file.size());
    ASSERT_NE(plain, nullptr);
    EXPECT_FALSE(plain->HasAlpha());
  }
}

// HEIF: the auxiliary alpha image as the opacity, the colours those of the plain decode
// wherever the opacity is full or none.
TEST(AlphaDecoding, HeifAlphaPlane) {
  if (HeifFixtures.empty()) GTEST_SKIP() << "the HEIF fixtures come from the host build";
  const Bytes file = FileBytes(HeifFixtures + "/heic-alpha.heic");
  ASSERT_FALSE(file.empty());
  BitmapPtr kept = alphatest::DecodeWithAlpha(file);
  BitmapPtr plain = DecodePicture(file.data(), file.size());
  ASSERT_NE(kept, nullptr);
  ASSERT_NE(plain, nullptr);
  ASSERT_TRUE(kept->HasAlpha());
  EXPECT_FALSE(plain->HasAlpha());
  const Rgba k = alphatest::RgbaOf(*kept), p = alphatest::RgbaOf(*plain);
  ASSERT_EQ(k.Pixels.size(), p.Pixels.size());
  int transparent = 0;
  for (size_t i = 0; i < k.Pixels.size(); i += 4) {
    transparent += k.Pixels[i + 3] < 255;
    if (k.Pixels[i + 3] == 255 || k.Pixels[i + 3] == 0) {
      EXPECT_TRUE(std::equal(&k.Pixels[i], &k.Pixels[i] + 3, &p.Pixels[i])) << "pixel " << i / 4;
    }
  }
  EXPECT_GT(transparent, 0);
}

// Interlaced pictures place each pass's opacity where its colours go.
TEST(AlphaDecoding, InterlacedEqualsStraight) {
  for (uint8_t type : {uint8_t(4), uint8_t(6)})
    for (uint8_t depth : {uint8_t(8), uint8_t(16)}) {
      SCOPED_TRACE(std::to_string(type) + "/" + std::to_string(depth));
      const pngtest::SampleImage image = pngtest::RandomImage(13, 11, depth, type, 7u * type + depth);
      BitmapPtr straight = alphatest::DecodeWithAlpha(pngtest::EncodePng(image, false, {0, 1, 2, 3, 4}));
      BitmapPtr interlaced = alphatest::DecodeWithAlpha(pngtest::EncodePng(image, true, {4, 3, 2, 1, 0}));
      ASSERT_NE(straight, nullptr);
      ASSERT_NE(interlaced, nullptr);
      ASSERT_TRUE(straight->HasAlpha());
      EXPECT_EQ(straight->Alpha, interlaced->Alpha);
      const int channels = pngtest::ChannelsOf(type);
      for (int32_t i = 0; i < 13 * 11; ++i)
        EXPECT_EQ(straight->Alpha[i], uint8_t(image.Samples[(i + 1) * channels - 1] >> (depth - 8))) << i;
    }
}

// ---- the resampler -----------------------------------------------------------------

BitmapPtr RandomRgba(int32_t width, int32_t height, uint32_t seed) {
  std::mt19937 random(seed);
  BitmapPtr b = Bitmap::Create(width, height);
  b->SetEncoding(PixelEncoding::Rgb24);
  b->MakeAlpha(0);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      for (int c = 0; c < 3; ++c) b->Row(y)[3 * x + c] = static_cast<uint8_t>(random());
      // Runs of opaque and transparent pixels as well as partial ones.
      const uint32_t r = random() % 4;
      b->AlphaRow(y)[x] = r == 0 ? 0 : r == 1 ? 255 : static_cast<uint8_t>(random());
    }
  return b;
}

BitmapPtr Copy(const Bitmap& b) {
  BitmapPtr c = Bitmap::Create(b.Width(), b.Height());
  c->SetEncoding(PixelEncoding::Rgb24);
  for (int32_t y = 0; y < b.Height(); ++y) std::copy(b.Row(y), b.Row(y) + 3 * b.Width(), c->Row(y));
  c->Alpha = b.Alpha;
  return c;
}

Rgba Resized(const Bitmap& source, int32_t width, int32_t height, ResamplePath path, int threads,
             const ResampleBackground* onto) {
  BitmapPtr s = Copy(source);
  BitmapPtr d = Bitmap::Create(width, height);
  ResampleOptions options;
  options.Path = path;
  options.Threads = threads;
  if (onto) options.FlattenOnto = true, options.Background = *onto;
  EXPECT_TRUE(Resample(*s, *d, Lanczos3Kernel, 3.0f, SafePoint{}, options));
  EXPECT_EQ(d->HasAlpha(), onto == nullptr);
  return alphatest::RgbaOf(*d);
}

TEST(AlphaResampler, EveryPathGivesTheReferenceBytes) {
  struct Size {
    int32_t SourceWidth, SourceHeight, Width, Height;
  };
  const Size sizes[] = {{37, 23, 13, 9}, {37, 23, 50, 31}, {20, 17, 1, 5}, {9, 12, 4, 1}, {2, 1, 7, 3},
                        {1, 6, 3, 2},    {400, 300, 160, 120}, {300, 200, 450, 300}};
  const ResampleBackground grey{30, 140, 220};
  for (const Size& s : sizes)
    for (const ResampleBackground* onto : {static_cast<const ResampleBackground*>(nullptr), &grey}) {
      SCOPED_TRACE(std::to_string(s.SourceWidth) + "x" + std::to_string(s.SourceHeight) + " to " +
                   std::to_string(s.Width) + "x" + std::to_string(s.Height) + (onto ? " flattened" : ""));
      const BitmapPtr source = RandomRgba(s.SourceWidth, s.SourceHeight, uint32_t(s.Width * 31 + s.Height));
      const Rgba reference = Resized(*source, s.Width, s.Height, ResamplePath::Reference, 1, onto);
      for (ResamplePath path : {ResamplePath::Fastest, ResamplePath::Sse2, ResamplePath::Avx2, ResamplePath::Streamed}) {
        if (!ResamplePathAvailable(path)) continue;
        for (int threads : {1, 3})
          EXPECT_EQ(Resized(*source, s.Width, s.Height, path, threads, onto).Pixels, reference.Pixels)
              << "path " << int(path) << ", threads " << threads;
      }
    }
}

// The test that an 8-bit premultiplied or a straight (not premultiplied) intermediate
// fails: every pixel the line reaches has the line's very colour, however little of it
// covers the pixel, and the green hidden under the field shows nowhere.
TEST(AlphaResampler, OnePixelLineKeepsItsColourAtItsEdges) {
  const Bytes file = alphatest::RgbaPng(alphatest::CrossedLines());
  for (double zoom : {0.5, 1.5, 0.3, 2.7}) {
    SCOPED_TRACE(zoom);
    const int32_t width = static_cast<int32_t>(21 * zoom), height = static_cast<int32_t>(9 * zoom);
    const Rgba out = alphatest::ReferenceResize(file, width, height);
    ASSERT_EQ(out.Pixels.size(), size_t(4) * width * height);
    int partial = 0;
    for (size_t i = 0; i < out.Pixels.size(); i += 4) {
      const uint8_t a = out.Pixels[i + 3];
      if (a == 0) continue;
      partial += a < 255;
      EXPECT_EQ((std::vector<int>{out.Pixels[i], out.Pixels[i + 1], out.Pixels[i + 2]}), (std::vector<int>{201, 99, 37}))
          << "pixel " << i / 4 << ", opacity " << int(a);
    }
    EXPECT_GT(partial, 0) << "the edges are partly transparent";
  }
}

// Flattened onto a background: the resized colour and opacity over it, within what the
// 8-bit straight result loses (half a level of colour, half a level of opacity, and the
// flattened byte's own half); fully transparent pixels are the background.
TEST(AlphaResampler, FlattenedIsTheResultOverTheBackground) {
  const Bytes file = alphatest::RgbaPng(alphatest::SoftDisc());
  const uint8_t background[3] = {250, 240, 10};
  for (double zoom : {0.5, 1.5}) {
    SCOPED_TRACE(zoom);
    const int32_t w = static_cast<int32_t>(40 * zoom), h = static_cast<int32_t>(30 * zoom);
    const Rgba kept = alphatest::ReferenceResize(file, w, h);
    const Rgba flat = alphatest::ReferenceResize(file, w, h, background);
    ASSERT_EQ(kept.Pixels.size(), flat.Pixels.size());
    for (size_t i = 0; i < kept.Pixels.size(); i += 4) {
      const int a = kept.Pixels[i + 3];
      EXPECT_EQ(flat.Pixels[i + 3], 255);
      for (int c = 0; c < 3; ++c) {
        const double over = (kept.Pixels[i + c] * a + background[c] * (255.0 - a)) / 255.0;
        EXPECT_NEAR(flat.Pixels[i + c], over, 1.5) << "pixel " << i / 4 << " channel " << c;
        if (a == 0) {
          EXPECT_NEAR(flat.Pixels[i + c], background[c], 1.0);
        }
      }
    }
  }
}

// ---- turning and the size rule -----------------------------------------------------

TEST(AlphaTurning, TheOpacityTurnsWithTheColours) {
  for (int orientation = 1; orientation <= 8; ++orientation) {
    SCOPED_TRACE(orientation);
    BitmapPtr p = Bitmap::Create(5, 3);
    p->SetEncoding(PixelEncoding::Rgb24);
    ASSERT_TRUE(p->MakeAlpha(0));
    for (int32_t y = 0; y < 3; ++y)
      for (int32_t x = 0; x < 5; ++x) {
        uint8_t* q = p->Row(y) + 3 * x;
        q[0] = static_cast<uint8_t>(x), q[1] = static_cast<uint8_t>(y), q[2] = 7;
        p->AlphaRow(y)[x] = static_cast<uint8_t>(16 * x + y);  // a function of the pixel
      }
    ASSERT_TRUE(TurnUpright(p, orientation));
    ASSERT_TRUE(p->HasAlpha());
    ASSERT_EQ(p->Alpha.size(), 15u);
    for (int32_t y = 0; y < p->Height(); ++y)
      for (int32_t x = 0; x < p->Width(); ++x) {
        const uint8_t* q = p->Row(y) + 3 * x;
        EXPECT_EQ(p->AlphaRow(y)[x], 16 * q[0] + q[1]) << x << "," << y;
      }
  }
}

TEST(AlphaSizeRule, TheFourthChannelAndTheWiderWorkRowsCount) {
  // 12000 x 10000 reduced to 6000 x 5000: opaque 360 + 180 + 90 MB, with opacity 480 MB
  // of source, 960 MB of work rows at four singles a pixel.
  EXPECT_TRUE(ConversionFits(12000, 10000, 6000, 5000, false, false));
  EXPECT_FALSE(ConversionFits(12000, 10000, 6000, 5000, false, true));
  EXPECT_TRUE(ConversionFits(4000, 3000, 1600, 1200, false, true));
}

// ---- whole runs --------------------------------------------------------------------

class AlphaRun : public pipelinetest::RunFixture {
 protected:
  // The JPEG file the writer makes of the picture at the run's settings, without metadata.
  Bytes JpegOf(const Rgba& picture) {
    BitmapPtr b = Bitmap::Create(picture.Width, picture.Height);
    b->SetEncoding(PixelEncoding::Rgb24);
    for (int32_t y = 0; y < picture.Height; ++y)
      for (int32_t x = 0; x < picture.Width; ++x) {
        const uint8_t* p = picture.Pixels.data() + 4 * (static_cast<size_t>(y) * picture.Width + x);
        uint8_t* q = b->Row(y) + 3 * x;
        q[0] = p[2], q[1] = p[1], q[2] = p[0];
      }
    const std::string path = In(Work, "reference.jpg");
    {
      platform::OutputFile file;
      EXPECT_TRUE(file.Create(path));
      EXPECT_TRUE(WriteJpeg(*b, JpegOptions{State.JpegQuality, State.JpegFullChroma}, PictureMetadata{}, file));
    }
    return pipelinetest::ReadBytes(path);
  }

  Bytes Convert(const alphatest::Fixture& f, OutputFormat format, double zoom, const char* background) {
    const std::string source = In(Src, f.Name);
    pipelinetest::WriteBytes(source, std::string(f.File.begin(), f.File.end()));
    State.Format = format;
    State.Zoom = zoom;
    State.SilenceMode = true;
    State.BackgroundGiven = background != nullptr;
    State.BackgroundRed = background ? static_cast<uint8_t>(background[0]) : 255;
    State.BackgroundGreen = background ? static_cast<uint8_t>(background[1]) : 255;
    State.BackgroundBlue = background ? static_cast<uint8_t>(background[2]) : 255;
    View = pipelinetest::RecorderView();
    Run({source});
    EXPECT_EQ(View.Outcomes, std::vector<FileOutcome>{FileOutcome::Written});
    const std::string stem = f.Name.substr(0, f.Name.find('.'));
    return pipelinetest::ReadBytes(In(Out, stem + OutputExtension(format)));
  }
};

TEST_F(AlphaRun, EachFormatKeepsOrFlattensTheTransparency) {
  const char white[3] = {char(255), char(255), char(255)};
  const char teal[3] = {0, char(128), char(128)};
  for (const alphatest::Fixture& f : RunFixtures())
    for (double zoom : {0.5, 1.5}) {
      SCOPED_TRACE(f.Name + " at " + std::to_string(zoom));
      BitmapPtr decoded = alphatest::DecodeWithAlpha(f.File);
      ASSERT_NE(decoded, nullptr);
      ASSERT_TRUE(decoded->HasAlpha());
      const int32_t w = static_cast<int32_t>(decoded->Width() * zoom), h = static_cast<int32_t>(decoded->Height() * zoom);
      // PNG: the reference's colours and opacity.
      const Bytes png = Convert(f, OutputFormat::Png, zoom, nullptr);
      BitmapPtr back = alphatest::DecodeWithAlpha(png);
      ASSERT_NE(back, nullptr);
      EXPECT_EQ(alphatest::RgbaOf(*back).Pixels, alphatest::ReferenceResize(f.File, w, h).Pixels);
      // WebP, lossless: the reference's opacity, and its colours wherever they show.
      State.WebpLossless = true;
      const Bytes webp = Convert(f, OutputFormat::Webp, zoom, nullptr);
      State.WebpLossless = false;
      BitmapPtr webpBack = alphatest::DecodeWithAlpha(webp);
      ASSERT_NE(webpBack, nullptr);
      const Rgba webpGot = alphatest::RgbaOf(*webpBack), webpWant = alphatest::ReferenceResize(f.File, w, h);
      ASSERT_EQ(webpGot.Pixels.size(), webpWant.Pixels.size());
      for (size_t i = 0; i < webpGot.Pixels.size(); i += 4) {
        EXPECT_EQ(webpGot.Pixels[i + 3], webpWant.Pixels[i + 3]) << "WebP pixel " << i / 4;
        if (webpWant.Pixels[i + 3] != 0) {
          EXPECT_TRUE(std::equal(&webpGot.Pixels[i], &webpGot.Pixels[i] + 3, &webpWant.Pixels[i])) << "WebP pixel " << i / 4;
        }
      }
      // BMP with a background: the reference flattened, byte for byte.
      const uint8_t tealRgb[3] = {0, 128, 128};
      const Bytes bmp = Convert(f, OutputFormat::Bmp, zoom, teal);
      BitmapPtr bmpBack = DecodePicture(bmp.data(), bmp.size());
      ASSERT_NE(bmpBack, nullptr);
      EXPECT_EQ(alphatest::RgbaOf(*bmpBack).Pixels, alphatest::ReferenceResize(f.File, w, h, tealRgb).Pixels);
      // JPEG: onto white by default, or the background given: the reference flattened,
      // written by the JPEG writer.
      for (const char* background : {static_cast<const char*>(nullptr), teal}) {
        const uint8_t rgb[3] = {uint8_t(background ? background[0] : white[0]),
                                uint8_t(background ? background[1] : white[1]),
                                uint8_t(background ? background[2] : white[2])};
        const Bytes jpeg = Convert(f, OutputFormat::Jpeg, zoom, background);
        EXPECT_EQ(jpeg, JpegOf(alphatest::ReferenceResize(f.File, w, h, rgb))) << (background ? "teal" : "white");
      }
    }
}

// An opaque picture and a BMP output without a background: today's bytes, whatever the
// other settings say of transparency.
TEST_F(AlphaRun, OpaqueSourcesAndPlainBmpOutputsGiveTodaysBytes) {
  const char teal[3] = {0, char(128), char(128)};
  const alphatest::Fixture opaque{"opaque.png", pngtest::EncodePng(pngtest::RandomImage(17, 9, 8, 2, 5), false, {4})};
  Rgba solid = alphatest::SoftDisc();
  for (size_t i = 3; i < solid.Pixels.size(); i += 4) solid.Pixels[i] = 255;
  const alphatest::Fixture full{"full.png", alphatest::RgbaPng(solid)};
  for (OutputFormat format : {OutputFormat::Bmp, OutputFormat::Jpeg, OutputFormat::Png})
    for (const alphatest::Fixture& f : {opaque, full}) {
      SCOPED_TRACE(f.Name + OutputExtension(format));
      const Bytes plain = Convert(f, format, 0.5, nullptr);
      const Bytes withBackground = Convert(f, format, 0.5, format == OutputFormat::Png ? nullptr : teal);
      EXPECT_EQ(plain, withBackground);
      // Without transparency kept: the source decoded without it, resized, written.
      BitmapPtr source = DecodePicture(f.File.data(), f.File.size());
      ASSERT_FALSE(source->HasAlpha());
      if (format == OutputFormat::Png) {
        EXPECT_EQ(plain[25], 2) << "truecolour without alpha";
      }
    }
  // A transparent source into BMP without a background: its opacity dropped at decoding.
  for (const alphatest::Fixture& f : alphatest::Fixtures()) {
    SCOPED_TRACE(f.Name);
    const Bytes bmp = Convert(f, OutputFormat::Bmp, 0.5, nullptr);
    BitmapPtr source = DecodePicture(f.File.data(), f.File.size());
    BitmapPtr dest = Bitmap::Create(source->Width() / 2, source->Height() / 2);
    ASSERT_TRUE(Resample(*source, *dest, Lanczos3Kernel, 3.0f));
    ASSERT_TRUE(dest->SaveBmp(In(Work, "today.bmp")));
    EXPECT_EQ(bmp, pipelinetest::ReadBytes(In(Work, "today.bmp")));
  }
}

}  // namespace
