#pragma once
// The parts of the resampler that the whole-picture path (Resampler.cpp) and the row path
// (RowResampler.cpp) share, so that both work out the same taps and end every pixel alike:
// the window of an axis, its vector plan, sums to bytes, the end of a pixel with opacity,
// and the kernels of a path.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "image/Bitmap.h"
#include "image/Resampler.h"
#include "image/ResamplerKernels.h"

namespace resampler {

// Outputs First .. First + Count - 1 of an axis of Source pixels resized to Cover pixels:
// only their taps are worked out.
struct AxisSpan {
  int32_t Source = 0;
  int32_t Cover = 0;
  int32_t First = 0;
  int32_t Count = 0;
};

// An axis reduced to one pixel from a longer one: it gets the mean of the axis instead of
// the filter.
bool IsAveraged(const AxisSpan& span);

// The edge folds of an unfolded tap index (see BuildTapLists).
int32_t FoldIndex(int64_t j, int32_t size);

// The vector paths' form of an axis (see AxisPlan) and the extended line's map, for the
// outputs of a span: output k of the plan is output First + k of the axis.
struct VectorAxis {
  int32_t TapCount = 0;
  // Every weight 0 or of magnitude 2^-100 .. 2^100, and lists of at most 2^16 taps: every
  // nonzero sum then stays a normal single (see UsableKernels).
  bool Tame = true;
  std::vector<int32_t> First;
  std::vector<double> Weights;
  // The source index of each extended position: the folded (and clamped) unfolded index
  // Lowest + p.
  std::vector<int32_t> ExtendedPixel;
  int64_t Lowest = 0;

  AxisPlan Plan() const {
    return {static_cast<int32_t>(First.size()), TapCount, First.data(), Weights.data()};
  }
};

VectorAxis BuildVectorAxis(const AxisSpan& span, FilterFunction filter, float support);

// The unfolded taps Lo .. Hi that output First + k of a filtered span runs over (its
// nonzero weights are among them), for k = 0 .. Count - 1; they only move on with k.
struct TapRange {
  int64_t Lo, Hi;
};
std::vector<TapRange> UnfoldedTaps(const AxisSpan& span, float support);
// The most taps a list of the span has, zeros included (a bound of its plan's TapCount).
uint64_t MostTaps(const AxisSpan& span, float support);
// The most heap that building the span's VectorAxis holds at once, the axis included.
uint64_t VectorAxisBytes(const AxisSpan& span, float support);

// Axes whose plans would grow with the source take their taps in chunks (see Resample).
bool PlanTooLarge(const AxisSpan& span, FilterFunction filter, float support);

// 0 <= x <= 255 to the nearest byte, halves to even.
uint8_t RoundHalfEven(double x);
// A sum to a byte: above 255 gives 255, below 0 (and NaN) gives 0, else halves to even.
uint8_t SumToByte(float sum);

// Where the pixels of a picture with opacity go: colours and opacity, or colours
// flattened onto a background.
struct AlphaTarget {
  Bitmap& Picture;
  const ResampleBackground* Onto;
};
// The four sums of one pixel (colours times opacity, and opacity) to its bytes at x, y.
void FinishPixel(const float* sums, const AlphaTarget& target, int32_t x, int32_t y);

// The kernels of a path: a path the processor cannot run falls back to the fastest one it
// can; null for the reference path and in builds without vector kernels.
const Kernels* KernelsFor(ResamplePath path);
// The kernels that give the reference bytes for an axis: the AVX2 ones only for tame axes.
const Kernels& UsableKernels(const Kernels& kernels, const VectorAxis& axis);

// Threads meant by ResampleOptions::Threads (0: one per processor).
int ThreadsMeant(int wanted);

}  // namespace resampler
