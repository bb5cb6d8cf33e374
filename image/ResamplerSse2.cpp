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

// ---------------------------------------------------------------------------------------
// Pictures with opacity: a pixel's four values in two registers (blue and green, red and
// opacity).

namespace {

void AlphaPixel(const double* line, const double* weights, int32_t taps, double* sums) {
  __m128d bg = _mm_loadu_pd(sums), ra = _mm_loadu_pd(sums + 2);
  for (int32_t t = 0; t < taps; ++t) {
    const __m128d w = _mm_set1_pd(weights[t]);
    bg = AddTap(bg, _mm_loadu_pd(line + 4 * t), w);
    ra = AddTap(ra, _mm_loadu_pd(line + 4 * t + 2), w);
  }
  _mm_storeu_pd(sums, bg);
  _mm_storeu_pd(sums + 2, ra);
}

inline void StoreFour(float* out, __m128d bg, __m128d ra) {
  _mm_storeu_ps(out, _mm_movelh_ps(_mm_cvtpd_ps(bg), _mm_cvtpd_ps(ra)));
}

// Two output pixels at a time, so that the rounding chains of one hide the other's.
void AlphaRow(const double* line, const resampler::AxisPlan& plan, float* out) {
  const int32_t taps = plan.TapCount;
  int32_t i = 0;
  for (; i + 2 <= plan.Count; i += 2) {
    const double* l0 = line + 4 * static_cast<ptrdiff_t>(plan.First[i]);
    const double* l1 = line + 4 * static_cast<ptrdiff_t>(plan.First[i + 1]);
    const double* w0 = plan.Weights + static_cast<ptrdiff_t>(i) * taps;
    const double* w1 = w0 + taps;
    __m128d bg0 = _mm_setzero_pd(), ra0 = _mm_setzero_pd();
    __m128d bg1 = _mm_setzero_pd(), ra1 = _mm_setzero_pd();
    for (int32_t t = 0; t < taps; ++t) {
      const __m128d wa = _mm_set1_pd(w0[t]), wb = _mm_set1_pd(w1[t]);
      bg0 = AddTap(bg0, _mm_loadu_pd(l0 + 4 * t), wa);
      ra0 = AddTap(ra0, _mm_loadu_pd(l0 + 4 * t + 2), wa);
      bg1 = AddTap(bg1, _mm_loadu_pd(l1 + 4 * t), wb);
      ra1 = AddTap(ra1, _mm_loadu_pd(l1 + 4 * t + 2), wb);
    }
    StoreFour(out + 4 * static_cast<ptrdiff_t>(i), bg0, ra0);
    StoreFour(out + 4 * static_cast<ptrdiff_t>(i) + 4, bg1, ra1);
  }
  for (; i < plan.Count; ++i) {
    double sums[4] = {0, 0, 0, 0};
    AlphaPixel(line + 4 * static_cast<ptrdiff_t>(plan.First[i]), plan.Weights + static_cast<ptrdiff_t>(i) * taps,
               taps, sums);
    StoreFour(out + 4 * static_cast<ptrdiff_t>(i), _mm_loadu_pd(sums), _mm_loadu_pd(sums + 2));
  }
}

// Eight values of a row at a time (four rounding chains), the rest one at a time.
void AlphaColumns(const float* const* rows, const double* weights, int32_t taps, int32_t count, double* sums) {
  ptrdiff_t x = 0;
  for (; x + 8 <= count; x += 8) {
    __m128d s0 = _mm_loadu_pd(sums + x), s1 = _mm_loadu_pd(sums + x + 2);
    __m128d s2 = _mm_loadu_pd(sums + x + 4), s3 = _mm_loadu_pd(sums + x + 6);
    for (int32_t t = 0; t < taps; ++t) {
      const __m128d w = _mm_set1_pd(weights[t]);
      const __m128 lo = _mm_loadu_ps(rows[t] + x), hi = _mm_loadu_ps(rows[t] + x + 4);
      s0 = AddTap(s0, _mm_cvtps_pd(lo), w);
      s1 = AddTap(s1, _mm_cvtps_pd(_mm_movehl_ps(lo, lo)), w);
      s2 = AddTap(s2, _mm_cvtps_pd(hi), w);
      s3 = AddTap(s3, _mm_cvtps_pd(_mm_movehl_ps(hi, hi)), w);
    }
    _mm_storeu_pd(sums + x, s0);
    _mm_storeu_pd(sums + x + 2, s1);
    _mm_storeu_pd(sums + x + 4, s2);
    _mm_storeu_pd(sums + x + 6, s3);
  }
  for (; x < count; ++x) {
    __m128d sum = _mm_load_sd(sums + x);
    for (int32_t t = 0; t < taps; ++t)
      sum = AddTap(sum, _mm_set_sd(static_cast<double>(rows[t][x])), _mm_set_sd(weights[t]));
    _mm_store_sd(sums + x, sum);
  }
}

// The four values of pixel x of a tap's rows, in two registers.
inline void LoadPremultiplied(const uint8_t* colours, const uint8_t* alphas, ptrdiff_t x, __m128d& bg, __m128d& ra) {
  const double a = alphas[x];
  const uint8_t* p = colours + 3 * x;
  bg = _mm_mul_pd(_mm_set_pd(p[1], p[0]), _mm_set1_pd(a));
  ra = _mm_set_pd(a, p[2] * a);
}

// Two pixels at a time, so that the rounding chains of one hide the other's.
void PremultipliedColumns(const uint8_t* const* colours, const uint8_t* const* alphas, const double* weights,
                          int32_t taps, int32_t count, double* sums) {
  ptrdiff_t x = 0;
  for (; x + 2 <= count; x += 2) {
    double* s = sums + 4 * x;
    __m128d bg0 = _mm_loadu_pd(s), ra0 = _mm_loadu_pd(s + 2);
    __m128d bg1 = _mm_loadu_pd(s + 4), ra1 = _mm_loadu_pd(s + 6);
    for (int32_t t = 0; t < taps; ++t) {
      const __m128d w = _mm_set1_pd(weights[t]);
      __m128d bg, ra;
      LoadPremultiplied(colours[t], alphas[t], x, bg, ra);
      bg0 = AddTap(bg0, bg, w);
      ra0 = AddTap(ra0, ra, w);
      LoadPremultiplied(colours[t], alphas[t], x + 1, bg, ra);
      bg1 = AddTap(bg1, bg, w);
      ra1 = AddTap(ra1, ra, w);
    }
    _mm_storeu_pd(s, bg0);
    _mm_storeu_pd(s + 2, ra0);
    _mm_storeu_pd(s + 4, bg1);
    _mm_storeu_pd(s + 6, ra1);
  }
  for (; x < count; ++x) {
    double* s = sums + 4 * x;
    __m128d bg0 = _mm_loadu_pd(s), ra0 = _mm_loadu_pd(s + 2);
    for (int32_t t = 0; t < taps; ++t) {
      const __m128d w = _mm_set1_pd(weights[t]);
      __m128d bg, ra;
      LoadPremultiplied(colours[t], alphas[t], x, bg, ra);
      bg0 = AddTap(bg0, bg, w);
      ra0 = AddTap(ra0, ra, w);
    }
    _mm_storeu_pd(s, bg0);
    _mm_storeu_pd(s + 2, ra0);
  }
}

}  // namespace

namespace resampler {
const AlphaKernels Sse2AlphaKernels = {AlphaPixel, AlphaRow, AlphaColumns, PremultipliedColumns};
}  // namespace resampler
