#pragma once
// Pictures, plans and the reference of the row path's resize, shared by its byte and its
// memory suites.
#include <cstdint>
#include <cstring>
#include <vector>

#include "image/Bitmap.h"
#include "image/Orientation.h"
#include "image/Resampler.h"
#include "image/RowResampler.h"

namespace rowfixtures {

// A generator of our own, so both builds draw the same numbers (splitmix64).
class Random {
 public:
  explicit Random(uint64_t seed) : State(seed) {}
  uint64_t Next() {
    uint64_t z = (State += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  uint8_t Byte() { return static_cast<uint8_t>(Next() >> 56); }
  int32_t Between(int32_t lo, int32_t hi) { return lo + int32_t(Next() % uint64_t(hi - lo + 1)); }

 private:
  uint64_t State;
};

// Where a picture's opacity falls below 255.
enum class Opacity { None, AllOpaque, FirstRow, MiddleRow, LastRow, Everywhere };

// A stored picture: random colours over a gradient (so both smooth parts and noise), and an
// opacity plane as asked: 255 everywhere but one pixel of the named row, or random.
inline BitmapPtr StoredPicture(uint64_t seed, int32_t width, int32_t height, Opacity opacity) {
  Random random(seed);
  BitmapPtr b = Bitmap::Create(width, height);
  b->SetEncoding(PixelEncoding::Rgb24);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < 3 * width; ++x)
      b->Row(y)[x] = static_cast<uint8_t>((x / 3 * 200 / width + y * 50 / height + (random.Byte() >> 2)) & 255);
  if (opacity == Opacity::None) return b;
  b->MakeAlpha(255);
  const int32_t row = opacity == Opacity::FirstRow ? 0 : opacity == Opacity::LastRow ? height - 1 : height / 2;
  if (opacity == Opacity::Everywhere)
    for (uint8_t& a : b->Alpha) a = random.Byte() | (random.Byte() & 1 ? 0 : 0x80);
  else if (opacity != Opacity::AllOpaque)
    b->AlphaRow(row)[width / 2] = 100;
  return b;
}

// Colour functions of a pixel alone, different for opaque pictures and transparent ones, so
// a resize that takes the wrong one shows.
inline void OpaqueTint(uint8_t* bgr, int32_t count) {
  for (int32_t x = 0; x < count; ++x, bgr += 3) {
    const uint8_t b = bgr[0], g = bgr[1], r = bgr[2];
    bgr[0] = static_cast<uint8_t>((b * 3 + g + 7) / 4);
    bgr[1] = static_cast<uint8_t>(255 - g / 2);
    bgr[2] = static_cast<uint8_t>(r ^ 0x35);
  }
}
inline void AlphaTint(uint8_t* bgr, int32_t count) {
  for (int32_t x = 0; x < count; ++x, bgr += 3) {
    const uint8_t b = bgr[0], r = bgr[2];
    bgr[0] = r;
    bgr[2] = static_cast<uint8_t>(b / 2 + 100);
  }
}

// The whole-picture path: the picture put together, an opacity of 255 everywhere dropped,
// turned upright, its colours converted, resized to the target with the window cut out.
inline BitmapPtr Reference(const Bitmap& stored, const RowResize& plan, ResamplePath path = ResamplePath::Reference) {
  BitmapPtr q = Bitmap::Create(stored.Width(), stored.Height());
  q->SetEncoding(PixelEncoding::Rgb24);
  for (int32_t y = 0; y < stored.Height(); ++y) std::memcpy(q->Row(y), stored.Row(y), 3 * size_t(stored.Width()));
  q->Alpha = stored.Alpha;
  q->DropOpaqueAlpha();
  if (!TurnUpright(q, plan.Orientation)) return nullptr;
  const RowColours& colours = q->HasAlpha() ? plan.AlphaColours : plan.OpaqueColours;
  if (colours)
    for (int32_t y = 0; y < q->Height(); ++y) colours(q->Row(y), q->Width());
  const int32_t width = plan.WindowWidth ? plan.WindowWidth : plan.TargetWidth;
  const int32_t height = plan.WindowHeight ? plan.WindowHeight : plan.TargetHeight;
  BitmapPtr window = Bitmap::Create(width, height);
  ResampleOptions options = plan.Options;
  options.Path = path;
  options.CoverWidth = plan.TargetWidth;
  options.CoverHeight = plan.TargetHeight;
  options.WindowLeft = plan.WindowLeft;
  options.WindowTop = plan.WindowTop;
  if (!Resample(*q, *window, Lanczos3Kernel, 3.0f, SafePoint{}, options)) return nullptr;
  return window;
}

// The stored rows in the form's order, into the sink; false when it refused or stopped.
inline bool Feed(const Bitmap& stored, RowSink& sink, bool bottomUp) {
  RowForm form;
  form.Width = stored.Width();
  form.Height = stored.Height();
  form.Alpha = stored.HasAlpha();
  form.BottomUp = bottomUp;
  if (!sink.Begin(form)) return false;
  for (int32_t i = 0; i < form.Height; ++i) {
    const int32_t y = bottomUp ? form.Height - 1 - i : i;
    std::memcpy(sink.ColourRow(), stored.Row(y), 3 * size_t(form.Width));
    if (form.Alpha) std::memcpy(sink.OpacityRow(), stored.AlphaRow(y), size_t(form.Width));
    if (!sink.Commit()) return false;
  }
  return true;
}

// A picture's bytes: its colours, top row first, then its opacity when it has one.
inline std::vector<uint8_t> BytesOf(const Bitmap& b) {
  std::vector<uint8_t> out;
  for (int32_t y = 0; y < b.Height(); ++y) out.insert(out.end(), b.Row(y), b.Row(y) + 3 * b.Width());
  out.insert(out.end(), b.Alpha.begin(), b.Alpha.end());
  return out;
}

}  // namespace rowfixtures
