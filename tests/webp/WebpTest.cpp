// WebP input: every form through libwebp against the references of Debian's dwebp (and,
// for an animation's first frame on its canvas, of the fixture writer), the header's size
// and form, the Exif orientation, XMP and colour profile, and damaged files. Both builds
// read the fixtures the host build wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "codecs/ExifOrientation.h"
#include "codecs/PictureHeader.h"
#include "codecs/PictureLoader.h"
#include "codecs/WrittenMetadata.h"
#include "convert/PictureFiles.h"
#include "convert/SourcePicture.h"
#include "tests/pipeline/RunFixture.h"

namespace {

using namespace pipelinetest;
using Bytes = std::vector<uint8_t>;

const std::string Fixtures = PICTRIM_WEBP_FIXTURES;

#define SKIP_WITHOUT_FIXTURES()                                                                     \
  do {                                                                                              \
    if (Fixtures.empty())                                                                           \
      GTEST_SKIP() << "the WebP fixtures come from the host build: configure with PICTRIM_HOST_BUILD"; \
  } while (0)

std::string Fixture(const std::string& name) { return Fixtures + "/" + name; }

// A picture as red, green, blue rows, top row first.
struct Rgb {
  int Width = 0, Height = 0;
  Bytes Pixels;
  bool HasAlpha = false;  // the reference held alpha below 255 somewhere
  const uint8_t* At(int x, int y) const { return &Pixels[3 * (size_t(y) * Width + x)]; }
};

// A PAM file of RGB_ALPHA tuples, as dwebp writes them; the alpha is dropped.
Rgb ReadPam(const std::string& path) {
  const Bytes f = ReadBytes(path);
  Rgb p;
  const std::string text(f.begin(), f.end());
  const size_t end = text.find("ENDHDR\n");
  if (end == std::string::npos || text.compare(0, 3, "P7\n") != 0) return p;
  auto field = [&](const char* name) {
    const size_t at = text.find(name);
    return at < end ? std::atoi(text.c_str() + at + std::strlen(name)) : 0;
  };
  p.Width = field("WIDTH "), p.Height = field("HEIGHT ");
  const size_t start = end + 7;
  if (field("DEPTH ") != 4 || f.size() != start + size_t(4) * p.Width * p.Height) return Rgb{};
  for (size_t i = start; i < f.size(); i += 4) {
    p.Pixels.insert(p.Pixels.end(), f.begin() + long(i), f.begin() + long(i) + 3);
    p.HasAlpha = p.HasAlpha || f[i + 3] != 255;
  }
  return p;
}

Rgb PixelsOf(Bitmap& b) {
  Rgb p;
  b.SetEncoding(PixelEncoding::Rgb24);
  if (b.Encoding() != PixelEncoding::Rgb24) return p;
  p.Width = b.Width(), p.Height = b.Height();
  for (int32_t y = 0; y < b.Height(); ++y)
    for (int32_t x = 0; x < b.Width(); ++x) {
      const uint8_t* bgr = b.Row(y) + 3 * x;
      p.Pixels.insert(p.Pixels.end(), {bgr[2], bgr[1], bgr[0]});
    }
  return p;
}

// The largest difference of a sample; 256 when the sizes differ.
int LargestDifference(const Rgb& a, const Rgb& b) {
  if (a.Width != b.Width || a.Height != b.Height || a.Pixels.size() != b.Pixels.size() || a.Pixels.empty())
    return 256;
  int largest = 0;
  for (size_t i = 0; i < a.Pixels.size(); ++i) largest = std::max(largest, std::abs(a.Pixels[i] - b.Pixels[i]));
  return largest;
}

struct FormCase {
  const char* Name;
  int Width, Height;
  // As the header says: the animations' VP8X chunk has the alpha flag of their frames.
  bool Lossless, Alpha, Animated;
  int Tolerance;  // levels a sample may differ from the reference
};

// Lossy pictures may differ from dwebp's (another libwebp release) by a level; lossless
// ones and the animations' lossless first frame not at all.
const FormCase Forms[] = {
    {"lossy", 40, 24, false, false, false, 1},
    {"lossy-odd", 33, 17, false, false, false, 1},
    {"lossless", 40, 24, true, false, false, 0},
    {"lossy-alpha", 40, 24, false, true, false, 1},
    {"lossless-alpha", 40, 24, true, true, false, 0},
    {"exif-6", 40, 24, false, false, false, 1},
    {"exif-prefix-8", 33, 17, true, false, false, 0},
    {"iccp", 40, 24, false, false, false, 1},
    {"animated", 48, 32, false, true, true, 0},
    {"animated-alpha", 40, 30, false, true, true, 1},
};

TEST(WebpForms, EachDecodesToItsReferenceWithTheSizeItsHeaderDeclares) {
  SKIP_WITHOUT_FIXTURES();
  for (const FormCase& c : Forms) {
    SCOPED_TRACE(c.Name);
    const std::string path = Fixture(std::string(c.Name) + ".webp");
    const Bytes file = ReadBytes(path);
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(FormatOf(file.data(), file.size()), PictureFormat::Webp);
    ByteViewStream stream(file.data(), file.size());
    PictureHeader header;
    ASSERT_TRUE(ReadPictureHeader(stream, header));
    EXPECT_EQ(header.Width, c.Width);
    EXPECT_EQ(header.Height, c.Height);
    EXPECT_EQ(header.WebpLossless, c.Lossless);
    EXPECT_EQ(header.WebpAlpha, c.Alpha);
    EXPECT_EQ(header.WebpAnimated, c.Animated);
    EXPECT_EQ(ColoursOf(header), PictureColours::Rgb);

    const Rgb reference = ReadPam(Fixture(std::string(c.Name) + ".pam"));
    ASSERT_EQ(reference.Width, c.Width);
    const bool alphaInside = std::string(c.Name).find("alpha") != std::string::npos;
    // The references of the alpha forms hold transparent pixels, whose stored colours
    // the picture shows; the animations' have none (the writer dropped the alpha).
    if (!c.Animated) {
      EXPECT_EQ(reference.HasAlpha, alphaInside);
    }
    BitmapPtr picture = LoadPicture(path);
    ASSERT_NE(picture, nullptr);
    const Rgb decoded = PixelsOf(*picture);
    EXPECT_LE(LargestDifference(decoded, reference), c.Tolerance);
  }
}

// The animation's first frame covers only part of its canvas: the rest is black, not the
// background colour the file names, and a pixel of the frame is the frame's.
TEST(WebpForms, FirstFrameOfAnAnimationLiesOnItsCanvas) {
  SKIP_WITHOUT_FIXTURES();
  BitmapPtr picture = LoadPicture(Fixture("animated.webp"));
  ASSERT_NE(picture, nullptr);
  const Rgb p = PixelsOf(*picture);
  ASSERT_EQ(p.Width, 48);
  for (const auto& corner : {std::pair<int, int>{0, 0}, {47, 31}, {7, 5}, {32, 22}})
    EXPECT_EQ(p.At(corner.first, corner.second)[0] | p.At(corner.first, corner.second)[1] |
                  p.At(corner.first, corner.second)[2],
              0)
        << corner.first << "," << corner.second;
  // The frame's top-left pixel: red 0, green 0 of its gradient, its blue (4 * 53 % 256).
  EXPECT_EQ(std::vector<int>(p.At(8, 6), p.At(8, 6) + 3), (std::vector<int>{0, 0, 212}));
}

}  // namespace

// libwebp's CPU test, through which every one of its SIMD paths (SSE2, SSE4.1) is chosen at
// run time: set to another, the next decode chooses its paths again.
extern "C" {
using WebpCpuInfo = int (*)(int feature);
extern WebpCpuInfo VP8GetCPUInfo;
}

namespace {

int Sse2Asked = 0;
int OnlySse2(int feature) {
  ++Sse2Asked;
  return feature == 0;  // kSSE2 is libwebp's first feature
}

// The pixels cannot depend on the processor: a decode with only SSE2, or with plain C,
// gives the same bytes as one with every path the processor has.
TEST(WebpForms, DecodesTheSameWhateverLibwebpsSimdPaths) {
  SKIP_WITHOUT_FIXTURES();
  const WebpCpuInfo processor = VP8GetCPUInfo;
  ASSERT_NE(processor, nullptr);
  std::vector<std::string> names;
  for (const FormCase& c : Forms) names.push_back(c.Name);
  for (const char* large : {"large-lossy", "large-lossy-alpha", "large-lossless", "large-animated"}) names.push_back(large);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string path = Fixture(name + ".webp");
    std::vector<Rgb> decoded;
    for (WebpCpuInfo info : {processor, WebpCpuInfo(OnlySse2), WebpCpuInfo(nullptr)}) {
      VP8GetCPUInfo = info;
      Sse2Asked = 0;
      BitmapPtr picture = LoadPicture(path);
      VP8GetCPUInfo = processor;
      ASSERT_NE(picture, nullptr);
      if (info == OnlySse2) {
        EXPECT_GT(Sse2Asked, 0) << "libwebp chose its paths again";
      }
      decoded.push_back(PixelsOf(*picture));
    }
    EXPECT_EQ(decoded[0].Pixels, decoded[1].Pixels) << "SSE2 only";
    EXPECT_EQ(decoded[0].Pixels, decoded[2].Pixels) << "plain C";
  }
}

// The lists, the Add dialog and the console runner's folders take .webp in any case.
TEST(WebpForms, WebpNamesArePictureNames) {
  for (const char* name : {"a.webp", "photo.WEBP", "x.WebP"}) EXPECT_TRUE(IsPictureFileName(name)) << name;
  for (const char* name : {".webp", "a.webpx", "a.web", "awebp"}) EXPECT_FALSE(IsPictureFileName(name)) << name;
}

// ---- Exif orientation, XMP, colour profile ---------------------------------------------

TEST(WebpMetadata, ExifAndXmpChunksAreKeptAndTheOrientationApplied) {
  SKIP_WITHOUT_FIXTURES();
  const struct {
    const char* Name;
    int Orientation;
    bool Xmp;
  } cases[] = {{"exif-6", 6, true}, {"exif-prefix-8", 8, false}, {"lossy", 1, false}, {"lossy-alpha", 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string path = Fixture(std::string(c.Name) + ".webp");
    const Bytes file = ReadBytes(path);
    // The orientation alone, as the read-ahead reads it, and with the blocks kept.
    for (bool keep : {false, true}) {
      ByteViewStream stream(file.data(), file.size());
      PictureHeader header;
      PictureMetadata metadata;
      ASSERT_TRUE(ReadPictureHeader(stream, header, keep ? &metadata : nullptr));
      EXPECT_EQ(header.Orientation, c.Orientation);
      if (!keep) continue;
      if (c.Orientation == 1) {
        EXPECT_TRUE(metadata.Empty());
        continue;
      }
      // The TIFF block itself, whether or not the chunk started with "Exif\0\0".
      ASSERT_GE(metadata.Exif.size(), 8u);
      EXPECT_EQ(std::string(metadata.Exif.begin(), metadata.Exif.begin() + 4), std::string("II*\0", 4));
      EXPECT_EQ(ExifOrientation(metadata.Exif.data(), metadata.Exif.size()), c.Orientation);
      const std::string xmp(metadata.Xmp.begin(), metadata.Xmp.end());
      EXPECT_EQ(!xmp.empty(), c.Xmp);
      if (c.Xmp) {
        EXPECT_EQ(xmp.substr(0, 9), "<?xpacket");
        EXPECT_EQ(xmp.substr(xmp.size() - 19), "<?xpacket end=\"w\"?>");
      }
      EXPECT_TRUE(metadata.IccProfile.empty());
    }

    // Turned upright before its size is worked out, or kept as stored.
    const Rgb stored = ReadPam(Fixture(std::string(c.Name) + ".pam"));
    for (bool orient : {true, false}) {
      ProcessState state;
      state.ApplyOrientation = orient;
      state.Format = OutputFormat::Jpeg;
      const int orientation = orient ? c.Orientation : 1;
      const bool turned = SwapsSides(orientation);
      const DeclaredConversion declared = ReadDeclaredConversion(path, state);
      EXPECT_EQ(declared.Orientation, orientation);
      EXPECT_EQ(declared.Width, turned ? stored.Height : stored.Width);
      SourcePicture source = LoadSourcePicture(path, state);
      ASSERT_NE(source.Picture, nullptr);
      const Rgb upright = PixelsOf(*source.Picture);
      ASSERT_EQ(upright.Width, turned ? stored.Height : stored.Width);
      ASSERT_EQ(upright.Height, turned ? stored.Width : stored.Height);
      int largest = 0;
      for (int y = 0; y < upright.Height; ++y)
        for (int x = 0; x < upright.Width; ++x) {
          // 6: the stored picture turned a quarter clockwise; 8: anticlockwise.
          const uint8_t* s = orientation == 6   ? stored.At(y, stored.Height - 1 - x)
                             : orientation == 8 ? stored.At(stored.Width - 1 - y, x)
                                                : stored.At(x, y);
          for (int k = 0; k < 3; ++k) largest = std::max(largest, std::abs(upright.At(x, y)[k] - s[k]));
        }
      EXPECT_LE(largest, 1) << "orientation " << orientation;
      // An output's Exif block says the picture is upright now.
      if (c.Orientation != 1) {
        const WrittenBlocks written =
            BlocksForWrittenPicture(source.Metadata, uint32_t(upright.Width), uint32_t(upright.Height), BlockRules{});
        ASSERT_FALSE(written.Exif.empty());
        EXPECT_EQ(ExifOrientation(written.Exif.data(), written.Exif.size()), 1);
        EXPECT_EQ(!written.Xmp.empty(), c.Xmp);
      }
    }
  }
}

Bytes WithByte(Bytes b, size_t at, uint8_t value) {
  b.at(at) = value;
  return b;
}

size_t ChunkAt(const Bytes& file, const char* tag) {
  const auto at = std::search(file.begin(), file.end(), tag, tag + 4);
  return at == file.end() ? 0 : size_t(at - file.begin());
}

// Chunks after the end of the form are not the file's: a form that ends before its EXIF
// chunk (the rest of the file kept) gives no orientation and no Exif block.
TEST(WebpMetadata, ChunksBeyondTheFormAreNotRead) {
  SKIP_WITHOUT_FIXTURES();
  Bytes file = ReadBytes(Fixture("exif-6.webp"));
  const size_t exif = ChunkAt(file, "EXIF");
  ASSERT_GT(exif, 20u);
  for (size_t formEnd : {exif, exif - 1, exif + 7}) {
    for (int i = 0; i < 4; ++i) file[4 + i] = uint8_t((formEnd - 8) >> (8 * i));
    ByteViewStream stream(file.data(), file.size());
    PictureHeader header;
    PictureMetadata metadata;
    ASSERT_TRUE(ReadPictureHeader(stream, header, &metadata)) << formEnd;
    EXPECT_EQ(header.Orientation, 1) << formEnd;
    EXPECT_TRUE(metadata.Exif.empty()) << formEnd;
  }
}

class WebpRun : public RunFixture {};

TEST_F(WebpRun, ColourProfileGoesToTheSrgbConversion) {
  SKIP_WITHOUT_FIXTURES();
  const std::string path = Fixture("iccp.webp");
  const Bytes file = ReadBytes(path);
  const Bytes profile = ReadBytes(Fixture("profile.icc"));
  ASSERT_GT(profile.size(), 128u);
  ByteViewStream stream(file.data(), file.size());
  PictureHeader header;
  PictureMetadata metadata;
  ASSERT_TRUE(ReadPictureHeader(stream, header, &metadata));
  EXPECT_EQ(metadata.IccProfile, profile);
  EXPECT_FALSE(metadata.IccProfileBroken);

  ProcessState state;
  state.Format = OutputFormat::Jpeg;
  SourcePicture converted = LoadSourcePicture(path, state);
  ASSERT_NE(converted.Picture, nullptr);
  ASSERT_NE(converted.Colours, nullptr);
  EXPECT_FALSE(converted.ProfileIgnored);
  // Wider primaries than sRGB's: the converted picture differs from the stored one.
  const Rgb stored = PixelsOf(*converted.Picture);
  converted.Colours->ConvertPicture(*converted.Picture);
  EXPECT_GT(LargestDifference(PixelsOf(*converted.Picture), stored), 8);

  // Kept with the stored colours when asked to.
  state.KeepProfile = true;
  state.Format = OutputFormat::Png;
  SourcePicture kept = LoadSourcePicture(path, state);
  EXPECT_EQ(kept.Colours, nullptr);
  EXPECT_EQ(kept.Metadata.IccProfile, profile);

  // A profile lcms2 cannot read: the colours are taken as stored, and said to be.
  const size_t chunk = ChunkAt(file, "ICCP");
  ASSERT_GT(chunk, 0u);
  const std::string broken = In(Src, "broken-profile.webp");
  WriteBytes(broken, [&] {
    Bytes b = WithByte(file, chunk + 8 + 36, 'x');  // the profile's "acsp"
    return std::string(b.begin(), b.end());
  }());
  state.KeepProfile = false;
  SourcePicture ignored = LoadSourcePicture(broken, state);
  ASSERT_NE(ignored.Picture, nullptr);
  EXPECT_EQ(ignored.Colours, nullptr);
  EXPECT_TRUE(ignored.ProfileIgnored);
}

// ---- damaged and hostile files -------------------------------------------------------

void Put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.at(at + i) = uint8_t(v >> (8 * i));
}
void Put24(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 3; ++i) b.at(at + i) = uint8_t(v >> (8 * i));
}

// Every fixture cut at every length gives no picture, and its header reads without harm.
TEST(WebpDamaged, CutAtEveryLengthGivesNoPicture) {
  SKIP_WITHOUT_FIXTURES();
  for (const FormCase& c : Forms) {
    SCOPED_TRACE(c.Name);
    const Bytes file = ReadBytes(Fixture(std::string(c.Name) + ".webp"));
    ASSERT_GT(file.size(), 40u);
    for (size_t n = 0; n < file.size(); ++n) {
      ByteViewStream stream(file.data(), n);
      PictureHeader header;
      PictureMetadata metadata;
      if (ReadPictureHeader(stream, header, &metadata)) {
        EXPECT_EQ(header.Width, c.Width) << n;
      }
      EXPECT_EQ(DecodePicture(file.data(), n), nullptr) << "cut to " << n << " bytes";
    }
  }
}

struct PatchCase {
  const char* Name;
  const char* Fixture;
  std::function<void(Bytes&)> Patch;
  FileOutcome Outcome;
};

const std::string LoadError = "[error ok] Can not load image. File may not exist or have unsuported format. ";
const std::string TooLarge = "[information ok] Image is too large to resize.";

// Sizes, counts and tags patched: each file ends with its message, and a size beyond the
// rule is refused before anything is decoded.
TEST_F(WebpRun, PatchedFilesEndWithTheirMessage) {
  SKIP_WITHOUT_FIXTURES();
  auto vp8x = [](Bytes& b) { return ChunkAt(b, "VP8X") + 8; };
  auto anmf = [](Bytes& b) { return ChunkAt(b, "ANMF") + 8; };
  const PatchCase cases[] = {
      {"the canvas patched to 20 000 x 20 000", "exif-6", [&](Bytes& b) { Put24(b, vp8x(b) + 4, 19999), Put24(b, vp8x(b) + 7, 19999); },
       FileOutcome::TooLarge},
      {"an animation's canvas patched to 16 777 216 x 16 777 216", "animated",
       [&](Bytes& b) { Put24(b, vp8x(b) + 4, 0xFFFFFF), Put24(b, vp8x(b) + 7, 0xFFFFFF); }, FileOutcome::TooLarge},
      {"the canvas patched a pixel wider than the image", "iccp", [&](Bytes& b) { Put24(b, vp8x(b) + 4, 40); },
       FileOutcome::LoadFailed},
      {"an animation's canvas patched smaller than its first frame", "animated",
       [&](Bytes& b) { Put24(b, vp8x(b) + 4, 19); }, FileOutcome::LoadFailed},
      {"a frame placed beyond the canvas", "animated", [&](Bytes& b) { Put24(b, anmf(b), 30); },
       FileOutcome::LoadFailed},
      {"a frame's width patched to 16 777 216: its image's own counts", "animated",
       [&](Bytes& b) { Put24(b, anmf(b) + 6, 0xFFFFFF); }, FileOutcome::Written},
      {"the animation flag cleared", "animated", [&](Bytes& b) { b[vp8x(b)] &= uint8_t(~0x02); },
       FileOutcome::LoadFailed},
      {"the animation flag set on a still", "exif-6", [&](Bytes& b) { b[vp8x(b)] |= 0x02; }, FileOutcome::LoadFailed},
      {"a lossless stream declaring 16 384 x 16 384", "lossless",
       [](Bytes& b) { b.at(21) = b.at(22) = b.at(23) = 0xFF, b.at(24) |= 0x0F; },
       FileOutcome::LoadFailed},
      {"a lossy frame tagged as an inter frame", "lossy", [](Bytes& b) { b[20] |= 1; }, FileOutcome::LoadFailed},
      {"a lossy frame without its start code", "lossy", [](Bytes& b) { b[23] = 0; }, FileOutcome::LoadFailed},
      {"the form's size patched to 4 GiB", "lossy", [](Bytes& b) { Put32(b, 4, 0xFFFFFFF0); }, FileOutcome::LoadFailed},
      {"the form's size patched to 12", "lossless", [](Bytes& b) { Put32(b, 4, 12); }, FileOutcome::LoadFailed},
      {"the first chunk's size patched past the form", "lossy", [](Bytes& b) { Put32(b, 16, 0x7FFFFFF0); },
       FileOutcome::LoadFailed},
      {"the form's type patched", "lossy", [](Bytes& b) { b[11] = 'Q'; }, FileOutcome::LoadFailed},
      {"an EXIF chunk whose size runs past the form: the picture, not turned", "exif-6",
       [](Bytes& b) { Put32(b, ChunkAt(b, "EXIF") + 4, 0x7FFFFFF0); }, FileOutcome::Written},
  };
  std::vector<std::string> entries, messages;
  for (const PatchCase& c : cases) {
    Bytes b = ReadBytes(Fixture(std::string(c.Fixture) + ".webp"));
    ASSERT_GT(b.size(), 40u) << c.Name;
    c.Patch(b);
    const std::string path = In(Src, std::to_string(entries.size()) + ".webp");
    WriteBytes(path, std::string(b.begin(), b.end()));
    entries.push_back(path);
    if (c.Outcome == FileOutcome::LoadFailed) messages.push_back(LoadError);
    if (c.Outcome == FileOutcome::TooLarge) {
      messages.push_back(TooLarge);
      EXPECT_TRUE(ReadDeclaredConversion(path, State).Declared) << c.Name;
      EXPECT_FALSE(ReadDeclaredConversion(path, State).Fits) << c.Name;
    }
  }
  State.ZoomMode = false;
  State.SaveRatio = false;
  State.Width = 4;
  State.Height = 20;
  Run(entries);
  ASSERT_EQ(View.Outcomes.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(OutcomeName(View.Outcomes[i]), std::string(OutcomeName(cases[i].Outcome))) << cases[i].Name;
  EXPECT_EQ(View.Messages, messages);
  for (size_t i = 0; i < std::size(cases); ++i) {
    if (cases[i].Outcome != FileOutcome::Written) continue;
    EXPECT_EQ(BmpSize(In(Out, std::to_string(i) + ".bmp")), "4x20") << cases[i].Name;
  }
}

}  // namespace
