// What the load of one file holds at its peak stays within what the read-ahead counts for
// it (DeclaredConversion::LoadBytes), for every decoder, and that count is not far above
// it. Every heap block of this program is counted, those of libjpeg-turbo too
// (tests/HeapCount), so this is a program of its own, for the host without sanitizers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/LoadPeak.h"
#include "tests/loader/PictureFixtures.h"
#include "tests/pipeline/RunFixture.h"
#include "tests/png/PngTestSupport.h"

namespace {

using namespace pipelinetest;
using fixtures::Bytes;

// An APP1 segment with an Exif block whose orientation is `orientation`, for a JPEG.
// The TIFF block holds one IFD entry: tag 0x0112, type SHORT, count 1.
Bytes ExifSegment(uint8_t orientation) {
  return {0xFF, 0xE1, 0, 34, 'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0,
          0x12, 0x01, 3, 0, 1, 0, 0, 0, orientation, 0, 0, 0, 0, 0, 0, 0};
}

// A 24-bit BMP written byte by byte, so that no row memory of this program is given back
// for the load to take.
Bytes Bmp(int32_t width, int32_t height) {
  const uint32_t stride = (3 * uint32_t(width) + 3) & ~3u;
  Bytes f(54 + size_t(stride) * height, 0x5A);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + i] = uint8_t(v >> (8 * i));
  };
  std::memset(f.data(), 0, 54);
  f[0] = 'B', f[1] = 'M';
  put32(2, uint32_t(f.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, uint32_t(width));
  put32(22, uint32_t(height));
  f[26] = 1, f[28] = 24;
  return f;
}

Bytes Jpeg(int width, int height, int components, bool progressive, int lumaAcross = 2, int lumaDown = 2) {
  fixtures::JpegForm form;
  form.Name = "memory";
  form.Width = width, form.Height = height, form.Components = components, form.Progressive = progressive;
  form.LumaAcross = lumaAcross, form.LumaDown = lumaDown;
  return fixtures::EncodeJpeg(form);
}

Bytes Gif(int width, int height) {
  Bytes indices;
  for (int i = 0; i < width * height; ++i) indices.push_back(uint8_t((i * 31 / 7) % 4));
  fixtures::GifImage image;
  image.Width = uint16_t(width), image.Height = uint16_t(height);
  image.PixelData = fixtures::GifPixelData(indices, 2);
  return fixtures::GifFile(uint16_t(width), uint16_t(height), {0, 0, 0, 90, 90, 90, 180, 180, 180, 250, 250, 250}, 0, {image});
}

class LoadMemory : public RunFixture {};

// Each picture larger than the one before by more than a quarter, so none is made in row
// memory that an earlier one gave back.
TEST_F(LoadMemory, PeakStaysWithinWhatTheReadAheadCounts) {
  std::vector<std::pair<std::string, Bytes>> files;
  files.push_back({"a.gif", Gif(700, 500)});
  files.push_back({"b.jpg", Jpeg(1000, 700, 3, false)});
  files.push_back({"c.jpg", Jpeg(1300, 900, 3, true, 1, 1)});
  files.push_back({"d.jpg", Jpeg(1500, 1100, 4, false, 1, 1)});
  files.push_back({"e.png", pngtest::EncodePng(pngtest::RandomImage(1800, 1300, 8, 2, 3), false, {0, 1, 4})});
  files.push_back({"f.png", pngtest::EncodePng(pngtest::RandomImage(2100, 1500, 8, 3, 5), false, {0})});
  Bytes turned = Jpeg(2300, 1800, 3, false);
  const Bytes exif = ExifSegment(6);
  turned.insert(turned.begin() + 2, exif.begin(), exif.end());
  files.push_back({"g.jpg", turned});
  files.push_back({"h.bmp", Bmp(2700, 2100)});
  // The host build's HEIF fixtures: a grid of 2900 x 2500, a 10-bit picture of 3400 x 2700
  // turned by irot.
  for (const char* name : {"memory-grid.heic", "memory-10.heic"}) {
    const Bytes heif = ReadBytes(std::string(PICTRIM_HEIF_FIXTURES) + "/" + name);
    ASSERT_FALSE(heif.empty()) << name;
    files.push_back({name, heif});
  }
  std::vector<std::string> paths;
  for (const auto& f : files) {
    paths.push_back(In(Src, f.first));
    WriteBytes(paths.back(), std::string(f.second.begin(), f.second.end()));
  }

  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    ExpectLoadWithinItsCount(path, State, path.substr(path.size() - 5));
  }
}

}  // namespace
