// What encoding a WebP file holds at its peak stays within WebpEncodePeakBytes, which the
// read-ahead counts when it makes outputs ahead, for pictures that are hard and easy to
// code, with and without opacity, lossy and lossless, wide, tall and small; and for the
// hardest content of a large picture, the count is not far above it.
// Every heap block of this program is counted, libwebp's too (tests/HeapCount), so this is
// a program of its own, for the host without sanitizers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "codecs/WebpEncoder.h"
#include "tests/HeapCount.h"

namespace {

enum class Content { Flat, Photo, Noise };

// BGR rows (and an opacity plane) of a kind of content: one colour, smooth gradients with
// a little noise, or noise in every byte, which gives the lossy coder the most tokens and
// the lossless one no repeats.
BitmapPtr MakePicture(int32_t width, int32_t height, Content content, bool alpha) {
  BitmapPtr b = Bitmap::Create(width, height);
  b->SetEncoding(PixelEncoding::Rgb24);
  if (alpha) b->Alpha.assign(size_t(width) * height, 255);
  uint32_t noise = 12345;
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* p = b->Row(y);
    for (int32_t x = 0; x < width; ++x, p += 3) {
      noise = noise * 1103515245u + 12345u;
      const uint8_t n = uint8_t(noise >> 24);
      switch (content) {
        case Content::Flat: p[0] = 40, p[1] = 90, p[2] = 200; break;
        case Content::Photo:
          p[0] = uint8_t(x * 255 / width + (n >> 5)), p[1] = uint8_t(y * 255 / height), p[2] = uint8_t((x + y) / 7 + (n >> 6));
          break;
        case Content::Noise: p[0] = n, p[1] = uint8_t(noise >> 16), p[2] = uint8_t(noise >> 8); break;
      }
      if (alpha) b->AlphaRow(y)[x] = content == Content::Noise ? uint8_t(noise) : uint8_t(x < width / 2 ? 255 : x % 256);
    }
  }
  return b;
}

struct Case {
  const char* Name;
  int32_t Width, Height;
  Content Kind;
  bool Lossless, Alpha;
  // The hardest content at a size of a megapixel or more, where the count is to be close.
  bool Close;
};

// Each case's picture is made before the count starts; the encoder's blocks are what is
// counted.
TEST(WebpEncodeMemory, PeakStaysWithinWhatIsCounted) {
  const Case cases[] = {
      {"photo lossy", 1600, 1200, Content::Photo, false, false, false},
      {"noise lossy", 1600, 1200, Content::Noise, false, false, true},
      {"flat lossy", 1600, 1200, Content::Flat, false, false, false},
      {"photo lossy alpha", 1600, 1200, Content::Photo, false, true, false},
      {"noise lossy alpha", 1600, 1200, Content::Noise, false, true, true},
      {"photo lossless", 1600, 1200, Content::Photo, true, false, true},
      {"noise lossless", 1600, 1200, Content::Noise, true, false, true},
      {"flat lossless", 1600, 1200, Content::Flat, true, false, false},
      {"noise lossless alpha", 1600, 1200, Content::Noise, true, true, true},
      {"narrow noise lossy", 17, 3001, Content::Noise, false, false, false},
      {"narrow noise lossless alpha", 3001, 17, Content::Noise, true, true, false},
      {"small photo lossy", 64, 48, Content::Photo, false, false, false},
      {"small noise lossless", 64, 48, Content::Noise, true, false, false},
      {"narrow noise lossy alpha", 3001, 17, Content::Noise, false, true, false},
      {"tall noise lossless", 17, 3001, Content::Noise, true, false, false},
      {"wide noise lossless", 8000, 9, Content::Noise, true, false, false},
      {"mid noise lossless", 800, 600, Content::Noise, true, false, false},
      {"mid photo lossless", 800, 600, Content::Photo, true, false, false},
      {"big photo lossless", 3000, 2400, Content::Photo, true, false, true},
      {"big noise lossy alpha", 3000, 2400, Content::Noise, false, true, true},
      {"mid noise lossy alpha", 800, 600, Content::Noise, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    BitmapPtr picture = MakePicture(c.Width, c.Height, c.Kind, c.Alpha);
    const WebpOptions options{90, c.Lossless};
    std::vector<uint8_t> file;
    file.reserve(size_t(c.Width) * c.Height * 5 + 65536);  // the output is not the encoder's
    const HeapPeak heap;
    ASSERT_EQ(EncodeWebp(*picture, options, {}, file), WebpWrite::Written);
    const long long peak = heap.Bytes();
    const uint64_t counted = WebpEncodePeakBytes(c.Width, c.Height, options, c.Alpha);
    std::printf("%s: peak %.2f MB (%.1f bytes a pixel), counted %.2f MB\n", c.Name, peak / 1048576.0,
                double(peak) / (double(c.Width) * c.Height), counted / 1048576.0);
    EXPECT_LE(peak, static_cast<long long>(counted));
    if (c.Close) {
      EXPECT_LE(static_cast<long long>(counted), 2 * peak) << "counted far above the peak";
    }
  }
}

}  // namespace
