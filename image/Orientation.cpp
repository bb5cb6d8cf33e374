#include "image/Orientation.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "image/ParallelUnits.h"

namespace {

// The rows of one plane of a picture: its Rgb24 colours (3 bytes a pixel, rows bottom-up)
// or its opacity (1 byte a pixel, rows top first).
struct Plane {
  uint8_t* Top;     // row 0
  ptrdiff_t Down;   // from row y to row y + 1
  int32_t Width, Height;
  uint8_t* Row(int32_t y) const { return Top + Down * y; }
};

Plane ColourPlane(Bitmap& b) {
  return {b.Row(0), b.Height() > 1 ? b.Row(1) - b.Row(0) : 0, b.Width(), b.Height()};
}

Plane AlphaPlane(uint8_t* alpha, int32_t width, int32_t height) {
  return {alpha, static_cast<ptrdiff_t>(width), width, height};
}

template <int Bytes>
void SwapPixels(uint8_t* a, uint8_t* b) {
  uint8_t t[Bytes];
  std::memcpy(t, a, Bytes);
  std::memcpy(a, b, Bytes);
  std::memcpy(b, t, Bytes);
}

template <int Bytes>
void Mirror(uint8_t* row, int32_t width) {
  for (int32_t i = 0, j = width - 1; i < j; ++i, --j)
    SwapPixels<Bytes>(row + Bytes * static_cast<ptrdiff_t>(i), row + Bytes * static_cast<ptrdiff_t>(j));
}

// Row a read from its end into row b and b from its end into a: a half turn of two rows.
template <int Bytes>
void SwapReversed(uint8_t* a, uint8_t* b, int32_t width) {
  for (int32_t i = 0; i < width; ++i)
    SwapPixels<Bytes>(a + Bytes * static_cast<ptrdiff_t>(i), b + Bytes * static_cast<ptrdiff_t>(width - 1 - i));
}

// Turning is bound by memory, which a few threads share better than one.
int ThreadsFor(double pixels) {
  constexpr double PixelsPerThread = 2.0e6;
  constexpr int MaxThreads = 4;
  return std::clamp(static_cast<int>(pixels / PixelsPerThread), 1, MaxThreads);
}

// Orientations 5 to 8: the stored pixel (x, y) goes to column y or H - 1 - y, row x or
// W - 1 - x of the turned picture. Turned rows are written a stripe at a time, each a run
// of consecutive pixels, from stored columns read down a block of rows; so the writes
// stream and the stored rows of a block stay in the cache.
constexpr int32_t StripeRows = 32;
constexpr int32_t BlockRows = 64;

// One stripe of turned rows: those of stored columns stripe x StripeRows onwards.
template <int Bytes>
void TransposeStripe(const Plane& stored, const Plane& turned, int orientation, int32_t stripe) {
  const int32_t width = stored.Width, height = stored.Height;
  const bool flipColumns = orientation == 6 || orientation == 7;
  const bool flipRows = orientation == 7 || orientation == 8;
  const ptrdiff_t outStep = flipColumns ? -Bytes : Bytes;
  const int32_t x0 = stripe * StripeRows, x1 = std::min(width, x0 + StripeRows);
  for (int32_t y0 = 0; y0 < height; y0 += BlockRows) {
    const int32_t y1 = std::min(height, y0 + BlockRows);
    for (int32_t x = x0; x < x1; ++x) {
      uint8_t* out = turned.Row(flipRows ? width - 1 - x : x) +
                     Bytes * static_cast<ptrdiff_t>(flipColumns ? height - 1 - y0 : y0);
      const uint8_t* in = stored.Row(y0) + Bytes * static_cast<ptrdiff_t>(x);
      for (int32_t y = y0; y < y1; ++y, in += stored.Down, out += outStep)
        for (int k = 0; k < Bytes; ++k) out[k] = in[k];
    }
  }
}

// Orientations 2 to 4, in place.
template <int Bytes>
void TurnInPlace(const Plane& p, int orientation) {
  const int32_t width = p.Width, height = p.Height;
  const int threads = ThreadsFor(static_cast<double>(width) * height);
  const size_t rowBytes = Bytes * static_cast<size_t>(width);
  switch (orientation) {
    case 2:
      RunUnits(threads, height, SafePoint{}, [&](int32_t y, int) { Mirror<Bytes>(p.Row(y), width); });
      return;
    case 3:
      // Row pairs from the outside in; the middle row of an odd height turns alone.
      RunUnits(threads, (height + 1) / 2, SafePoint{}, [&](int32_t y, int) {
        if (y == height - 1 - y)
          Mirror<Bytes>(p.Row(y), width);
        else
          SwapReversed<Bytes>(p.Row(y), p.Row(height - 1 - y), width);
      });
      return;
    default:
      RunUnits(threads, height / 2, SafePoint{}, [&](int32_t y, int) {
        std::swap_ranges(p.Row(y), p.Row(y) + rowBytes, p.Row(height - 1 - y));
      });
      return;
  }
}

template <int Bytes>
void Transpose(const Plane& stored, const Plane& turned, int orientation) {
  const int threads = ThreadsFor(static_cast<double>(stored.Width) * stored.Height);
  RunUnits(threads, (stored.Width + StripeRows - 1) / StripeRows, SafePoint{},
           [&](int32_t stripe, int) { TransposeStripe<Bytes>(stored, turned, orientation, stripe); });
}

}  // namespace

bool TurnUpright(BitmapPtr& picture, int orientation) {
  if (!picture || orientation < 2 || orientation > 8) return true;
  picture->SetEncoding(PixelEncoding::Rgb24);
  if (picture->Encoding() != PixelEncoding::Rgb24) return false;
  Bitmap& p = *picture;
  const int32_t width = p.Width(), height = p.Height();
  if (orientation <= 4) {
    TurnInPlace<3>(ColourPlane(p), orientation);
    if (p.HasAlpha()) TurnInPlace<1>(AlphaPlane(p.Alpha.data(), width, height), orientation);
    return true;
  }
  BitmapPtr turned = Bitmap::Create(height, width);
  turned->SetEncoding(PixelEncoding::Rgb24);
  if (turned->Encoding() != PixelEncoding::Rgb24) return false;
  if (p.HasAlpha()) {
    try {
      turned->Alpha.resize(p.Alpha.size());
    } catch (const std::bad_alloc&) {
      return false;
    }
    Transpose<1>(AlphaPlane(p.Alpha.data(), width, height), AlphaPlane(turned->Alpha.data(), height, width),
                 orientation);
  }
  Transpose<3>(ColourPlane(p), ColourPlane(*turned), orientation);
  picture = std::move(turned);
  return true;
}
