// Resampler kernels in 128-bit double lanes (SSE2, the baseline of both builds).
// Each lane follows the scalar rule exactly: sum + value x weight in double (the product
// is exact), rounded to single after every tap; sums become bytes with halves to even
// (the processor's default rounding).
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "image/ResamplerKernels.h"

namespace {

using resampler::HorizontalGroup;
using resampler::VerticalBand;

inline __m128d RoundToSingle(__m128d x) { return _mm_cvtps_pd(_mm_cvtpd_ps(x)); }

inline __m128d AddTap(__m128d sum, __m128d value, __m128d weight) {
  return RoundToSingle(_mm_add_pd(sum, _mm_mul_pd(value, weight)));
}

// Two sums to two int32 lanes in 0 .. 255 (max before min sends a NaN to 0).
inline __m128i SumsToInts(__m128d sum) {
  const __m128d clamped = _mm_min_pd(_mm_max_pd(sum, _mm_setzero_pd()), _mm_set1_pd(255.0));
  return _mm_cvtpd_epi32(clamped);
}

// One byte in the scalar form of the same rule (row tails).
inline uint8_t TailByte(const uint8_t* const* rows, const double* weights, int32_t taps,
                        ptrdiff_t x) {
  __m128d sum = _mm_setzero_pd();
  for (int32_t t = 0; t < taps; ++t)
    sum = AddTap(sum, _mm_set_sd(rows[t][x]), _mm_set_sd(weights[t]));
  return static_cast<uint8_t>(_mm_cvtsi128_si32(SumsToInts(sum)));
}

// The extended line of one row as doubles, three per position.
void BuildLine(const uint8_t* source, const HorizontalGroup& group, double* line) {
  for (int32_t p = 0; p < group.ExtendedCount; ++p) {
    const uint8_t* pixel = source + 3 * static_cast<ptrdiff_t>(group.ExtendedPixel[p]);
    line[3 * p] = pixel[0];
    line[3 * p + 1] = pixel[1];
    line[3 * p + 2] = pixel[2];
  }
}

size_t HorizontalScratch(const resampler::AxisPlan&, int32_t extendedCount) {
  return 3 * static_cast<size_t>(extendedCount);
}

// One row at a time: blue and green in one register, red alone in another; two output
// pixels at a time so that the rounding chains of one hide the latency of the other's.
void HorizontalRow(const HorizontalGroup& group, const double* line, uint8_t* dest) {
  const int32_t width = group.Plan->Count;
  const int32_t taps = group.Plan->TapCount;
  const int32_t* first = group.Plan->First;
  const double* weights = group.Plan->Weights;
  int32_t i = 0;
  const auto store = [&](int32_t at, __m128d blueGreen, __m128d red) {
    const __m128i bg = SumsToInts(blueGreen);
    const __m128i r = SumsToInts(red);
    uint8_t* out = dest + 3 * static_cast<ptrdiff_t>(at);
    out[0] = static_cast<uint8_t>(_mm_cvtsi128_si32(bg));
    out[1] = static_cast<uint8_t>(_mm_cvtsi128_si32(_mm_srli_si128(bg, 4)));
    out[2] = static_cast<uint8_t>(_mm_cvtsi128_si32(r));
  };
  for (; i + 2 <= width; i += 2) {
    const double* l0 = line + 3 * static_cast<ptrdiff_t>(first[i]);
    const double* l1 = line + 3 * static_cast<ptrdiff_t>(first[i + 1]);
    const double* w0 = weights + static_cast<ptrdiff_t>(i) * taps;
    const double* w1 = w0 + taps;
    __m128d bg0 = _mm_setzero_pd(), r0 = _mm_setzero_pd();
    __m128d bg1 = _mm_setzero_pd(), r1 = _mm_setzero_pd();
    for (int32_t t = 0; t < taps; ++t) {
      const __m128d wa = _mm_set1_pd(w0[t]);
      const __m128d wb = _mm_set1_pd(w1[t]);
      bg0 = AddTap(bg0, _mm_loadu_pd(l0 + 3 * t), wa);
      r0 = AddTap(r0, _mm_load_sd(l0 + 3 * t + 2), wa);
      bg1 = AddTap(bg1, _mm_loadu_pd(l1 + 3 * t), wb);
      r1 = AddTap(r1, _mm_load_sd(l1 + 3 * t + 2), wb);
    }
    store(i, bg0, r0);
    store(i + 1, bg1, r1);
  }
  for (; i < width; ++i) {
    const double* l0 = line + 3 * static_cast<ptrdiff_t>(first[i]);
    const double* w0 = weights + static_cast<ptrdiff_t>(i) * taps;
    __m128d bg0 = _mm_setzero_pd(), r0 = _mm_setzero_pd();
    for (int32_t t = 0; t < taps; ++t) {
      const __m128d wa = _mm_set1_pd(w0[t]);
      bg0 = AddTap(bg0, _mm_loadu_pd(l0 + 3 * t), wa);
      r0 = AddTap(r0, _mm_load_sd(l0 + 3 * t + 2), wa);
    }
    store(i, bg0, r0);
  }
}

void Horizontal(const HorizontalGroup& group) {
  for (int r = 0; r < resampler::GroupRows; ++r) {
    if (r > 0 && group.Source[r] == group.Source[r - 1]) continue;  // a repeated last row
    BuildLine(group.Source[r], group, group.Scratch);
    HorizontalRow(group, group.Scratch, group.Dest[r]);
  }
}

// Bytes x .. x + 7 of a row as four pairs of doubles.
inline void LoadEight(const uint8_t* p, __m128d& a, __m128d& b, __m128d& c, __m128d& d) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i words = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
  const __m128i lo = _mm_unpacklo_epi16(words, zero);
  const __m128i hi = _mm_unpackhi_epi16(words, zero);
  a = _mm_cvtepi32_pd(lo);
  b = _mm_cvtepi32_pd(_mm_srli_si128(lo, 8));
  c = _mm_cvtepi32_pd(hi);
  d = _mm_cvtepi32_pd(_mm_srli_si128(hi, 8));
}

inline __m128i PackEight(__m128d a, __m128d b, __m128d c, __m128d d) {
  const __m128i ab = _mm_unpacklo_epi64(SumsToInts(a), SumsToInts(b));
  const __m128i cd = _mm_unpacklo_epi64(SumsToInts(c), SumsToInts(d));
  const __m128i words = _mm_packs_epi32(ab, cd);
  return _mm_packus_epi16(words, words);
}

// Adds every tap of the eight bytes at x of the rows to four pairs of sums, tap by tap
// in order, so that a whole column and a streamed one round alike.
inline void AddColumnTaps(const uint8_t* const* rows, const double* weights, int32_t taps, ptrdiff_t x,
                          __m128d& s0, __m128d& s1, __m128d& s2, __m128d& s3) {
  for (int32_t t = 0; t < taps; ++t) {
    const __m128d w = _mm_set1_pd(weights[t]);
    __m128d v0, v1, v2, v3;
    LoadEight(rows[t] + x, v0, v1, v2, v3);
    s0 = AddTap(s0, v0, w);
    s1 = AddTap(s1, v1, w);
    s2 = AddTap(s2, v2, w);
    s3 = AddTap(s3, v3, w);
  }
}

// Eight bytes of a row at a time (four rounding chains); the last few bytes, which an
// 8-byte load would read past the row's end, one at a time.
void VerticalRow(const uint8_t* const* rows, const double* weights, int32_t taps,
                 int32_t byteCount, uint8_t* dest) {
  ptrdiff_t x = 0;
  for (; x + 8 <= byteCount; x += 8) {
    __m128d s0 = _mm_setzero_pd(), s1 = _mm_setzero_pd();
    __m128d s2 = _mm_setzero_pd(), s3 = _mm_setzero_pd();
    AddColumnTaps(rows, weights, taps, x, s0, s1, s2, s3);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dest + x), PackEight(s0, s1, s2, s3));
  }
  for (; x < byteCount; ++x) dest[x] = TailByte(rows, weights, taps, x);
}

size_t VerticalScratch(const resampler::AxisPlan&) { return 0; }

void Vertical(const VerticalBand& band) {
  const int32_t taps = band.Plan->TapCount;
  for (int32_t r = band.FirstRow; r < band.EndRow; ++r)
    VerticalRow(band.ExtendedRows + band.Plan->First[r],
                band.Plan->Weights + static_cast<ptrdiff_t>(r) * taps, taps, band.ByteCount,
                band.DestTop + r * band.DestStep);
}

}  // namespace

namespace resampler {

const Kernels Sse2Kernels = {HorizontalScratch, Horizontal, VerticalScratch, Vertical};

void AccumulateColumns(const uint8_t* const* rows, const double* weights, int32_t taps,
                       int32_t byteCount, double* sums) {
  ptrdiff_t x = 0;
  for (; x + 8 <= byteCount; x += 8) {
    __m128d s0 = _mm_loadu_pd(sums + x), s1 = _mm_loadu_pd(sums + x + 2);
    __m128d s2 = _mm_loadu_pd(sums + x + 4), s3 = _mm_loadu_pd(sums + x + 6);
    AddColumnTaps(rows, weights, taps, x, s0, s1, s2, s3);
    _mm_storeu_pd(sums + x, s0);
    _mm_storeu_pd(sums + x + 2, s1);
    _mm_storeu_pd(sums + x + 4, s2);
    _mm_storeu_pd(sums + x + 6, s3);
  }
  for (; x < byteCount; ++x) {
    __m128d sum = _mm_load_sd(sums + x);
    for (int32_t t = 0; t < taps; ++t)
      sum = AddTap(sum, _mm_set_sd(rows[t][x]), _mm_set_sd(weights[t]));
    _mm_store_sd(sums + x, sum);
  }
}

void AccumulatePixels(const uint8_t* row, const int32_t* pixels, const double* weights,
                      int32_t taps, double* sums) {
  __m128d blueGreen = _mm_loadu_pd(sums), red = _mm_load_sd(sums + 2);
  for (int32_t t = 0; t < taps; ++t) {
    const uint8_t* p = row + 3 * static_cast<ptrdiff_t>(pixels[t]);
    const __m128d w = _mm_set1_pd(weights[t]);
    blueGreen = AddTap(blueGreen, _mm_set_pd(p[1], p[0]), w);
    red = AddTap(red, _mm_set_sd(p[2]), w);
  }
  _mm_storeu_pd(sums, blueGreen);
  _mm_store_sd(sums + 2, red);
}

}  // namespace resampler
