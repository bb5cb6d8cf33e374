#pragma once
// Between the resampler's driver and its vector kernels. Plain declarations only: the
// AVX2 kernels are compiled for AVX2, so nothing they include may define an inline
// function the linker could hand to baseline code on a processor without AVX2.
#include <cstdint>

namespace resampler {

// One axis of the vector paths. The axis's extended line lays out the source line in the
// order of the unfolded tap index, its ends holding the folded (and clamped) edge pixels,
// so every output index reads TapCount consecutive entries from First[i] on, with weights
// Weights[i * TapCount + t] in double. Lists shorter than TapCount are padded with zero
// weights: adding value x 0 leaves a sum as it was, so the bytes equal the reference's.
struct AxisPlan {
  int32_t TapCount;
  const int32_t* First;
  const double* Weights;
};

// One source row to one work row. ExtendedPixel[p] is the source pixel at extended
// position p; Line has room for 3 x ExtendedCount + 4 doubles.
struct HorizontalRow {
  const uint8_t* Source;
  const int32_t* ExtendedPixel;
  int32_t ExtendedCount;
  double* Line;
  const AxisPlan* Plan;
  int32_t DestWidth;
  uint8_t* Dest;
};

// One destination row: Rows[t] is the work row of tap t of this output row, Weights[t] its
// weight; ByteCount bytes (3 x width) are filtered alike and written to Dest.
struct VerticalRow {
  const uint8_t* const* Rows;
  const double* Weights;
  int32_t TapCount;
  int32_t ByteCount;
  uint8_t* Dest;
};

struct Kernels {
  void (*Horizontal)(const HorizontalRow& row);
  void (*Vertical)(const VerticalRow& row);
};

extern const Kernels Sse2Kernels;
extern const Kernels Avx2Kernels;

}  // namespace resampler
