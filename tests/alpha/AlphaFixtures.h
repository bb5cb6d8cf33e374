#pragma once
// Pictures with transparency made in code, for the alpha suite, the Pillow check and the
// cross-build comparison, and the scalar reference of their conversions.
#include <cstdint>
#include <string>
#include <vector>

#include "image/Bitmap.h"
#include "image/Resampler.h"

namespace alphatest {

using Bytes = std::vector<uint8_t>;

// A picture as top-down R, G, B, A bytes.
struct Rgba {
  int32_t Width = 0, Height = 0;
  Bytes Pixels;
};

// A PNG of truecolour with alpha (8 bits) of the picture.
Bytes RgbaPng(const Rgba& picture);

// 40 x 30: colour gradients under an opaque disc with a soft rim, the corners fully
// transparent over colours that must not show.
Rgba SoftDisc();
// 21 x 9: a transparent field hiding green, crossed by a 1-pixel opaque line of an
// orange-brown in each direction.
Rgba CrossedLines();
// A GIF: a 24 x 16 screen, a 20 x 12 image at (2, 2) with a transparent index (0).
Bytes TransparentGif();
// An uncompressed RGBA TIFF of 8 bits a sample in one strip, its alpha an extra sample:
// unassociated (the colours as they are) or associated (the colours stored multiplied
// by the alpha, rounded).
Bytes RgbaTiff(const Rgba& picture, bool associated);

// The fixtures by file name (PNG and GIF files).
struct Fixture {
  std::string Name;
  Bytes File;
};
std::vector<Fixture> Fixtures();

// The picture decoded with its transparency.
BitmapPtr DecodeWithAlpha(const Bytes& file);
// The picture's pixels as R, G, B, A (A 255 without opacity).
Rgba RgbaOf(const Bitmap& picture);
// The scalar reference conversion of `picture` to width x height: with opacity, or
// flattened onto `background` (R, G, B) when given.
Rgba ReferenceResize(const Bytes& file, int32_t width, int32_t height, const uint8_t* background = nullptr);

}  // namespace alphatest
