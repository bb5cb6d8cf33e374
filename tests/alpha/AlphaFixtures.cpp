#include "tests/alpha/AlphaFixtures.h"

#include <cmath>

#include "codecs/PictureLoader.h"
#include "tests/loader/PictureFixtures.h"
#include "tests/png/PngTestSupport.h"

namespace alphatest {

Bytes RgbaPng(const Rgba& picture) {
  pngtest::Bytes raw;
  for (int32_t y = 0; y < picture.Height; ++y) {
    raw.push_back(0);
    const uint8_t* row = picture.Pixels.data() + 4 * static_cast<size_t>(picture.Width) * y;
    raw.insert(raw.end(), row, row + 4 * picture.Width);
  }
  return pngtest::SimplePng(pngtest::Header(picture.Width, picture.Height, 8, 6), pngtest::Zlib(raw));
}

Rgba SoftDisc() {
  Rgba p{40, 30, Bytes(40 * 30 * 4)};
  for (int y = 0; y < p.Height; ++y)
    for (int x = 0; x < p.Width; ++x) {
      uint8_t* q = p.Pixels.data() + 4 * (y * p.Width + x);
      const double d = std::hypot(x - 19.5, (y - 14.5) * 1.3);
      const double cover = std::fmin(1.0, std::fmax(0.0, (16.0 - d) / 4.0));
      q[0] = static_cast<uint8_t>(6 * x);
      q[1] = static_cast<uint8_t>(255 - 8 * y);
      q[2] = static_cast<uint8_t>(40 + 3 * (x + y));
      q[3] = static_cast<uint8_t>(std::lround(255 * cover));
      if (q[3] == 0) q[0] = 255, q[1] = 0, q[2] = 255;  // hidden magenta
    }
  return p;
}

Rgba CrossedLines() {
  Rgba p{21, 9, Bytes(21 * 9 * 4)};
  for (int y = 0; y < p.Height; ++y)
    for (int x = 0; x < p.Width; ++x) {
      uint8_t* q = p.Pixels.data() + 4 * (y * p.Width + x);
      const bool line = x == 10 || y == 4;
      q[0] = line ? 201 : 0;
      q[1] = line ? 99 : 255;
      q[2] = line ? 37 : 0;
      q[3] = line ? 255 : 0;
    }
  return p;
}

Bytes TransparentGif() {
  const fixtures::Bytes table = {9, 200, 9, 250, 40, 30, 30, 60, 240, 250, 250, 250};  // 4 entries
  fixtures::Bytes indices;
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 20; ++x) indices.push_back(static_cast<uint8_t>((x / 3 + y / 2) % 4 == 0 ? 0 : 1 + (x + y) % 3));
  fixtures::GifImage image;
  image.Left = 2, image.Top = 2, image.Width = 20, image.Height = 12;
  image.PixelData = fixtures::GifPixelData(indices, 2);
  fixtures::Bytes gif = fixtures::GifFile(24, 16, table, 3, {image});
  // A graphic control block before the image: transparency on, index 0.
  const fixtures::Bytes control = {0x21, 0xF9, 4, 0x01, 0, 0, 0, 0};
  gif.insert(gif.begin() + 13 + static_cast<ptrdiff_t>(table.size()), control.begin(), control.end());
  return gif;
}

Bytes RgbaTiff(const Rgba& picture, bool associated) {
  Bytes b = {'I', 'I', 42, 0, 8, 0, 0, 0};
  const auto put = [&b](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  const uint16_t entries = 11;
  const uint32_t bitsAt = 8 + 2 + 12 * entries + 4, pixelsAt = bitsAt + 8;
  const uint32_t pixelBytes = static_cast<uint32_t>(picture.Pixels.size());
  put(entries, 2);
  const auto entry = [&](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    put(tag, 2), put(type, 2), put(count, 4), put(value, 4);
  };
  entry(256, 4, 1, static_cast<uint32_t>(picture.Width));
  entry(257, 4, 1, static_cast<uint32_t>(picture.Height));
  entry(258, 3, 4, bitsAt);  // 8, 8, 8, 8
  entry(259, 3, 1, 1);       // uncompressed
  entry(262, 3, 1, 2);       // RGB
  entry(273, 4, 1, pixelsAt);
  entry(277, 3, 1, 4);
  entry(278, 4, 1, static_cast<uint32_t>(picture.Height));
  entry(279, 4, 1, pixelBytes);
  entry(284, 3, 1, 1);                    // chunky
  entry(338, 3, 1, associated ? 1 : 2);  // extra sample: associated or unassociated alpha
  put(0, 4);
  for (int k = 0; k < 4; ++k) put(8, 2);
  for (size_t i = 0; i < picture.Pixels.size(); i += 4) {
    const unsigned a = picture.Pixels[i + 3];
    for (int c = 0; c < 3; ++c)
      b.push_back(associated ? static_cast<uint8_t>((picture.Pixels[i + c] * a + 127) / 255) : picture.Pixels[i + c]);
    b.push_back(static_cast<uint8_t>(a));
  }
  return b;
}

std::vector<Fixture> Fixtures() {
  return {{"disc.png", RgbaPng(SoftDisc())},
          {"lines.png", RgbaPng(CrossedLines())},
          {"cells.gif", TransparentGif()},
          {"disc-straight.tif", RgbaTiff(SoftDisc(), false)},
          {"disc-associated.tif", RgbaTiff(SoftDisc(), true)}};
}

BitmapPtr DecodeWithAlpha(const Bytes& file) { return DecodePicture(file.data(), file.size(), nullptr, true, true); }

Rgba RgbaOf(const Bitmap& picture) {
  Rgba out{picture.Width(), picture.Height(), {}};
  for (int32_t y = 0; y < picture.Height(); ++y)
    for (int32_t x = 0; x < picture.Width(); ++x) {
      const uint8_t* p = picture.Row(y) + 3 * x;
      out.Pixels.insert(out.Pixels.end(), {p[2], p[1], p[0], picture.HasAlpha() ? picture.AlphaRow(y)[x] : uint8_t(255)});
    }
  return out;
}

Rgba ReferenceResize(const Bytes& file, int32_t width, int32_t height, const uint8_t* background) {
  BitmapPtr source = DecodeWithAlpha(file);
  if (!source) return {};
  BitmapPtr dest = Bitmap::Create(width, height);
  ResampleOptions options;
  options.Path = ResamplePath::Reference;
  if (background) {
    options.FlattenOnto = true;
    options.Background = {background[2], background[1], background[0]};
  }
  if (!Resample(*source, *dest, Lanczos3Kernel, 3.0f, SafePoint{}, options)) return {};
  return RgbaOf(*dest);
}

}  // namespace alphatest
