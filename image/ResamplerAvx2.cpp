// Resampler kernels in 256-bit double lanes with fused multiply-add (AVX2 and FMA, chosen
// at run time). Each lane follows the scalar rule exactly: the fused value x weight + sum
// rounds once, like the scalar sum + exact product, then the lane is rounded to single
// after every tap (see RoundToSingle); sums become bytes with halves to even (the
// processor's default).
//
// This file is compiled for AVX2: it calls no inline library function (only intrinsics
// and its own internal functions), so no AVX2 copy of shared code can reach the linker.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "image/ResamplerKernels.h"

namespace {

using resampler::HorizontalGroup;
using resampler::GroupRows;
using resampler::VerticalBand;

// x rounded to single, halves to even, without leaving double: with M = 1.5 x 2^(e + 29)
// for x in [2^e, 2^(e+1)), x + M lies in M's binade, whose spacing 2^(e - 23) is the
// single's spacing at x, so the addition rounds x exactly as a conversion would (M is an
// even multiple of that spacing, so halves go to even), and subtracting M is exact. Both
// steps are fused multiply-adds of the exact product (x's exponent bits) x 1.5 x 2^29.
// This holds while x is a normal single, which the driver ensures (tame weights); it
// is much faster than the conversion instructions on some processors.
inline __m256d RoundToSingle(__m256d x) {
  const __m256d e = _mm256_and_pd(x, _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FF0000000000000ll)));
  const __m256d c = _mm256_set1_pd(805306368.0);
  return _mm256_fnmadd_pd(e, c, _mm256_fmadd_pd(e, c, x));
}

inline __m256d AddTap(__m256d sum, __m256d value, __m256d weight) {
  return RoundToSingle(_mm256_fmadd_pd(value, weight, sum));
}

// Four sums to four int32 lanes in 0 .. 255 (max before min sends a NaN to 0).
inline __m128i SumsToInts(__m256d sum) {
  const __m256d clamped =
      _mm256_min_pd(_mm256_max_pd(sum, _mm256_setzero_pd()), _mm256_set1_pd(255.0));
  return _mm256_cvtpd_epi32(clamped);
}

// The horizontal pass takes four rows at a time, a row in each lane: registers hold one
// channel of one position for the four rows, so every lane works. The group's extended
// line is laid out that way (position, channel, row) in segments of SegmentOutputs output
// pixels, small enough to stay in the first-level cache.
constexpr int32_t SegmentOutputs = 64;

// Extended positions [lowest, end) that the output pixels [i0, i1) read.
inline void SegmentSpan(const resampler::AxisPlan& plan, int32_t i0, int32_t i1,
                        int32_t& lowest, int32_t& end) {
  lowest = plan.First[i0];
  end = plan.First[i0] + plan.TapCount;
  for (int32_t i = i0 + 1; i < i1; ++i) {
    if (plan.First[i] < lowest) lowest = plan.First[i];
    if (plan.First[i] + plan.TapCount > end) end = plan.First[i] + plan.TapCount;
  }
}

size_t HorizontalScratch(const resampler::AxisPlan& plan, int32_t) {
  int32_t widest = 0;
  for (int32_t i0 = 0; i0 < plan.Count; i0 += SegmentOutputs) {
    const int32_t i1 = plan.Count - i0 < SegmentOutputs ? plan.Count : i0 + SegmentOutputs;
    int32_t lowest, end;
    SegmentSpan(plan, i0, i1, lowest, end);
    if (end - lowest > widest) widest = end - lowest;
  }
  return 3 * GroupRows * static_cast<size_t>(widest);
}

// Sixteen consecutive bytes of the four rows to 4 x 16 doubles, byte by byte.
inline void TransposeSixteen(const uint8_t* const* rows, ptrdiff_t at, double* out) {
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[0] + at));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[1] + at));
  const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[2] + at));
  const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[3] + at));
  const __m128i abLo = _mm_unpacklo_epi8(a, b), abHi = _mm_unpackhi_epi8(a, b);
  const __m128i cdLo = _mm_unpacklo_epi8(c, d), cdHi = _mm_unpackhi_epi8(c, d);
  const __m128i quads[4] = {_mm_unpacklo_epi16(abLo, cdLo), _mm_unpackhi_epi16(abLo, cdLo),
                            _mm_unpacklo_epi16(abHi, cdHi), _mm_unpackhi_epi16(abHi, cdHi)};
  for (int q = 0; q < 4; ++q) {
    const __m256i ints = _mm256_cvtepu8_epi32(quads[q]);
    _mm256_storeu_pd(out + 16 * q, _mm256_cvtepi32_pd(_mm256_castsi256_si128(ints)));
    _mm256_storeu_pd(out + 16 * q + 4, _mm256_cvtepi32_pd(_mm256_extracti128_si256(ints, 1)));
    const __m256i high = _mm256_cvtepu8_epi32(_mm_srli_si128(quads[q], 8));
    _mm256_storeu_pd(out + 16 * q + 8, _mm256_cvtepi32_pd(_mm256_castsi256_si128(high)));
    _mm256_storeu_pd(out + 16 * q + 12, _mm256_cvtepi32_pd(_mm256_extracti128_si256(high, 1)));
  }
}

// Extended positions [lowest, end) of the group into `out`: out[(p * 3 + channel) * 4 + row].
// Runs of consecutive source pixels go sixteen bytes at a time where the loads stay inside
// the rows; the folded edges and the rest byte by byte.
void BuildSegment(const HorizontalGroup& group, int32_t lowest, int32_t end, double* out) {
  const ptrdiff_t rowBytes = 3 * static_cast<ptrdiff_t>(group.SourceWidth);
  int32_t p = lowest;
  while (p < end) {
    int32_t runEnd = p + 1;
    while (runEnd < end && group.ExtendedPixel[runEnd] == group.ExtendedPixel[runEnd - 1] + 1)
      ++runEnd;
    const ptrdiff_t start = 3 * static_cast<ptrdiff_t>(group.ExtendedPixel[p]);
    const ptrdiff_t bytes = 3 * static_cast<ptrdiff_t>(runEnd - p);
    double* to = out + 3 * GroupRows * static_cast<ptrdiff_t>(p - lowest);
    ptrdiff_t k = 0;
    for (; k + 16 <= bytes && start + k + 16 <= rowBytes; k += 16)
      TransposeSixteen(group.Source, start + k, to + GroupRows * k);
    for (; k < bytes; ++k)
      for (int r = 0; r < GroupRows; ++r) to[GroupRows * k + r] = group.Source[r][start + k];
    p = runEnd;
  }
}

// The three channels of output pixel `at` for the four rows, each sum a row per lane.
// A 4-byte store also writes the next pixel's first byte, which is written after it; the
// row's last pixel gets exactly three bytes.
inline void StoreGroupPixel(const HorizontalGroup& group, int32_t at, __m256d blue,
                            __m256d green, __m256d red) {
  const __m128i bgr = _mm_packus_epi16(_mm_packs_epi32(SumsToInts(blue), SumsToInts(green)),
                                       _mm_packs_epi32(SumsToInts(red), SumsToInts(red)));
  // bytes b0 b1 b2 b3 g0 g1 g2 g3 r0 r1 r2 r3 .. to (b g r .) for each row
  const __m128i pixels =
      _mm_shuffle_epi8(bgr, _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15));
  const ptrdiff_t offset = 3 * static_cast<ptrdiff_t>(at);
  const bool last = at + 1 == group.Plan->Count;
  uint32_t v[GroupRows];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(v), pixels);
  for (int r = 0; r < GroupRows; ++r) {
    uint8_t* out = group.Dest[r] + offset;
    if (!last) {
      _mm_storeu_si32(out, _mm_cvtsi32_si128(static_cast<int>(v[r])));
    } else {
      out[0] = static_cast<uint8_t>(v[r]);
      out[1] = static_cast<uint8_t>(v[r] >> 8);
      out[2] = static_cast<uint8_t>(v[r] >> 16);
    }
  }
}

// Output pixels i .. i + Block - 1 of the group, from the segment starting at `lowest`.
template <int Block>
void HorizontalBlock(const HorizontalGroup& group, const double* segment, int32_t lowest,
                     int32_t i);

template <>
inline void HorizontalBlock<1>(const HorizontalGroup& group, const double* segment,
                               int32_t lowest, int32_t i) {
  const resampler::AxisPlan& plan = *group.Plan;
  const double* l0 = segment + 3 * GroupRows * static_cast<ptrdiff_t>(plan.First[i] - lowest);
  const double* w0 = plan.Weights + static_cast<ptrdiff_t>(i) * plan.TapCount;
  __m256d b0 = _mm256_setzero_pd(), g0 = _mm256_setzero_pd(), r0 = _mm256_setzero_pd();
  for (int32_t t = 0; t < plan.TapCount; ++t, l0 += 3 * GroupRows) {
    const __m256d w = _mm256_broadcast_sd(w0 + t);
    b0 = AddTap(b0, _mm256_loadu_pd(l0), w);
    g0 = AddTap(g0, _mm256_loadu_pd(l0 + 4), w);
    r0 = AddTap(r0, _mm256_loadu_pd(l0 + 8), w);
  }
  StoreGroupPixel(group, i, b0, g0, r0);
}

template <>
inline void HorizontalBlock<2>(const HorizontalGroup& group, const double* segment,
                               int32_t lowest, int32_t i) {
  const resampler::AxisPlan& plan = *group.Plan;
  const int32_t taps = plan.TapCount;
  const double* l0 = segment + 3 * GroupRows * static_cast<ptrdiff_t>(plan.First[i] - lowest);
  const double* l1 = segment + 3 * GroupRows * static_cast<ptrdiff_t>(plan.First[i + 1] - lowest);
  const double* w0 = plan.Weights + static_cast<ptrdiff_t>(i) * taps;
  __m256d b0 = _mm256_setzero_pd(), g0 = _mm256_setzero_pd(), r0 = _mm256_setzero_pd();
  __m256d b1 = _mm256_setzero_pd(), g1 = _mm256_setzero_pd(), r1 = _mm256_setzero_pd();
  for (int32_t t = 0; t < taps; ++t) {
    const ptrdiff_t at = 3 * GroupRows * static_cast<ptrdiff_t>(t);
    const __m256d wa = _mm256_broadcast_sd(w0 + t);
    b0 = AddTap(b0, _mm256_loadu_pd(l0 + at), wa);
    g0 = AddTap(g0, _mm256_loadu_pd(l0 + at + 4), wa);
    r0 = AddTap(r0, _mm256_loadu_pd(l0 + at + 8), wa);
    const __m256d wb = _mm256_broadcast_sd(w0 + taps + t);
    b1 = AddTap(b1, _mm256_loadu_pd(l1 + at), wb);
    g1 = AddTap(g1, _mm256_loadu_pd(l1 + at + 4), wb);
    r1 = AddTap(r1, _mm256_loadu_pd(l1 + at + 8), wb);
  }
  StoreGroupPixel(group, i, b0, g0, r0);
  StoreGroupPixel(group, i + 1, b1, g1, r1);
}

template <>
inline void HorizontalBlock<3>(const HorizontalGroup& group, const double* segment,
                               int32_t lowest, int32_t i) {
  const resampler::AxisPlan& plan = *group.Plan;
  const int32_t taps = plan.TapCount;
  const double* l0 = segment + 3 * GroupRows * static_cast<ptrdiff_t>(plan.First[i] - lowest);
  const double* l1 = segment + 3 * GroupRows * static_cast<ptrdiff_t>(plan.First[i + 1] - lowest);
  const double* l2 = segment + 3 * GroupRows * static_cast<ptrdiff_t>(plan.First[i + 2] - lowest);
  const double* w0 = plan.Weights + static_cast<ptrdiff_t>(i) * taps;
  __m256d b0 = _mm256_setzero_pd(), g0 = _mm256_setzero_pd(), r0 = _mm256_setzero_pd();
  __m256d b1 = _mm256_setzero_pd(), g1 = _mm256_setzero_pd(), r1 = _mm256_setzero_pd();
  __m256d b2 = _mm256_setzero_pd(), g2 = _mm256_setzero_pd(), r2 = _mm256_setzero_pd();
  for (int32_t t = 0; t < taps; ++t) {
    const ptrdiff_t at = 3 * GroupRows * static_cast<ptrdiff_t>(t);
    const __m256d wa = _mm256_broadcast_sd(w0 + t);
    b0 = AddTap(b0, _mm256_loadu_pd(l0 + at), wa);
    g0 = AddTap(g0, _mm256_loadu_pd(l0 + at + 4), wa);
    r0 = AddTap(r0, _mm256_loadu_pd(l0 + at + 8), wa);
    const __m256d wb = _mm256_broadcast_sd(w0 + taps + t);
    b1 = AddTap(b1, _mm256_loadu_pd(l1 + at), wb);
    g1 = AddTap(g1, _mm256_loadu_pd(l1 + at + 4), wb);
    r1 = AddTap(r1, _mm256_loadu_pd(l1 + at + 8), wb);
    const __m256d wc = _mm256_broadcast_sd(w0 + 2 * taps + t);
    b2 = AddTap(b2, _mm256_loadu_pd(l2 + at), wc);
    g2 = AddTap(g2, _mm256_loadu_pd(l2 + at + 4), wc);
    r2 = AddTap(r2, _mm256_loadu_pd(l2 + at + 8), wc);
  }
  StoreGroupPixel(group, i, b0, g0, r0);
  StoreGroupPixel(group, i + 1, b1, g1, r1);
  StoreGroupPixel(group, i + 2, b2, g2, r2);
}

// 32-bit x86 has 8 vector registers, x86-64 has 16: as many chains as fit without spills
// (two pixels' six on 32-bit, where the constants of RoundToSingle come from memory, make
// its row path a tenth faster than one pixel's three). The blocks are written out: arrays
// of sums, which the compiler keeps in memory, are slower.
#if defined(__x86_64__)
constexpr int HorizontalBlockPixels = 3;
#else
constexpr int HorizontalBlockPixels = 2;
#endif

void Horizontal(const HorizontalGroup& group) {
  const int32_t width = group.Plan->Count;
  for (int32_t i0 = 0; i0 < width; i0 += SegmentOutputs) {
    const int32_t i1 = width - i0 < SegmentOutputs ? width : i0 + SegmentOutputs;
    int32_t lowest, end;
    SegmentSpan(*group.Plan, i0, i1, lowest, end);
    BuildSegment(group, lowest, end, group.Scratch);
    int32_t i = i0;
    for (; i + HorizontalBlockPixels <= i1; i += HorizontalBlockPixels)
      HorizontalBlock<HorizontalBlockPixels>(group, group.Scratch, lowest, i);
    for (; i < i1; ++i) HorizontalBlock<1>(group, group.Scratch, lowest, i);
  }
}

// The vertical pass goes down the band in strips of StripBytes columns. Each work row a
// strip needs is converted to doubles once, into a ring of TapCount strip rows, and then
// serves every output row that has it among its taps: the tap loops only load, multiply
// and round. Rows needed by a band follow each other (the first tap only moves down), so
// a ring slot is reused only once its row has passed.
constexpr int32_t StripBytes = 256;

// Independent rounding chains of the vertical kernel (see HorizontalBlockPixels).
#if defined(__x86_64__)
constexpr int VerticalChains = 8;
#else
constexpr int VerticalChains = 4;
#endif
constexpr int32_t BlockBytes = 4 * VerticalChains;

size_t VerticalScratch(const resampler::AxisPlan& plan) {
  return static_cast<size_t>(plan.TapCount) * StripBytes;
}

inline __m256d FourBytes(__m128i bytes) {
  return _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(bytes));
}

// Bytes x0 .. x0 + width - 1 of a work row as doubles, zeros after them to the strip's end.
void ConvertStrip(const uint8_t* in, int32_t width, double* out) {
  int32_t x = 0;
  for (; x + 16 <= width; x += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
    _mm256_storeu_pd(out + x, FourBytes(v));
    _mm256_storeu_pd(out + x + 4, FourBytes(_mm_srli_si128(v, 4)));
    _mm256_storeu_pd(out + x + 8, FourBytes(_mm_srli_si128(v, 8)));
    _mm256_storeu_pd(out + x + 12, FourBytes(_mm_srli_si128(v, 12)));
  }
  for (; x < width; ++x) out[x] = in[x];
  for (; x < StripBytes; ++x) out[x] = 0.0;
}

// BlockBytes results of one output row from strip offset x on; `count` of them are stored.
void VerticalBlock(const double* const* taps, const double* weights, int32_t tapCount,
                   int32_t x, uint8_t* dest, int32_t count) {
  __m256d s0 = _mm256_setzero_pd(), s1 = _mm256_setzero_pd();
  __m256d s2 = _mm256_setzero_pd(), s3 = _mm256_setzero_pd();
#if defined(__x86_64__)
  __m256d s4 = _mm256_setzero_pd(), s5 = _mm256_setzero_pd();
  __m256d s6 = _mm256_setzero_pd(), s7 = _mm256_setzero_pd();
#endif
  for (int32_t t = 0; t < tapCount; ++t) {
    const __m256d w = _mm256_broadcast_sd(weights + t);
    const double* in = taps[t] + x;
    s0 = AddTap(s0, _mm256_loadu_pd(in), w);
    s1 = AddTap(s1, _mm256_loadu_pd(in + 4), w);
    s2 = AddTap(s2, _mm256_loadu_pd(in + 8), w);
    s3 = AddTap(s3, _mm256_loadu_pd(in + 12), w);
#if defined(__x86_64__)
    s4 = AddTap(s4, _mm256_loadu_pd(in + 16), w);
    s5 = AddTap(s5, _mm256_loadu_pd(in + 20), w);
    s6 = AddTap(s6, _mm256_loadu_pd(in + 24), w);
    s7 = AddTap(s7, _mm256_loadu_pd(in + 28), w);
#endif
  }
  __m128i bytes[BlockBytes / 16];
  bytes[0] = _mm_packus_epi16(_mm_packs_epi32(SumsToInts(s0), SumsToInts(s1)),
                              _mm_packs_epi32(SumsToInts(s2), SumsToInts(s3)));
#if defined(__x86_64__)
  bytes[1] = _mm_packus_epi16(_mm_packs_epi32(SumsToInts(s4), SumsToInts(s5)),
                              _mm_packs_epi32(SumsToInts(s6), SumsToInts(s7)));
#endif
  if (count == BlockBytes) {
    for (int k = 0; k < BlockBytes / 16; ++k)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + 16 * k), bytes[k]);
  } else {
    uint8_t staged[BlockBytes];
    for (int k = 0; k < BlockBytes / 16; ++k)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(staged + 16 * k), bytes[k]);
    for (int32_t k = 0; k < count; ++k) dest[k] = staged[k];
  }
}

static_assert(StripBytes % BlockBytes == 0, "blocks tile a strip");

void Vertical(const VerticalBand& band) {
  const resampler::AxisPlan& plan = *band.Plan;
  const int32_t taps = plan.TapCount;
  for (int32_t x0 = 0; x0 < band.ByteCount; x0 += StripBytes) {
    const int32_t width = band.ByteCount - x0 < StripBytes ? band.ByteCount - x0 : StripBytes;
    int32_t converted = 0, lastFirst = 0;  // positions below `converted` are in the ring
    bool any = false;
    for (int32_t r = band.FirstRow; r < band.EndRow; ++r) {
      const int32_t first = plan.First[r];
      if (!any || first < lastFirst || converted < first) converted = first;
      any = true;
      lastFirst = first;
      for (; converted < first + taps; ++converted)
        ConvertStrip(band.ExtendedRows[converted] + x0, width,
                     band.Scratch + static_cast<ptrdiff_t>(converted % taps) * StripBytes);
      for (int32_t t = 0; t < taps; ++t)
        band.TapRows[t] = band.Scratch + static_cast<ptrdiff_t>((first + t) % taps) * StripBytes;
      const double* weights = plan.Weights + static_cast<ptrdiff_t>(r) * taps;
      uint8_t* dest = band.DestTop + r * band.DestStep + x0;
      for (int32_t x = 0; x < width; x += BlockBytes)
        VerticalBlock(band.TapRows, weights, taps, x, dest + x,
                      width - x < BlockBytes ? width - x : BlockBytes);
    }
  }
}

}  // namespace

namespace resampler {
const Kernels Avx2Kernels = {HorizontalScratch, Horizontal, VerticalScratch, Vertical};
}  // namespace resampler
