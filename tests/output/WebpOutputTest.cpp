// WebP outputs: the writer's round trips through libwebp's own decoder (lossless exact,
// lossy close), the file's chunks as a reader walks them, WebP's limit of 16383 pixels a
// side, a stopped encoding, and whole runs with their metadata.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <webp/decode.h>

#include "codecs/ExifOrientation.h"
#include "codecs/PictureHeader.h"
#include "codecs/WebpEncoder.h"
#include "codecs/WrittenMetadata.h"
#include "tests/Corpus.h"
#include "tests/pipeline/RunFixture.h"

namespace {

using namespace pipelinetest;
using Bytes = std::vector<uint8_t>;

// Gradients, an edge and a little noise, BGR rows: something for the lossy coder to lose.
BitmapPtr MakePicture(int32_t width, int32_t height) {
  BitmapPtr b = Bitmap::Create(width, height);
  b->SetEncoding(PixelEncoding::Rgb24);
  uint32_t noise = 12345;
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      noise = noise * 1103515245u + 12345u;
      uint8_t* p = b->Row(y) + 3 * x;
      p[0] = uint8_t(x * 255 / std::max(1, width - 1));
      p[1] = uint8_t(y * 255 / std::max(1, height - 1));
      p[2] = uint8_t((x > width / 2 ? 200 : 40) + (noise >> 28));
    }
  return b;
}

Bytes RowsOf(const Bitmap& b) {
  Bytes out;
  for (int32_t y = 0; y < b.Height(); ++y) out.insert(out.end(), b.Row(y), b.Row(y) + 3 * b.Width());
  return out;
}

// The file's pixels by libwebp's decoder, B, G, R (and A) a pixel; empty when it refuses.
Bytes Decoded(const Bytes& file, int& width, int& height, bool alpha = false) {
  width = height = 0;
  uint8_t* pixels = alpha ? WebPDecodeBGRA(file.data(), file.size(), &width, &height)
                          : WebPDecodeBGR(file.data(), file.size(), &width, &height);
  if (!pixels) return {};
  Bytes out(pixels, pixels + size_t(width) * height * (alpha ? 4 : 3));
  WebPFree(pixels);
  return out;
}

double Psnr(const Bytes& a, const Bytes& b) {
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += double(int(a[i]) - int(b[i])) * (int(a[i]) - int(b[i]));
  const double mse = sum / double(a.size());
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

uint32_t Le32(const Bytes& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
uint32_t Le24(const Bytes& b, size_t at) { return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16; }

struct Chunk {
  std::string Type;
  Bytes Data;
};

// The chunks of a RIFF WebP file, walked as a reader does: the RIFF size must be the
// file's, every chunk whole, odd sizes padded with one zero byte. Empty for a file that
// breaks any of this.
std::vector<Chunk> ChunksOf(const Bytes& file) {
  if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 || std::memcmp(file.data() + 8, "WEBP", 4) != 0 ||
      Le32(file, 4) != file.size() - 8)
    return {};
  std::vector<Chunk> chunks;
  size_t at = 12;
  while (at < file.size()) {
    if (file.size() - at < 8) return {};
    const uint32_t size = Le32(file, at + 4);
    const size_t padded = size_t(size) + (size & 1);
    if (file.size() - at - 8 < padded) return {};
    if ((size & 1) && file[at + 8 + size] != 0) return {};
    chunks.push_back({std::string(file.begin() + at, file.begin() + at + 4),
                      Bytes(file.begin() + at + 8, file.begin() + at + 8 + size)});
    at += 8 + padded;
  }
  return chunks;
}

std::vector<std::string> TypesOf(const std::vector<Chunk>& chunks) {
  std::vector<std::string> types;
  for (const Chunk& c : chunks) types.push_back(c.Type);
  return types;
}

const Chunk* Find(const std::vector<Chunk>& chunks, const std::string& type) {
  for (const Chunk& c : chunks)
    if (c.Type == type) return &c;
  return nullptr;
}

class WebpWritten : public RunFixture {
 protected:
  Bytes Write(Bitmap& picture, const WebpOptions& options, const PictureMetadata& metadata = {}) {
    const std::string path = In(Out, "written.webp");
    platform::OutputFile file;
    EXPECT_TRUE(file.Create(path));
    EXPECT_EQ(WriteWebp(picture, options, metadata, file), WebpWrite::Written);
    file.Close();
    return ReadBytes(path);
  }
};

TEST_F(WebpWritten, LosslessGivesBackEveryPixelAtEverySize) {
  for (auto size : {std::pair<int32_t, int32_t>{1, 1}, {3, 2}, {97, 61}, {640, 480}, {WebpMaxSide, 2}}) {
    SCOPED_TRACE(std::to_string(size.first) + "x" + std::to_string(size.second));
    BitmapPtr picture = MakePicture(size.first, size.second);
    const Bytes file = Write(*picture, WebpOptions{90, true});
    int width = 0, height = 0;
    const Bytes back = Decoded(file, width, height);
    EXPECT_EQ(width, size.first);
    EXPECT_EQ(height, size.second);
    EXPECT_EQ(back, RowsOf(*picture));
    const std::vector<Chunk> chunks = ChunksOf(file);
    EXPECT_EQ(TypesOf(chunks), std::vector<std::string>{"VP8L"}) << "the simple form without metadata";
  }
}

// PSNR of the decoded file against the picture, rising with the quality (the colour is
// halved both ways, which bounds it at the edge); a coder that mixed the channels, the
// rows or the quality up falls far below these.
TEST_F(WebpWritten, LossyIsCloseToThePictureAndCloserAtHigherQuality) {
  BitmapPtr picture = MakePicture(160, 120);
  const Bytes original = RowsOf(*picture);
  const struct {
    int Quality;
    double AtLeast;
  } cases[] = {{1, 20}, {50, 30}, {90, 34}, {100, 35}};
  double previous = 0;
  size_t previousBytes = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE("quality " + std::to_string(c.Quality));
    const Bytes file = Write(*picture, WebpOptions{c.Quality, false});
    EXPECT_EQ(TypesOf(ChunksOf(file)), std::vector<std::string>{"VP8 "});
    int width = 0, height = 0;
    const Bytes back = Decoded(file, width, height);
    ASSERT_EQ(width, 160);
    ASSERT_EQ(height, 120);
    const double psnr = Psnr(back, original);
    EXPECT_GE(psnr, c.AtLeast);
    EXPECT_GT(psnr, previous);
    EXPECT_GT(file.size(), previousBytes);
    previous = psnr;
    previousBytes = file.size();
  }
  // Both halves of the edge keep their red: no channel comes from another.
  const Bytes file = Write(*picture, WebpOptions{90, false});
  int width = 0, height = 0;
  const Bytes back = Decoded(file, width, height);
  EXPECT_NEAR(back[3 * (60 * 160 + 20) + 2], 40, 12);
  EXPECT_NEAR(back[3 * (60 * 160 + 140) + 2], 200, 12);
}

// Pixels with alpha, as a transparent picture will hand them: kept exactly when lossless
// (where alpha is not 0: libwebp may change the colour nobody sees).
TEST_F(WebpWritten, PixelsWithAlphaKeepIt) {
  const int32_t width = 33, height = 20;
  Bytes rows(size_t(width) * height * 4);
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = i % 4 == 3 ? uint8_t(1 + i % 255) : uint8_t(i * 7 + i / 4);
  WebpPixels pixels;
  pixels.Top = rows.data();
  pixels.Stride = width * 4;
  pixels.Width = width;
  pixels.Height = height;
  pixels.Alpha = true;
  const std::string path = In(Out, "alpha.webp");
  {
    platform::OutputFile file;
    ASSERT_TRUE(file.Create(path));
    ASSERT_EQ(WriteWebp(pixels, WebpOptions{90, true}, {}, file), WebpWrite::Written);
  }
  int w = 0, h = 0;
  const Bytes back = Decoded(ReadBytes(path), w, h, true);
  EXPECT_EQ(w, width);
  EXPECT_EQ(h, height);
  EXPECT_EQ(back, rows);
}

// The metadata in the extended form: VP8X first with its flags and the canvas size, the
// profile before the image, Exif and XMP after it, each as it was given; a reader finds
// the same by libwebp's decoder.
TEST_F(WebpWritten, MetadataInTheExtendedFormsChunks) {
  PictureMetadata m;
  // IFD0 with the orientation 6 alone: 27 bytes, an odd chunk that gets its pad byte.
  m.Exif = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0, 0};
  m.IccProfile = Bytes(300, 0x5A);
  const std::string xmp =
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
      "<rdf:Description xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" tiff:Orientation=\"6\"/></rdf:RDF></x:xmpmeta>";
  m.Xmp.assign(xmp.begin(), xmp.end());
  m.Comments = {{'n', 'o', 't', 'e'}};
  // What a file of the picture is to state, by JPEG's rules.
  const WrittenBlocks expected = BlocksForWrittenPicture(m, 21, 9, BlockRules{SIZE_MAX, FirstIfdSizes::TakenOut});
  ASSERT_EQ(ExifOrientation(expected.Exif.data(), expected.Exif.size()), 1);
  ASSERT_NE(std::string(expected.Xmp.begin(), expected.Xmp.end()).find("tiff:Orientation=\"1\""), std::string::npos);
  BitmapPtr picture = MakePicture(21, 9);
  for (bool lossless : {false, true}) {
    SCOPED_TRACE(lossless ? "lossless" : "lossy");
    const Bytes file = Write(*picture, WebpOptions{90, lossless}, m);
    const std::vector<Chunk> chunks = ChunksOf(file);
    ASSERT_EQ(TypesOf(chunks), (std::vector<std::string>{"VP8X", "ICCP", lossless ? "VP8L" : "VP8 ", "EXIF", "XMP "}))
        << "no chunk for the comments";
    const Bytes& vp8x = chunks[0].Data;
    ASSERT_EQ(vp8x.size(), 10u);
    EXPECT_EQ(vp8x[0], 0x20 | 0x08 | 0x04) << "ICC, Exif and XMP flags, no alpha or animation";
    EXPECT_EQ(Le24(vp8x, 4) + 1, 21u);
    EXPECT_EQ(Le24(vp8x, 7) + 1, 9u);
    EXPECT_EQ(chunks[1].Data, m.IccProfile);
    EXPECT_EQ(chunks[3].Data, expected.Exif) << "the Exif block made right: orientation 1";
    EXPECT_EQ(chunks[4].Data, expected.Xmp) << "the XMP packet made right: orientation 1";
    int width = 0, height = 0;
    const Bytes back = Decoded(file, width, height);
    EXPECT_EQ(width, 21);
    if (lossless) {
      EXPECT_EQ(back, RowsOf(*picture));
    }
  }
  // Each block alone sets its flag alone.
  const struct {
    const char* Type;
    Bytes PictureMetadata::*Block;
    uint8_t Flag;
  } blocks[] = {{"ICCP", &PictureMetadata::IccProfile, 0x20},
                {"EXIF", &PictureMetadata::Exif, 0x08},
                {"XMP ", &PictureMetadata::Xmp, 0x04}};
  for (const auto& b : blocks) {
    SCOPED_TRACE(b.Type);
    PictureMetadata one;
    one.*b.Block = m.*b.Block;
    const std::vector<Chunk> chunks = ChunksOf(Write(*picture, WebpOptions{}, one));
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].Type, "VP8X");
    EXPECT_EQ(chunks[0].Data[0], b.Flag);
    ASSERT_NE(Find(chunks, b.Type), nullptr);
    EXPECT_FALSE(Find(chunks, b.Type)->Data.empty());
  }
}

TEST_F(WebpWritten, SidesBeyondTheLimitAreRefusedWithoutAByte) {
  for (auto size : {std::pair<int32_t, int32_t>{WebpMaxSide + 1, 1}, {1, WebpMaxSide + 1}}) {
    SCOPED_TRACE(std::to_string(size.first) + "x" + std::to_string(size.second));
    EXPECT_FALSE(WebpTakesSize(size.first, size.second));
    BitmapPtr picture = MakePicture(size.first, size.second);
    platform::OutputFile file;
    ASSERT_TRUE(file.Create(In(Out, "refused.webp")));
    EXPECT_EQ(WriteWebp(*picture, WebpOptions{}, {}, file), WebpWrite::Failed);
    EXPECT_EQ(file.Position(), 0u);
  }
  EXPECT_TRUE(WebpTakesSize(WebpMaxSide, WebpMaxSide));
  EXPECT_FALSE(WebpTakesSize(0, 5));
}

// The stop flag ends the encoding itself (its progress), before any byte is written.
TEST_F(WebpWritten, AStoppedEncodingEndsAndSaysSo) {
  BitmapPtr picture = MakePicture(2000, 1500);
  std::atomic<bool> stop{true};
  for (bool lossless : {false, true}) {
    SCOPED_TRACE(lossless ? "lossless" : "lossy");
    platform::OutputFile file;
    ASSERT_TRUE(file.Create(In(Out, "stopped.webp")));
    file.StopWhen(&stop);
    EXPECT_EQ(WriteWebp(*picture, WebpOptions{90, lossless}, {}, file), WebpWrite::Failed);
    EXPECT_EQ(file.Position(), 0u);
  }
}

// ---- whole runs ------------------------------------------------------------------

class WebpRun : public RunFixture {};

// A target with a side beyond 16383 pixels is refused with its own message and outcome
// before the resize; one of 16383 is written.
TEST_F(WebpRun, TargetsBeyondWebpsSidesAreRefusedWithTheirOwnMessage) {
  const std::string source = In(Src, "strip.bmp");
  ASSERT_TRUE(MakePicture(64, 4)->SaveBmp(source));
  State.Format = OutputFormat::Webp;
  State.ZoomMode = false;
  const struct {
    int32_t Width, Height;
    bool Written;
  } cases[] = {{16384, 4, false}, {4, 16384, false}, {16383, 4, true}, {4, 16383, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Width) + "x" + std::to_string(c.Height));
    fs::remove(In(Out, "strip.webp"));
    State.Width = c.Width;
    State.Height = c.Height;
    RunOne(source, {}, false);
    if (c.Written) {
      ExpectOneFile(FileOutcome::Written, {});
      int width = 0, height = 0;
      Decoded(ReadBytes(In(Out, "strip.webp")), width, height);
      EXPECT_EQ(width, c.Width);
      EXPECT_EQ(height, c.Height);
    } else {
      ExpectOneFile(FileOutcome::TooLargeForWebp,
                    {"[information ok] Image is too large for WebP (at most 16383 pixels a side)."});
      EXPECT_EQ(OutcomeName(FileOutcome::TooLargeForWebp), std::string("too large for WebP"));
      EXPECT_FALSE(fs::exists(In(Out, "strip.webp")));
      EXPECT_FALSE(fs::exists(In(Out, "strip.web~")));
    }
  }
  // Silence mode shows nothing and goes on to the next file.
  State.Width = 16384;
  RunOne(source, {}, true);
  ExpectOneFile(FileOutcome::TooLargeForWebp, {});
}

// The quality and lossless settings reach the file; the output's name ends in .webp.
TEST_F(WebpRun, SettingsReachTheFile) {
  const std::string source = In(Src, "photo.bmp");
  BitmapPtr picture = MakePicture(200, 100);
  ASSERT_TRUE(picture->SaveBmp(source));
  State.Format = OutputFormat::Webp;
  State.SilenceMode = true;
  State.Zoom = 1;
  size_t previous = 0;
  for (int quality : {20, 90}) {
    State.JpegQuality = quality;
    Run({source});
    const Bytes file = ReadBytes(In(Out, "photo.webp"));
    EXPECT_EQ(TypesOf(ChunksOf(file)), std::vector<std::string>{"VP8 "});
    EXPECT_GT(file.size(), previous);
    previous = file.size();
  }
  State.WebpLossless = true;
  Run({source});
  int width = 0, height = 0;
  EXPECT_EQ(Decoded(ReadBytes(In(Out, "photo.webp")), width, height), RowsOf(*picture));
}

// The metadata by JPEG's rules: Exif made upright without its thumbnail, the profile only
// where the stored colours are kept, nothing with --strip.
TEST_F(WebpRun, MetadataByTheOutputsRules) {
  SKIP_WITHOUT_CORPUS();
  const std::string source = In(Src, "sample.jpg");
  fs::copy_file(std::string(PICTRIM_CORPUS) + "/jpeg/pillow/pil_sample_rgb.jpg", source);  // 100 x 100, Exif, ICC
  PictureMetadata original;
  {
    const Bytes file = ReadBytes(source);
    MemoryStream stream(file);
    PictureHeader header;
    ASSERT_TRUE(ReadPictureHeader(stream, header, &original));
  }
  ASSERT_FALSE(original.Exif.empty());
  ASSERT_FALSE(original.IccProfile.empty());
  const struct {
    const char* Name;
    bool Strip, ConvertColours, KeepProfile;
    bool Metadata, Profile;
  } cases[] = {
      {"converted to sRGB", false, true, false, true, false},
      {"stored colours kept with their profile", false, true, true, true, true},
      {"stored colours", false, false, false, true, true},
      {"stripped", true, true, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    State.Format = OutputFormat::Webp;
    State.StripMetadata = c.Strip;
    State.ConvertColours = c.ConvertColours;
    State.KeepProfile = c.KeepProfile;
    State.SilenceMode = true;
    View = RecorderView();
    Run({source});
    ASSERT_EQ(View.Outcomes, std::vector<FileOutcome>{FileOutcome::Written});
    const Bytes file = ReadBytes(In(Out, "sample.webp"));
    int width = 0, height = 0;
    EXPECT_FALSE(Decoded(file, width, height).empty());
    EXPECT_EQ(width, 50);
    EXPECT_EQ(height, 50);
    const std::vector<Chunk> chunks = ChunksOf(file);
    ASSERT_FALSE(chunks.empty());
    const Chunk* icc = Find(chunks, "ICCP");
    EXPECT_EQ(icc ? icc->Data : Bytes{}, c.Profile ? original.IccProfile : Bytes{});
    const Chunk* exif = Find(chunks, "EXIF");
    if (!c.Metadata) {
      EXPECT_EQ(TypesOf(chunks), std::vector<std::string>{"VP8 "});
      continue;
    }
    ASSERT_NE(exif, nullptr);
    EXPECT_EQ(ExifOrientation(exif->Data.data(), exif->Data.size()), 1);
    EXPECT_LT(exif->Data.size(), original.Exif.size()) << "the thumbnail is cut off";
    EXPECT_EQ(std::string(exif->Data.begin(), exif->Data.begin() + 2), std::string(original.Exif.begin(), original.Exif.begin() + 2))
        << "in TIFF form, as the source's";
  }
}

}  // namespace
