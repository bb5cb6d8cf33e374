#include "image/Orientation.h"

#include <algorithm>
#include <cstring>

#include "image/ParallelUnits.h"

namespace {

void SwapPixels(uint8_t* a, uint8_t* b) {
  uint8_t t[3];
  std::memcpy(t, a, 3);
  std::memcpy(a, b, 3);
  std::memcpy(b, t, 3);
}

void Mirror(uint8_t* row, int32_t width) {
  for (int32_t i = 0, j = width - 1; i < j; ++i, --j) SwapPixels(row + 3 * i, row + 3 * j);
}

// Row a read from its end into row b and b from its end into a: a half turn of two rows.
void SwapReversed(uint8_t* a, uint8_t* b, int32_t width) {
  for (int32_t i = 0; i < width; ++i)
    SwapPixels(a + 3 * static_cast<ptrdiff_t>(i), b + 3 * static_cast<ptrdiff_t>(width - 1 - i));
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
void TransposeStripe(const Bitmap& stored, Bitmap& turned, int orientation, int32_t stripe) {
  const int32_t width = stored.Width(), height = stored.Height();
  const bool flipColumns = orientation == 6 || orientation == 7;
  const bool flipRows = orientation == 7 || orientation == 8;
  const ptrdiff_t down = height > 1 ? stored.Row(1) - stored.Row(0) : 0;
  const ptrdiff_t outStep = flipColumns ? -3 : 3;
  const int32_t x0 = stripe * StripeRows, x1 = std::min(width, x0 + StripeRows);
  for (int32_t y0 = 0; y0 < height; y0 += BlockRows) {
    const int32_t y1 = std::min(height, y0 + BlockRows);
    for (int32_t x = x0; x < x1; ++x) {
      uint8_t* out = turned.Row(flipRows ? width - 1 - x : x) +
                     3 * static_cast<ptrdiff_t>(flipColumns ? height - 1 - y0 : y0);
      const uint8_t* in = stored.Row(y0) + 3 * static_cast<ptrdiff_t>(x);
      for (int32_t y = y0; y < y1; ++y, in += down, out += outStep) out[0] = in[0], out[1] = in[1], out[2] = in[2];
    }
  }
}

}  // namespace

bool TurnUpright(BitmapPtr& picture, int orientation) {
  if (!picture || orientation < 2 || orientation > 8) return true;
  picture->SetEncoding(PixelEncoding::Rgb24);
  if (picture->Encoding() != PixelEncoding::Rgb24) return false;
  Bitmap& p = *picture;
  const int32_t width = p.Width(), height = p.Height();
  const int threads = ThreadsFor(static_cast<double>(width) * height);
  const size_t rowBytes = 3 * static_cast<size_t>(width);
  switch (orientation) {
    case 2:
      RunUnits(threads, height, SafePoint{}, [&](int32_t y, int) { Mirror(p.Row(y), width); });
      return true;
    case 3:
      // Row pairs from the outside in; the middle row of an odd height turns alone.
      RunUnits(threads, (height + 1) / 2, SafePoint{}, [&](int32_t y, int) {
        if (y == height - 1 - y)
          Mirror(p.Row(y), width);
        else
          SwapReversed(p.Row(y), p.Row(height - 1 - y), width);
      });
      return true;
    case 4:
      RunUnits(threads, height / 2, SafePoint{}, [&](int32_t y, int) {
        std::swap_ranges(p.Row(y), p.Row(y) + rowBytes, p.Row(height - 1 - y));
      });
      return true;
    default: {
      BitmapPtr turned = Bitmap::Create(height, width);
      turned->SetEncoding(PixelEncoding::Rgb24);
      if (turned->Encoding() != PixelEncoding::Rgb24) return false;
      RunUnits(threads, (width + StripeRows - 1) / StripeRows, SafePoint{},
               [&](int32_t stripe, int) { TransposeStripe(p, *turned, orientation, stripe); });
      picture = std::move(turned);
      return true;
    }
  }
}
