#pragma once
// Between the resampler's driver and its vector kernels. Plain declarations only: the
// AVX2 kernels are compiled for AVX2, so nothing they include may define an inline
// function the linker could hand to baseline code on a processor without AVX2.
#include <cstddef>
#include <cstdint>

namespace resampler {

// One axis of the vector paths. The axis's extended line lays out the source line in the
// order of the unfolded tap index, its ends holding the folded (and clamped) edge pixels,
// so every output index reads TapCount consecutive entries from First[i] on, with weights
// Weights[i * TapCount + t] in double. Lists shorter than TapCount are padded with zero
// weights: adding value x 0 leaves a sum as it was, so the bytes equal the reference's.
struct AxisPlan {
  int32_t Count;  // output indices
  int32_t TapCount;
  const int32_t* First;
  const double* Weights;
};

// Up to four source rows to the same rows of the work bitmap, with the same tap lists. A
// group of fewer rows repeats its last row (writing the same bytes twice is harmless).
// ExtendedPixel[p] is the source pixel at extended position p. Scratch holds
// HorizontalScratch(plan, ExtendedCount) doubles, the calling thread's own.
constexpr int GroupRows = 4;
struct HorizontalGroup {
  const uint8_t* Source[GroupRows];
  uint8_t* Dest[GroupRows];
  const int32_t* ExtendedPixel;
  int32_t ExtendedCount;
  int32_t SourceWidth;
  const AxisPlan* Plan;
  double* Scratch;
};

// Destination rows FirstRow .. EndRow - 1. ExtendedRows[p] is the work row at extended
// position p; ByteCount bytes of each row (3 x width) are filtered alike; row r is written
// at DestTop + r x DestStep. Scratch holds VerticalScratch(plan) doubles and TapRows
// TapCount pointers, both the calling thread's own.
struct VerticalBand {
  const uint8_t* const* ExtendedRows;
  const AxisPlan* Plan;
  int32_t FirstRow;
  int32_t EndRow;
  int32_t ByteCount;
  uint8_t* DestTop;
  ptrdiff_t DestStep;
  double* Scratch;
  const double** TapRows;
};

struct Kernels {
  size_t (*HorizontalScratch)(const AxisPlan& plan, int32_t extendedCount);
  void (*Horizontal)(const HorizontalGroup& group);
  size_t (*VerticalScratch)(const AxisPlan& plan);
  void (*Vertical)(const VerticalBand& band);
};

extern const Kernels Sse2Kernels;

// Axes reduced so far that their plans would not fit in memory take their taps in
// chunks, with sums carried from chunk to chunk as doubles that hold singles. Both are
// SSE2 code, exact like the kernels.
// sums[x] += rows[t][x] x weights[t] for the taps in order, x = 0 .. byteCount - 1.
void AccumulateColumns(const uint8_t* const* rows, const double* weights, int32_t taps,
                       int32_t byteCount, double* sums);
// The three sums of one output pixel over taps of one row: the pixel pixels[t] of `row`
// with weights[t].
void AccumulatePixels(const uint8_t* row, const int32_t* pixels, const double* weights,
                      int32_t taps, double* sums);
// Exact only while every nonzero sum is a normal single (see UsableKernels).
extern const Kernels Avx2Kernels;

// Pictures with opacity: four values a pixel (the colours multiplied by the opacity, and
// the opacity) as doubles in the horizontal pass and as singles in the work rows between
// the passes. Sums are doubles that hold singles, rounded to single after every tap.
struct AlphaKernels {
  // sums[c] += line[4 t + c] x weights[t] for the taps in order, c = 0 .. 3.
  void (*Pixel)(const double* line, const double* weights, int32_t taps, double* sums);
  // Every output pixel of one row from its extended line (four doubles a position), the
  // plan's taps, into four singles each.
  void (*Row)(const double* line, const AxisPlan& plan, float* out);
  // sums[x] += rows[t][x] x weights[t] for the taps in order, x = 0 .. count - 1.
  void (*Columns)(const float* const* rows, const double* weights, int32_t taps, int32_t count, double* sums);
  // The same over rows of bytes, premultiplied on the way: pixel x of tap t is colours[t]
  // at 3 x (blue, green, red) and alphas[t] at x, and sums[4 x + c] takes its four values
  // (each colour times the opacity, and the opacity) times weights[t], x = 0 .. count - 1.
  void (*PremultipliedColumns)(const uint8_t* const* colours, const uint8_t* const* alphas, const double* weights,
                               int32_t taps, int32_t count, double* sums);
};
extern const AlphaKernels Sse2AlphaKernels;

}  // namespace resampler
