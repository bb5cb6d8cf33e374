// Resampler kernels in 256-bit double lanes with fused multiply-add (AVX2 and FMA, chosen
// at run time). Each lane follows the scalar rule exactly: the fused value x weight + sum
// rounds once, like the scalar sum + exact product, then the lane is rounded to single
// after every tap; sums become bytes with halves to even (the processor's default).
//
// This file is compiled for AVX2: it calls no inline library function (only intrinsics
// and its own internal functions), so no AVX2 copy of shared code can reach the linker.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "image/ResamplerKernels.h"

namespace {

using resampler::HorizontalRow;
using resampler::VerticalRow;

// 32-bit x86 has 8 vector registers, x86-64 has 16: the number of independent rounding
// chains of the vertical kernel that fit without spills.
constexpr int VerticalChains = sizeof(void*) == 8 ? 8 : 4;

inline __m256d RoundToSingle(__m256d x) { return _mm256_cvtps_pd(_mm256_cvtpd_ps(x)); }

inline __m256d AddTap(__m256d sum, __m256d value, __m256d weight) {
  return RoundToSingle(_mm256_fmadd_pd(value, weight, sum));
}

// Four sums to four int32 lanes in 0 .. 255 (max before min sends a NaN to 0).
inline __m128i SumsToInts(__m256d sum) {
  const __m256d clamped =
      _mm256_min_pd(_mm256_max_pd(sum, _mm256_setzero_pd()), _mm256_set1_pd(255.0));
  return _mm256_cvtpd_epi32(clamped);
}

void BuildLine(const HorizontalRow& row) {
  double* line = row.Line;
  for (int32_t p = 0; p < row.ExtendedCount; ++p) {
    const uint8_t* pixel = row.Source + 3 * static_cast<ptrdiff_t>(row.ExtendedPixel[p]);
    line[3 * p] = pixel[0];
    line[3 * p + 1] = pixel[1];
    line[3 * p + 2] = pixel[2];
  }
  // The fourth lane of the last pixel's loads.
  line[3 * static_cast<ptrdiff_t>(row.ExtendedCount)] = 0.0;
}

// Blue, green and red of pixel `at` from the lanes of `sum` (the fourth lane is unused).
// A 4-byte store also writes the next pixel's first byte, which is written after it; the
// row's last pixel gets exactly three bytes.
inline void StorePixel(uint8_t* dest, int32_t at, int32_t width, __m256d sum) {
  const __m128i ints = SumsToInts(sum);
  const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(ints, ints), ints);
  uint8_t* out = dest + 3 * static_cast<ptrdiff_t>(at);
  if (at + 1 < width) {
    _mm_storeu_si32(out, bytes);
  } else {
    const uint32_t v = static_cast<uint32_t>(_mm_cvtsi128_si32(bytes));
    out[0] = static_cast<uint8_t>(v);
    out[1] = static_cast<uint8_t>(v >> 8);
    out[2] = static_cast<uint8_t>(v >> 16);
  }
}

// One pixel's three channels in the lanes of one register; four output pixels at a time
// so that their rounding chains hide each other's latency.
void Horizontal(const HorizontalRow& row) {
  BuildLine(row);
  const int32_t taps = row.Plan->TapCount;
  const int32_t* first = row.Plan->First;
  const double* weights = row.Plan->Weights;
  const int32_t width = row.DestWidth;
  int32_t i = 0;
  for (; i + 4 <= width; i += 4) {
    const double* l0 = row.Line + 3 * static_cast<ptrdiff_t>(first[i]);
    const double* l1 = row.Line + 3 * static_cast<ptrdiff_t>(first[i + 1]);
    const double* l2 = row.Line + 3 * static_cast<ptrdiff_t>(first[i + 2]);
    const double* l3 = row.Line + 3 * static_cast<ptrdiff_t>(first[i + 3]);
    const double* w0 = weights + static_cast<ptrdiff_t>(i) * taps;
    const double* w1 = w0 + taps;
    const double* w2 = w1 + taps;
    const double* w3 = w2 + taps;
    __m256d s0 = _mm256_setzero_pd(), s1 = _mm256_setzero_pd();
    __m256d s2 = _mm256_setzero_pd(), s3 = _mm256_setzero_pd();
    for (int32_t t = 0; t < taps; ++t) {
      s0 = AddTap(s0, _mm256_loadu_pd(l0 + 3 * t), _mm256_broadcast_sd(w0 + t));
      s1 = AddTap(s1, _mm256_loadu_pd(l1 + 3 * t), _mm256_broadcast_sd(w1 + t));
      s2 = AddTap(s2, _mm256_loadu_pd(l2 + 3 * t), _mm256_broadcast_sd(w2 + t));
      s3 = AddTap(s3, _mm256_loadu_pd(l3 + 3 * t), _mm256_broadcast_sd(w3 + t));
    }
    StorePixel(row.Dest, i, width, s0);
    StorePixel(row.Dest, i + 1, width, s1);
    StorePixel(row.Dest, i + 2, width, s2);
    StorePixel(row.Dest, i + 3, width, s3);
  }
  for (; i < width; ++i) {
    const double* l0 = row.Line + 3 * static_cast<ptrdiff_t>(first[i]);
    const double* w0 = weights + static_cast<ptrdiff_t>(i) * taps;
    __m256d s0 = _mm256_setzero_pd();
    for (int32_t t = 0; t < taps; ++t)
      s0 = AddTap(s0, _mm256_loadu_pd(l0 + 3 * t), _mm256_broadcast_sd(w0 + t));
    StorePixel(row.Dest, i, width, s0);
  }
}

inline __m256d FourBytes(__m128i bytes) {
  return _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(bytes));
}

// `Chains` x 4 bytes of the row from x on.
template <int Chains>
inline void VerticalBlock(const VerticalRow& row, ptrdiff_t x) {
  __m256d sum[Chains];
  for (int c = 0; c < Chains; ++c) sum[c] = _mm256_setzero_pd();
  for (int32_t t = 0; t < row.TapCount; ++t) {
    const __m256d w = _mm256_broadcast_sd(row.Weights + t);
    const uint8_t* in = row.Rows[t] + x;
    for (int c = 0; c < Chains; c += 4) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * c));
      sum[c] = AddTap(sum[c], FourBytes(v), w);
      sum[c + 1] = AddTap(sum[c + 1], FourBytes(_mm_srli_si128(v, 4)), w);
      sum[c + 2] = AddTap(sum[c + 2], FourBytes(_mm_srli_si128(v, 8)), w);
      sum[c + 3] = AddTap(sum[c + 3], FourBytes(_mm_srli_si128(v, 12)), w);
    }
  }
  for (int c = 0; c < Chains; c += 4) {
    const __m128i lo = _mm_packs_epi32(SumsToInts(sum[c]), SumsToInts(sum[c + 1]));
    const __m128i hi = _mm_packs_epi32(SumsToInts(sum[c + 2]), SumsToInts(sum[c + 3]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row.Dest + x + 4 * c), _mm_packus_epi16(lo, hi));
  }
}

// Four bytes from x on, loaded as exactly four bytes.
inline void VerticalFour(const VerticalRow& row, ptrdiff_t x) {
  __m256d sum = _mm256_setzero_pd();
  for (int32_t t = 0; t < row.TapCount; ++t)
    sum = AddTap(sum, FourBytes(_mm_loadu_si32(row.Rows[t] + x)),
                 _mm256_broadcast_sd(row.Weights + t));
  const __m128i ints = SumsToInts(sum);
  _mm_storeu_si32(row.Dest + x, _mm_packus_epi16(_mm_packs_epi32(ints, ints), ints));
}

// Whole blocks, then 16-byte blocks, then 4-byte groups; the last 0 to 3 bytes, which a
// 4-byte load would read past the row's end, in a lane of their own each.
void Vertical(const VerticalRow& row) {
  const ptrdiff_t n = row.ByteCount;
  ptrdiff_t x = 0;
  for (; x + 4 * VerticalChains <= n; x += 4 * VerticalChains) VerticalBlock<VerticalChains>(row, x);
  for (; x + 16 <= n; x += 16) VerticalBlock<4>(row, x);
  for (; x + 4 <= n; x += 4) VerticalFour(row, x);
  for (; x < n; ++x) {
    __m256d sum = _mm256_setzero_pd();
    for (int32_t t = 0; t < row.TapCount; ++t)
      sum = AddTap(sum, _mm256_set1_pd(row.Rows[t][x]), _mm256_broadcast_sd(row.Weights + t));
    row.Dest[x] = static_cast<uint8_t>(_mm_cvtsi128_si32(SumsToInts(sum)));
  }
}

}  // namespace

namespace resampler {
const Kernels Avx2Kernels = {Horizontal, Vertical};
}  // namespace resampler
