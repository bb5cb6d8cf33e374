// What the conversion of one file in rows holds at its peak, decode and resize together,
// stays within what the size rule and the read-ahead count for it
// (DeclaredConversion::WorkBytes), for every decoder that gives rows, and that count is
// not far above it; the source's height changes the peak only by the resize's ring; files
// that declare pictures far larger than they hold end with a refusal and little memory.
// Every heap block of this program is counted (tests/HeapCount), so this is a program of
// its own, for the host without sanitizers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "convert/FileConversion.h"
#include "tests/HeapCount.h"
#include "tests/loader/PictureFixtures.h"
#include "tests/pipeline/RunFixture.h"
#include "tests/png/PngTestSupport.h"
#include "tests/tiff/TiffWriter.h"

namespace {

using namespace pipelinetest;
using fixtures::Bytes;

Bytes Jpeg(int width, int height, int components, bool progressive) {
  fixtures::JpegForm form;
  form.Name = "memory";
  form.Width = width, form.Height = height, form.Components = components, form.Progressive = progressive;
  return fixtures::EncodeJpeg(form);
}

// A 24-bit BMP, stored bottom-up or top-down.
Bytes Bmp(int32_t width, int32_t height, bool topDown) {
  const uint32_t stride = (3 * uint32_t(width) + 3) & ~3u;
  Bytes f(54 + size_t(stride) * height, 0);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + i] = uint8_t(v >> (8 * i));
  };
  f[0] = 'B', f[1] = 'M';
  put32(2, uint32_t(f.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, uint32_t(width));
  put32(22, topDown ? uint32_t(-height) : uint32_t(height));
  f[26] = 1, f[28] = 24;
  for (size_t i = 54; i < f.size(); ++i) f[i] = uint8_t(i * 7 / 5);
  return f;
}

Bytes Tiff(uint32_t width, uint32_t height, uint32_t tileSide, bool alpha) {
  tifftest::TiffForm form;
  form.Width = width, form.Height = height, form.Compression = COMPRESSION_LZW, form.Predictor = 2;
  form.RowsPerStrip = 16, form.TileSide = tileSide, form.Alpha = alpha, form.Samples = alpha ? 4 : 3;
  return tifftest::WriteTiff(form);
}

// An APP1 segment with an Exif block of one orientation entry, for a JPEG.
Bytes WithOrientation(Bytes jpeg, uint8_t orientation) {
  const Bytes app1 = {0xFF, 0xE1, 0, 34, 'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0,
                      0x12, 0x01, 3, 0, 1, 0, 0, 0, orientation, 0, 0, 0, 0, 0, 0, 0};
  jpeg.insert(jpeg.begin() + 2, app1.begin(), app1.end());
  return jpeg;
}

class ConversionMemory : public RunFixture {
 protected:
  std::string Write(const std::string& name, const Bytes& content) {
    const std::string path = In(Src, name);
    WriteBytes(path, std::string(content.begin(), content.end()));
    return path;
  }

  // The peak of one conversion as a read-ahead helper does it (one thread).
  long long PeakOf(const std::string& path, ConvertedFile& converted) {
    const HeapPeak heap;
    converted = ConvertFile(path, State, FileWork{RowControl{}, SafePoint{}, 1});
    return heap.Bytes();
  }
};

TEST_F(ConversionMemory, PeakStaysWithinWhatTheRuleCounts) {
  State.ZoomMode = false;
  State.SaveRatio = true;
  State.Width = 400;
  State.Height = 300;
  struct Case {
    const char* Name;
    Bytes Content;
    OutputFormat Format;
  };
  pngtest::SampleImage rgba = pngtest::RandomImage(1500, 1100, 8, 6, 4);
  const Case cases[] = {
      {"bottom-up.bmp", Bmp(2100, 1500, false), OutputFormat::Bmp},
      {"top-down.bmp", Bmp(1900, 1400, true), OutputFormat::Bmp},
      {"baseline.jpg", Jpeg(2600, 1900, 3, false), OutputFormat::Bmp},
      {"turned.jpg", WithOrientation(Jpeg(2400, 1800, 3, false), 6), OutputFormat::Jpeg},
      {"progressive.jpg", Jpeg(1300, 900, 3, true), OutputFormat::Bmp},
      {"cmyk.jpg", Jpeg(1500, 1000, 4, false), OutputFormat::Bmp},
      {"rgb.png", pngtest::EncodePng(pngtest::RandomImage(1800, 1300, 8, 2, 3), false, {0, 1, 4}), OutputFormat::Bmp},
      {"palette.png", pngtest::EncodePng(pngtest::RandomImage(2000, 1400, 8, 3, 5), false, {0}), OutputFormat::Png},
      {"rgba.png", pngtest::EncodePng(rgba, false, {0, 2}), OutputFormat::Png},
      {"rgba-flattened.png", pngtest::EncodePng(rgba, false, {0, 2}), OutputFormat::Jpeg},
      {"strips.tif", Tiff(2200, 1600, 0, false), OutputFormat::Bmp},
      {"tiles.tif", Tiff(2300, 1700, 256, true), OutputFormat::Png},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_FALSE(c.Content.empty());
    State.Format = c.Format;
    const std::string path = Write(c.Name, c.Content);
    const DeclaredConversion declared = ReadDeclaredConversion(path, State);
    ASSERT_TRUE(declared.Rows);
    ASSERT_TRUE(declared.Fits);
    ConvertedFile converted;
    const long long peak = PeakOf(path, converted);
    ASSERT_EQ(converted.Refusal, FileOutcome::Written);
    ASSERT_NE(converted.Output, nullptr);
    std::printf("%s: peak %.2f MB, counted %.2f MB\n", c.Name, peak / 1048576.0, declared.WorkBytes / 1048576.0);
    EXPECT_LE(peak, static_cast<long long>(declared.WorkBytes));
    // The count's fixed part (a decoder's state and tables, the file's window) is a few MB.
    EXPECT_LE(static_cast<long long>(declared.WorkBytes), 2 * peak + (3 << 20)) << "counted far above the peak";
  }
}

// A picture 20 times as tall converts in the memory of the short one and the larger
// ring its taps need: the source is never held.
TEST_F(ConversionMemory, TheSourcesHeightAddsOnlyTheRing) {
  State.ZoomMode = false;
  State.SaveRatio = false;
  State.Width = 300;
  State.Height = 200;
  for (const char* format : {"jpg", "bmp", "png"}) {
    SCOPED_TRACE(format);
    long long peaks[2] = {0, 0};
    uint64_t counts[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
      const int height = i == 0 ? 1000 : 20000;
      const Bytes content = std::string(format) == "jpg"   ? Jpeg(800, height, 3, false)
                            : std::string(format) == "bmp" ? Bmp(800, height, false)
                                                           : pngtest::EncodePng(pngtest::RandomImage(800, height, 8, 2, 1),
                                                                                false, {1});
      const std::string path = Write(std::string("tall") + std::to_string(i) + "." + format, content);
      counts[i] = ReadDeclaredConversion(path, State).WorkBytes;
      ConvertedFile converted;
      peaks[i] = PeakOf(path, converted);
      ASSERT_NE(converted.Output, nullptr);
    }
    std::printf("%s: 1000 rows %.2f MB, 20000 rows %.2f MB (counted %.2f and %.2f MB)\n", format,
                peaks[0] / 1048576.0, peaks[1] / 1048576.0, counts[0] / 1048576.0, counts[1] / 1048576.0);
    // The tall picture's source is 46 MB.
    EXPECT_LE(peaks[1] - peaks[0], static_cast<long long>(counts[1] - counts[0]) + (256 << 10));
    EXPECT_LT(peaks[1], 8ll << 20);
  }
}

// A baseline JPEG frame of the largest size there is, a PNG and a TIFF far larger than
// any whole picture, each with a few bytes of data: the size rule lets them through to
// the decoder, which finds them cut. Beyond what an exact resize can hold in rows (a
// PNG's and a TIFF's largest sides, whose taps would reach millions of rows back at the
// edges), the rule refuses them before anything is decoded. Both with little memory.
TEST_F(ConversionMemory, HugeDeclaredPicturesOfAFewBytesEndWithLittleMemory) {
  State.ZoomMode = false;
  State.SaveRatio = true;
  State.Width = 1600;
  State.Height = 1200;
  // SOF0 of 65535 x 65535 with three components and a scan header, then nothing.
  Bytes jpeg = Jpeg(16, 16, 3, false);
  for (size_t i = 2; i + 8 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
      jpeg[i + 5] = jpeg[i + 6] = jpeg[i + 7] = jpeg[i + 8] = 0xFF;
      break;
    }
  jpeg.resize(jpeg.size() - 40);
  auto png = [](uint32_t side) {
    return pngtest::SimplePng(pngtest::Header(side, side, 8, 2), pngtest::Zlib(Bytes(64, 0)));
  };
  auto tiff = [](uint32_t side) {
    Bytes t = Tiff(64, 64, 0, false);
    // The width and length entries of the first directory (tags 256 and 257, LONG or SHORT).
    const uint32_t ifd = uint32_t(t[4]) | uint32_t(t[5]) << 8 | uint32_t(t[6]) << 16 | uint32_t(t[7]) << 24;
    const uint16_t entries = uint16_t(t[ifd] | t[ifd + 1] << 8);
    for (uint16_t e = 0; e < entries; ++e) {
      uint8_t* entry = &t[ifd + 2 + 12u * e];
      const uint16_t tag = uint16_t(entry[0] | entry[1] << 8);
      if (tag != 256 && tag != 257) continue;
      entry[2] = 4, entry[3] = 0;  // LONG
      for (int k = 0; k < 4; ++k) entry[8 + k] = uint8_t(side >> (8 * k));
    }
    return t;
  };
  const struct {
    const char* Name;
    Bytes Content;
    FileOutcome Outcome;
  } cases[] = {
      {"huge.jpg", jpeg, FileOutcome::LoadFailed},
      {"huge.png", png(300000), FileOutcome::LoadFailed},
      {"huge.tif", tiff(300000), FileOutcome::LoadFailed},
      {"largest.png", png(0x7FFFFFFF), FileOutcome::TooLarge},
      {"largest.tif", tiff(0xFFFFFFFF), FileOutcome::TooLarge},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string path = Write(c.Name, c.Content);
    ConvertedFile converted;
    const long long peak = PeakOf(path, converted);
    std::printf("%s: %s, peak %.2f MB\n", c.Name, OutcomeName(converted.Refusal), peak / 1048576.0);
    EXPECT_EQ(OutcomeName(converted.Refusal), std::string(OutcomeName(c.Outcome)));
    EXPECT_LE(peak, 64ll << 20);
  }
}

}  // namespace
