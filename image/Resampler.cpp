#include "image/Resampler.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <new>
#include <thread>

#include "image/ParallelUnits.h"
#include "image/ResamplerKernels.h"
#include "image/ResamplerParts.h"

using namespace resampler;

namespace {

constexpr double Pi = 3.14159265358979323846;

// ---------------------------------------------------------------------------------------
// The sine, from basic operations only. C runtimes differ in the last bit of sin (glibc,
// the mingw runtime, msvcrt and Wine's all have their own), and one bit can move a weight
// to the neighbouring single; this one gives every build and every Windows the same
// weights. Reduction by multiples of pi/2 with pi/2 in three parts (the first two of 33
// bits, so k x part is exact for |k| < 2^20), then Taylor series to the 19th power on
// |r| <= pi/4, well below half a unit in the last place of truncation error.

constexpr double HalfPi1 = 0x1.921fb544p+0;
constexpr double HalfPi2 = 0x1.0b4611a6p-34;
constexpr double HalfPi3 = 0x1.3198a2e037073p-69;
constexpr double TwoOverPi = 0.63661977236758134;
constexpr double MaxReduced = 1.0e6;  // |k| stays far below 2^20

// Coefficients 1 / n! of the Taylor series.
constexpr double InvFact[21] = {
    1.0, 1.0, 0.5, 0.16666666666666666, 0.041666666666666664, 0.008333333333333333,
    0.001388888888888889, 0.0001984126984126984, 2.48015873015873e-05, 2.7557319223985893e-06,
    2.755731922398589e-07, 2.505210838544172e-08, 2.08767569878681e-09,
    1.6059043836821613e-10, 1.1470745597729725e-11, 7.647163731819816e-13,
    4.779477332387385e-14, 2.8114572543455206e-15, 1.5619206968586225e-16,
    8.22063524662433e-18, 4.110317623312165e-19};

// sin(x + tail) for |x| <= pi/4, |tail| tiny.
double SineKernel(double x, double tail) {
  const double z = x * x;
  double p = -InvFact[19];
  for (int n = 17; n >= 3; n -= 2) p = (n % 4 == 1 ? InvFact[n] : -InvFact[n]) + z * p;
  // x + x^3 p(z) + tail cos(x); tail x cos(x) ~ tail (1 - z/2)
  return x + (x * z * p + tail * (1.0 - 0.5 * z));
}

// cos(x + tail) for |x| <= pi/4, |tail| tiny.
double CosineKernel(double x, double tail) {
  const double z = x * x;
  double q = InvFact[20];
  for (int n = 18; n >= 4; n -= 2) q = (n % 4 == 0 ? InvFact[n] : -InvFact[n]) + z * q;
  const double halfZ = 0.5 * z;
  const double w = 1.0 - halfZ;
  // 1 - z/2 + z^2 q(z) - tail sin(x), with the rounding error of w added back
  return w + (((1.0 - w) - halfZ) + (z * z * q - x * tail));
}

double Sine(double t) {
  if (!(std::fabs(t) <= MaxReduced)) return std::sin(t);  // far outside any filter's use
  const double k = std::floor(t * TwoOverPi + 0.5);
  // r = t - k pi/2 as hi + lo: t - k HalfPi1 is exact (Sterbenz), the rest by two-sums.
  const double a = t - k * HalfPi1;
  const double b = k * HalfPi2;
  const double hi0 = a - b;
  const double bv = a - hi0;
  const double lo0 = (a - (hi0 + bv)) + (bv - b);
  const double lo1 = lo0 - k * HalfPi3;
  const double hi = hi0 + lo1;
  const double lo = lo1 - (hi - hi0);
  const int quadrant = static_cast<int>(static_cast<int64_t>(k) & 3);
  switch (quadrant) {
    case 0: return SineKernel(hi, lo);
    case 1: return CosineKernel(hi, lo);
    case 2: return -SineKernel(hi, lo);
    default: return -CosineKernel(hi, lo);
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Sums to bytes.

namespace resampler {

uint8_t RoundHalfEven(double x) {
  int n = static_cast<int>(x);
  const double frac = x - n;
  if (frac > 0.5 || (frac == 0.5 && (n & 1))) ++n;
  return static_cast<uint8_t>(n);
}

// Above 255 gives 255, below 0 gives 0 (so does the NaN of a broken filter), else halves
// to even; the comparisons are made on the single.
uint8_t SumToByte(float sum) {
  if (sum > 255.0f) return 255;
  if (!(sum >= 0.0f)) return 0;
  return RoundHalfEven(sum);
}

}  // namespace resampler

namespace {

// sum + value x weight in double (the product is exact there), rounded to single.
float AddTap(float sum, uint8_t value, float weight) {
  return static_cast<float>(static_cast<double>(sum) +
                            static_cast<double>(value) * static_cast<double>(weight));
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Geometry and weights of one axis, shared by the reference lists and the vector plans.

namespace resampler {

// The edge folds: the left or top edge pixel is not repeated (-1 -> 1), the right or
// bottom one is (S -> S - 1). A folded index still outside the axis (axes of 1 or 2
// pixels, reductions to 2 or 3) is clamped to the nearest edge pixel.
int32_t FoldIndex(int64_t j, int32_t size) {
  int64_t n = j;
  if (j < 0)
    n = -j;
  else if (j >= size)
    n = 2 * static_cast<int64_t>(size) - 1 - j;
  return static_cast<int32_t>(std::clamp<int64_t>(n, 0, size - 1));
}

// An axis reduced to one pixel from a longer one has scale 0 and no filter; it gets the
// mean of the axis instead (see AverageRows / AverageColumns).
bool IsAveraged(const AxisSpan& span) { return span.Cover == 1 && span.Source > 1; }

}  // namespace resampler

namespace {

class AxisFilter {
 public:
  AxisFilter(int32_t sourceSize, int32_t destSize, FilterFunction filter, float support)
      : Filter(filter) {
    const double scale = sourceSize == 1
                             ? static_cast<double>(destSize) / sourceSize
                             : static_cast<double>(destSize - 1) / (sourceSize - 1);
    Scale = static_cast<float>(scale);
    Reducing = Scale < 1.0f;
    HalfWidth = Reducing ? static_cast<float>(static_cast<double>(support) / Scale) : support;
    WeightScale = static_cast<float>(1.0 / Scale);
  }
  AxisFilter(const AxisSpan& span, FilterFunction filter, float support)
      : AxisFilter(span.Source, span.Cover, filter, support) {}

  // Reserved room of a list: Trunc(2 w + 1).
  // (A capacity only; bounded so that an absurd support cannot ask for all memory.)
  size_t Room() const {
    const double room = 2.0 * HalfWidth + 1.0;
    return room >= 1.0 && room <= 4096.0 ? static_cast<size_t>(room) : 0;
  }

  float Reach() const { return HalfWidth; }

  float Centre(int32_t i) const {
    return static_cast<float>(static_cast<double>(i) / static_cast<double>(Scale));
  }
  int64_t FirstTap(float centre) const {
    return FloorToInt(static_cast<double>(centre) - static_cast<double>(HalfWidth));
  }
  int64_t LastTap(float centre) const {
    return CeilToInt(static_cast<double>(centre) + static_cast<double>(HalfWidth));
  }

  float Weight(float centre, int64_t j) const {
    const double offset = static_cast<double>(centre) - static_cast<double>(j);
    if (!Reducing) return Filter(static_cast<float>(offset));
    const double f = WeightScale;
    const float x = static_cast<float>(offset / f);
    return static_cast<float>(static_cast<double>(Filter(x)) / f);
  }

 private:
  FilterFunction Filter;
  float Scale;
  bool Reducing;
  float HalfWidth;
  float WeightScale;
};

// The most taps a list of the axis spans, zeros included: Ceil(c + w) - Floor(c - w) + 1.
uint64_t TapBound(const AxisFilter& axis) {
  const double bound = std::floor(2.0 * static_cast<double>(axis.Reach())) + 3.0;
  return bound < 0x1p40 ? static_cast<uint64_t>(bound) : uint64_t(1) << 40;
}

// The lists of the span's outputs (the reference path).
std::vector<TapList> ListsFor(const AxisSpan& span, FilterFunction filter, float support) {
  std::vector<TapList> lists;
  if (span.Source <= 0 || span.Count <= 0 || IsAveraged(span)) return lists;
  const AxisFilter axis(span, filter, support);
  lists.resize(span.Count);
  for (int32_t k = 0; k < span.Count; ++k) {
    TapList& list = lists[k];
    list.Taps.reserve(axis.Room());
    const float centre = axis.Centre(span.First + k);
    const int64_t last = axis.LastTap(centre);
    for (int64_t j = axis.FirstTap(centre); j <= last; ++j) {
      const float weight = axis.Weight(centre, j);
      if (weight == 0.0f) continue;
      list.Taps.push_back({FoldIndex(j, span.Source), weight});
    }
    list.Count = static_cast<int32_t>(list.Taps.size());
  }
  return lists;
}

}  // namespace

namespace resampler {

VectorAxis BuildVectorAxis(const AxisSpan& span, FilterFunction filter, float support) {
  const AxisFilter axis(span, filter, support);
  const int32_t count = span.Count;
  // Each list trimmed to its first and last nonzero weight (zeros inside stay as zeros),
  // the lists one after another; a list of zeros only is empty and starts past its end.
  std::vector<int64_t> firstTap(count);
  std::vector<size_t> start(static_cast<size_t>(count) + 1);
  std::vector<float> kept;
  kept.reserve(static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(count) * TapBound(axis), 1u << 26)));
  int32_t tapCount = 1;
  for (int32_t k = 0; k < count; ++k) {
    const float centre = axis.Centre(span.First + k);
    const int64_t lo = axis.FirstTap(centre), hi = axis.LastTap(centre);
    start[k] = kept.size();
    firstTap[k] = hi + 1;
    for (int64_t j = lo; j <= hi; ++j) {
      const float w = axis.Weight(centre, j);
      if (kept.size() == start[k] && w == 0.0f) continue;
      if (kept.size() == start[k]) firstTap[k] = j;
      kept.push_back(w);
    }
    while (kept.size() > start[k] && kept.back() == 0.0f) kept.pop_back();
    tapCount = std::max(tapCount, static_cast<int32_t>(kept.size() - start[k]));
  }
  start[count] = kept.size();

  VectorAxis v;
  v.TapCount = tapCount;
  const int64_t lowest = *std::min_element(firstTap.begin(), firstTap.end());
  const int64_t highest = *std::max_element(firstTap.begin(), firstTap.end()) + tapCount - 1;
  v.Lowest = lowest;
  v.ExtendedPixel.resize(static_cast<size_t>(highest - lowest + 1));
  for (size_t p = 0; p < v.ExtendedPixel.size(); ++p)
    v.ExtendedPixel[p] = FoldIndex(lowest + static_cast<int64_t>(p), span.Source);
  v.Tame = tapCount <= (1 << 16);
  for (float w : kept)
    if (w != 0.0f && !(std::fabs(w) >= 0x1p-100f && std::fabs(w) <= 0x1p100f)) v.Tame = false;
  v.First.resize(count);
  v.Weights.assign(static_cast<size_t>(count) * tapCount, 0.0);
  for (int32_t k = 0; k < count; ++k) {
    v.First[k] = static_cast<int32_t>(firstTap[k] - lowest);
    std::copy(kept.begin() + static_cast<ptrdiff_t>(start[k]), kept.begin() + static_cast<ptrdiff_t>(start[k + 1]),
              v.Weights.begin() + static_cast<ptrdiff_t>(k) * tapCount);
  }
  return v;
}

std::vector<TapRange> UnfoldedTaps(const AxisSpan& span, float support) {
  const AxisFilter axis(span, Lanczos3Kernel, support);
  std::vector<TapRange> ranges(static_cast<size_t>(span.Count));
  for (int32_t k = 0; k < span.Count; ++k) {
    const float centre = axis.Centre(span.First + k);
    ranges[k] = {axis.FirstTap(centre), axis.LastTap(centre)};
  }
  return ranges;
}

uint64_t MostTaps(const AxisSpan& span, float support) { return TapBound(AxisFilter(span, Lanczos3Kernel, support)); }

uint64_t VectorAxisBytes(const AxisSpan& span, float support) {
  // The filter's values do not change the sizes: only the support and the geometry do.
  const AxisFilter axis(span, Lanczos3Kernel, support);
  const uint64_t count = static_cast<uint64_t>(span.Count);
  const uint64_t taps = TapBound(axis);
  const int64_t across = axis.LastTap(axis.Centre(span.First + span.Count - 1)) - axis.FirstTap(axis.Centre(span.First));
  const uint64_t extended = static_cast<uint64_t>(std::max<int64_t>(across, 0)) + taps + 1;
  // The kept weights fit their reserve, unless it was capped: then they grow by doubling,
  // the old block and the new one held at once.
  const uint64_t weights = count * taps;
  const uint64_t kept = (weights <= (1u << 26) ? weights : 3 * weights) * sizeof(float);
  // Every block of the build at once (the kept weights, the lists' starts and firsts, the
  // plan), and what the allocator adds to each.
  const uint64_t blocks = count * sizeof(int64_t) + (count + 1) * sizeof(size_t) + kept + count * sizeof(int32_t) +
                          weights * sizeof(double) + extended * sizeof(int32_t);
  return blocks + 6 * 4096;
}

}  // namespace resampler

namespace {

// ---------------------------------------------------------------------------------------
// Axes reduced to one pixel: the mean of the axis, per channel, in double (sums of bytes
// are exact there), halves to even.

void AverageRows(const Bitmap& source, Bitmap& work, const SafePoint& safePoint) {
  const int32_t width = source.Width();
  for (int32_t k = 0; k < source.Height(); ++k) {
    safePoint();
    const uint8_t* in = source.Row(k);
    double sum[3] = {0, 0, 0};
    for (int32_t j = 0; j < width; ++j)
      for (int c = 0; c < 3; ++c) sum[c] += in[3 * static_cast<ptrdiff_t>(j) + c];
    uint8_t* out = work.Row(k);
    for (int c = 0; c < 3; ++c) out[c] = RoundHalfEven(sum[c] / width);
  }
}

void AverageColumns(const Bitmap& work, Bitmap& destination, const SafePoint& safePoint) {
  const size_t bytes = 3 * static_cast<size_t>(work.Width());
  std::vector<double> sum(bytes, 0.0);
  for (int32_t k = 0; k < work.Height(); ++k) {
    safePoint();
    const uint8_t* in = work.Row(k);
    for (size_t x = 0; x < bytes; ++x) sum[x] += in[x];
  }
  uint8_t* out = destination.Row(0);
  for (size_t x = 0; x < bytes; ++x) out[x] = RoundHalfEven(sum[x] / work.Height());
}

// ---------------------------------------------------------------------------------------
// The reference path: the described loops, one tap at a time.

void ReferenceHorizontal(const Bitmap& source, Bitmap& work, const AxisSpan& span, FilterFunction filter,
                         float support, const SafePoint& safePoint) {
  const int32_t destWidth = work.Width();
  std::vector<TapList> lists = ListsFor(span, filter, support);
  for (int32_t k = 0; k < source.Height(); ++k) {
    safePoint();
    const uint8_t* in = source.Row(k);
    uint8_t* out = work.Row(k);
    for (int32_t i = 0; i < destWidth; ++i) {
      float sum[3] = {0, 0, 0};
      const TapList& list = lists[i];
      for (int32_t t = 0; t < list.Count; ++t) {
        const uint8_t* pixel = in + 3 * static_cast<ptrdiff_t>(list.Taps[t].SourceIndex);
        for (int c = 0; c < 3; ++c) sum[c] = AddTap(sum[c], pixel[c], list.Taps[t].Weight);
      }
      for (int c = 0; c < 3; ++c) out[3 * static_cast<ptrdiff_t>(i) + c] = SumToByte(sum[c]);
    }
  }
}

void ReferenceVertical(const Bitmap& work, Bitmap& destination, const AxisSpan& span, FilterFunction filter,
                       float support, const SafePoint& safePoint) {
  const int32_t destHeight = destination.Height();
  std::vector<TapList> lists = ListsFor(span, filter, support);
  const ptrdiff_t workStep = -static_cast<ptrdiff_t>(work.RowStride());
  const ptrdiff_t destStep = -static_cast<ptrdiff_t>(destination.RowStride());
  for (int32_t c = 0; c < work.Width(); ++c) {
    safePoint();
    const uint8_t* column = work.Row(0) + 3 * static_cast<ptrdiff_t>(c);
    uint8_t* out = destination.Row(0) + 3 * static_cast<ptrdiff_t>(c);
    for (int32_t r = 0; r < destHeight; ++r, out += destStep) {
      float sum[3] = {0, 0, 0};
      const TapList& list = lists[r];
      for (int32_t t = 0; t < list.Count; ++t) {
        const uint8_t* pixel = column + workStep * list.Taps[t].SourceIndex;
        for (int ch = 0; ch < 3; ++ch)
          sum[ch] = AddTap(sum[ch], pixel[ch], list.Taps[t].Weight);
      }
      for (int ch = 0; ch < 3; ++ch) out[ch] = SumToByte(sum[ch]);
    }
  }
}

// ---------------------------------------------------------------------------------------
// The vector paths.

// Below this many multiply-adds a picture is done on the calling thread alone: starting
// threads would cost more than they save.
constexpr double ThreadedWork = 4.0e6;
// Horizontal scratch of all threads together stays below this.
constexpr size_t ScratchBudget = size_t(8) << 20;

int ThreadsFor(int wanted, double work, int32_t rows) {
  wanted = ThreadsMeant(wanted);
  if (work < ThreadedWork) return 1;
  return std::max(1, std::min(wanted, rows));
}

void VectorHorizontal(const Kernels& chosen, int threads, const Bitmap& source, Bitmap& work,
                      const AxisSpan& span, FilterFunction filter, float support, const SafePoint& safePoint) {
  const VectorAxis axis = BuildVectorAxis(span, filter, support);
  const resampler::Kernels& kernels = UsableKernels(chosen, axis);
  const resampler::AxisPlan plan = axis.Plan();
  const int32_t extended = static_cast<int32_t>(axis.ExtendedPixel.size());
  const size_t scratchDoubles = kernels.HorizontalScratch(plan, extended);
  const int32_t height = work.Height();
  const int32_t groups = (height + resampler::GroupRows - 1) / resampler::GroupRows;
  const double ops = 3.0 * work.Width() * static_cast<double>(height) * axis.TapCount;
  threads = ThreadsFor(threads, ops, groups);
  threads = static_cast<int>(std::min<size_t>(
      threads, std::max<size_t>(1, ScratchBudget / (scratchDoubles * sizeof(double) + 1))));
  std::vector<std::vector<double>> scratch(threads, std::vector<double>(scratchDoubles));
  RunUnits(threads, groups, safePoint, [&](int32_t g, int thread) {
    resampler::HorizontalGroup group{};
    for (int r = 0; r < resampler::GroupRows; ++r) {
      const int32_t k = std::min(height - 1, g * resampler::GroupRows + r);
      group.Source[r] = source.Row(k);
      group.Dest[r] = work.Row(k);
    }
    group.ExtendedPixel = axis.ExtendedPixel.data();
    group.ExtendedCount = extended;
    group.SourceWidth = source.Width();
    group.Plan = &plan;
    group.Scratch = scratch[thread].data();
    kernels.Horizontal(group);
  });
}

// Bands of up to this many destination rows: each band converts its work rows once (see
// the kernels), and the safe point comes between bands.
constexpr int32_t BandRows = 32;

void VectorVertical(const Kernels& chosen, int threads, const Bitmap& work, Bitmap& destination,
                    const AxisSpan& span, FilterFunction filter, float support, const SafePoint& safePoint) {
  const VectorAxis axis = BuildVectorAxis(span, filter, support);
  const resampler::Kernels& kernels = UsableKernels(chosen, axis);
  const resampler::AxisPlan plan = axis.Plan();
  std::vector<const uint8_t*> rows(axis.ExtendedPixel.size());
  for (size_t p = 0; p < rows.size(); ++p) rows[p] = work.Row(axis.ExtendedPixel[p]);
  const int32_t bytes = 3 * destination.Width();
  const int32_t height = destination.Height();
  const double ops = static_cast<double>(bytes) * height * axis.TapCount;
  threads = ThreadsFor(threads, ops, height);
  // Enough bands for every thread to get several, each as tall as that allows.
  const int32_t bandRows = std::clamp<int32_t>(height / (4 * threads), 1, BandRows);
  const int32_t bands = (height + bandRows - 1) / bandRows;
  std::vector<std::vector<double>> scratch(threads,
                                           std::vector<double>(kernels.VerticalScratch(plan)));
  std::vector<std::vector<const double*>> tapRows(threads,
                                                  std::vector<const double*>(axis.TapCount));
  uint8_t* top = destination.Row(0);
  const ptrdiff_t step = -static_cast<ptrdiff_t>(destination.RowStride());
  RunUnits(threads, bands, safePoint, [&](int32_t band, int thread) {
    const int32_t first = band * bandRows;
    const resampler::VerticalBand unit{rows.data(), &plan, first,
                                       std::min(height, first + bandRows), bytes, top, step,
                                       scratch[thread].data(), tapRows[thread].data()};
    kernels.Vertical(unit);
  });
}

#if PICTRIM_RESAMPLER_SIMD
// ---------------------------------------------------------------------------------------
// Streamed axes: an axis reduced so far that its plan would grow with the source (a
// picture of 3 x 20 000 000 pixels made 20 rows high has lists of millions of taps) takes
// its taps a chunk at a time instead, in the same order, so the sums are the same.

// A plan (weights, extended line and the scratch over it) beyond this is not built.
constexpr double PlanBudgetBytes = 32.0 * 1024 * 1024;
// Taps whose weights are worked out and applied at a time.
constexpr int32_t ChunkTaps = 4096;
// Source rows of a streamed horizontal pass that share each chunk of weights.
constexpr int32_t StreamBandRows = 64;

}  // namespace

bool resampler::PlanTooLarge(const AxisSpan& axisSpan, FilterFunction filter, float support) {
  const AxisFilter axis(axisSpan, filter, support);
  const double span = 2.0 * static_cast<double>(axis.Reach()) + 3.0;
  const double weights = static_cast<double>(axisSpan.Count) * span * sizeof(double);
  const double line = (static_cast<double>(axisSpan.Source) + span) *
                      (sizeof(int32_t) + sizeof(void*) + 3 * sizeof(double));
  return !(weights + line <= PlanBudgetBytes);
}

namespace {

// The taps of one output index in order, with folded source indices, a chunk at a time.
class TapStream {
 public:
  TapStream(const AxisFilter& axis, int32_t sourceSize, int32_t i)
      : Axis(axis), SourceSize(sourceSize), Centre(axis.Centre(i)), Next(axis.FirstTap(Centre)),
        Last(axis.LastTap(Centre)) {}

  // Fills up to ChunkTaps entries; their count, 0 once the list is done.
  int32_t Take(int32_t* index, double* weight) {
    int32_t n = 0;
    for (; n < ChunkTaps && Next <= Last; ++n, ++Next) {
      index[n] = FoldIndex(Next, SourceSize);
      weight[n] = Axis.Weight(Centre, Next);
    }
    return n;
  }

 private:
  const AxisFilter& Axis;
  int32_t SourceSize;
  float Centre;
  int64_t Next;
  int64_t Last;
};

struct StreamScratch {
  std::vector<int32_t> Index = std::vector<int32_t>(ChunkTaps);
  std::vector<double> Weight = std::vector<double>(ChunkTaps);
  std::vector<const uint8_t*> Rows = std::vector<const uint8_t*>(ChunkTaps);
  std::vector<double> Sums;
};

// Units are one output column of a band of source rows, so a picture of few rows still
// spreads over the threads; each unit works out its column's weights once for the band.
void StreamedHorizontal(int threads, const Bitmap& source, Bitmap& work, const AxisSpan& span,
                        FilterFunction filter, float support, const SafePoint& safePoint) {
  const AxisFilter axis(span, filter, support);
  const int32_t height = source.Height(), width = work.Width();
  const int32_t bands = (height + StreamBandRows - 1) / StreamBandRows;
  const int64_t units = static_cast<int64_t>(bands) * width;
  if (units > std::numeric_limits<int32_t>::max()) return;
  threads = ThreadsFor(threads, 6.0 * source.Width() * static_cast<double>(height),
                       static_cast<int32_t>(units));
  std::vector<StreamScratch> scratch(threads);
  for (StreamScratch& s : scratch) s.Sums.resize(3 * StreamBandRows);
  RunUnits(threads, static_cast<int32_t>(units), safePoint, [&](int32_t unit, int thread) {
    StreamScratch& s = scratch[thread];
    const int32_t first = unit / width * StreamBandRows, i = unit % width;
    const int32_t rows = std::min(height - first, StreamBandRows);
    std::fill(s.Sums.begin(), s.Sums.end(), 0.0);
    TapStream taps(axis, source.Width(), span.First + i);
    for (int32_t n; (n = taps.Take(s.Index.data(), s.Weight.data())) > 0;)
      for (int32_t k = 0; k < rows; ++k)
        resampler::AccumulatePixels(source.Row(first + k), s.Index.data(), s.Weight.data(), n,
                                    s.Sums.data() + 3 * k);
    for (int32_t k = 0; k < rows; ++k) {
      uint8_t* out = work.Row(first + k) + 3 * static_cast<ptrdiff_t>(i);
      for (int c = 0; c < 3; ++c) out[c] = SumToByte(static_cast<float>(s.Sums[3 * k + c]));
    }
  });
}

void StreamedVertical(int threads, const Bitmap& work, Bitmap& destination, const AxisSpan& span,
                      FilterFunction filter, float support, const SafePoint& safePoint) {
  const AxisFilter axis(span, filter, support);
  const int32_t bytes = 3 * destination.Width();
  const int32_t height = destination.Height();
  threads = ThreadsFor(threads, 6.0 * bytes * static_cast<double>(work.Height()), height);
  std::vector<StreamScratch> scratch(threads);
  for (StreamScratch& s : scratch) s.Sums.resize(static_cast<size_t>(bytes));
  RunUnits(threads, height, safePoint, [&](int32_t r, int thread) {
    StreamScratch& s = scratch[thread];
    std::fill(s.Sums.begin(), s.Sums.end(), 0.0);
    TapStream taps(axis, work.Height(), span.First + r);
    for (int32_t n; (n = taps.Take(s.Index.data(), s.Weight.data())) > 0;) {
      for (int32_t t = 0; t < n; ++t) s.Rows[t] = work.Row(s.Index[t]);
      resampler::AccumulateColumns(s.Rows.data(), s.Weight.data(), n, bytes, s.Sums.data());
    }
    uint8_t* out = destination.Row(r);
    for (int32_t x = 0; x < bytes; ++x) out[x] = SumToByte(static_cast<float>(s.Sums[x]));
  });
}
#endif  // PICTRIM_RESAMPLER_SIMD

// ---------------------------------------------------------------------------------------
// Pictures with opacity. Each pixel is filtered as four values: its colours multiplied by
// its opacity (byte x byte, exact) and the opacity itself; the work picture between the
// passes holds them as singles, neither rounded to bytes nor clamped; the last pass
// divides the colour sums by the opacity sum. So a half-transparent edge keeps its colour,
// and a colour hidden under opacity 0 counts for nothing.

// Four singles a pixel, rows top first.
class AlphaWork {
 public:
  bool Make(int32_t width, int32_t height) {
    const uint64_t values = 4 * static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    if (values > std::numeric_limits<size_t>::max() / (2 * sizeof(float))) return false;
    Values.reset(new (std::nothrow) float[static_cast<size_t>(values)]);
    Width = width;
    Height = height;
    return Values != nullptr;
  }
  float* Row(int32_t y) const { return Values.get() + 4 * static_cast<size_t>(Width) * static_cast<size_t>(y); }
  int32_t Width = 0, Height = 0;

 private:
  std::unique_ptr<float[]> Values;
};

// sum + value x weight in double (exact for the products met here), rounded to single.
float AddValue(float sum, double value, float weight) {
  return static_cast<float>(static_cast<double>(sum) + value * static_cast<double>(weight));
}

}  // namespace

// The four sums of one pixel to its bytes. Opacity: the sum to a byte. Colours: the colour
// sum divided by the opacity sum (in double, rounded to single), then to a byte; 0 where
// the opacity byte is 0. Flattened: that colour (clamped, not rounded) over the background
// with the opacity clamped to 0 .. 255: (colour x opacity + background x (255 - opacity))
// / 255 in double, rounded to single, then to a byte.
void resampler::FinishPixel(const float* sums, const AlphaTarget& target, int32_t x, int32_t y) {
  uint8_t* bgr = target.Picture.Row(y) + 3 * static_cast<ptrdiff_t>(x);
  const float a = sums[3];
  if (!target.Onto) {
    const uint8_t alpha = SumToByte(a);
    target.Picture.AlphaRow(y)[x] = alpha;
    for (int c = 0; c < 3; ++c)
      bgr[c] = alpha == 0 ? 0 : SumToByte(static_cast<float>(static_cast<double>(sums[c]) / static_cast<double>(a)));
    return;
  }
  const double cover = a > 255.0f ? 255.0 : a > 0.0f ? static_cast<double>(a) : 0.0;
  const uint8_t background[3] = {target.Onto->Blue, target.Onto->Green, target.Onto->Red};
  for (int c = 0; c < 3; ++c) {
    double colour = 0;
    if (cover > 0) {
      const float q = static_cast<float>(static_cast<double>(sums[c]) / static_cast<double>(a));
      colour = q > 255.0f ? 255.0 : q > 0.0f ? static_cast<double>(q) : 0.0;
    }
    bgr[c] = SumToByte(static_cast<float>((colour * cover + background[c] * (255.0 - cover)) / 255.0));
  }
}

namespace {

// The four values of source pixel x of a row.
inline void Premultiplied(const uint8_t* bgr, const uint8_t* alpha, int32_t x, double* v) {
  const double a = alpha[x];
  for (int c = 0; c < 3; ++c) v[c] = bgr[3 * static_cast<ptrdiff_t>(x) + c] * a;
  v[3] = a;
}

void ReferenceAlphaHorizontal(const Bitmap& source, const AlphaWork& work, const AxisSpan& span, FilterFunction filter,
                              float support, const SafePoint& safePoint) {
  const std::vector<TapList> lists = ListsFor(span, filter, support);
  for (int32_t k = 0; k < source.Height(); ++k) {
    safePoint();
    const uint8_t* in = source.Row(k);
    const uint8_t* alpha = source.AlphaRow(k);
    float* out = work.Row(k);
    for (int32_t i = 0; i < work.Width; ++i) {
      float sum[4] = {0, 0, 0, 0};
      for (const Tap& tap : lists[i].Taps) {
        double v[4];
        Premultiplied(in, alpha, tap.SourceIndex, v);
        for (int c = 0; c < 4; ++c) sum[c] = AddValue(sum[c], v[c], tap.Weight);
      }
      std::copy(sum, sum + 4, out + 4 * static_cast<ptrdiff_t>(i));
    }
  }
}

void ReferenceAlphaVertical(const AlphaWork& work, const AlphaTarget& target, const AxisSpan& span,
                            FilterFunction filter, float support, const SafePoint& safePoint) {
  const int32_t destHeight = target.Picture.Height();
  const std::vector<TapList> lists = ListsFor(span, filter, support);
  for (int32_t c = 0; c < work.Width; ++c) {
    safePoint();
    for (int32_t r = 0; r < destHeight; ++r) {
      float sum[4] = {0, 0, 0, 0};
      for (const Tap& tap : lists[r].Taps) {
        const float* v = work.Row(tap.SourceIndex) + 4 * static_cast<ptrdiff_t>(c);
        for (int ch = 0; ch < 4; ++ch) sum[ch] = AddValue(sum[ch], v[ch], tap.Weight);
      }
      FinishPixel(sum, target, c, r);
    }
  }
}

// Axes reduced to one pixel: the mean of the four values in double, rounded to single.
void AverageAlphaRows(const Bitmap& source, const AlphaWork& work, const SafePoint& safePoint) {
  for (int32_t k = 0; k < source.Height(); ++k) {
    safePoint();
    double sum[4] = {0, 0, 0, 0};
    for (int32_t j = 0; j < source.Width(); ++j) {
      double v[4];
      Premultiplied(source.Row(k), source.AlphaRow(k), j, v);
      for (int c = 0; c < 4; ++c) sum[c] += v[c];
    }
    for (int c = 0; c < 4; ++c) work.Row(k)[c] = static_cast<float>(sum[c] / source.Width());
  }
}

void AverageAlphaColumns(const AlphaWork& work, const AlphaTarget& target, const SafePoint& safePoint) {
  const size_t count = 4 * static_cast<size_t>(work.Width);
  std::vector<double> sum(count, 0.0);
  for (int32_t k = 0; k < work.Height; ++k) {
    safePoint();
    const float* in = work.Row(k);
    for (size_t x = 0; x < count; ++x) sum[x] += in[x];
  }
  for (int32_t c = 0; c < work.Width; ++c) {
    float mean[4];
    for (int ch = 0; ch < 4; ++ch) mean[ch] = static_cast<float>(sum[4 * static_cast<size_t>(c) + ch] / work.Height);
    FinishPixel(mean, target, c, 0);
  }
}

#if PICTRIM_RESAMPLER_SIMD
void VectorAlphaHorizontal(int threads, const Bitmap& source, const AlphaWork& work, const AxisSpan& span,
                           FilterFunction filter, float support, const SafePoint& safePoint) {
  const AlphaKernels& kernels = Sse2AlphaKernels;
  const VectorAxis axis = BuildVectorAxis(span, filter, support);
  const resampler::AxisPlan plan = axis.Plan();
  const size_t lineDoubles = 4 * axis.ExtendedPixel.size();
  const int32_t height = source.Height();
  threads = ThreadsFor(threads, 4.0 * work.Width * static_cast<double>(height) * axis.TapCount, height);
  threads = static_cast<int>(std::min<size_t>(
      threads, std::max<size_t>(1, ScratchBudget / (lineDoubles * sizeof(double) + 1))));
  std::vector<std::vector<double>> lines(threads, std::vector<double>(lineDoubles));
  RunUnits(threads, height, safePoint, [&](int32_t k, int thread) {
    double* line = lines[thread].data();
    const uint8_t* in = source.Row(k);
    const uint8_t* alpha = source.AlphaRow(k);
    for (size_t p = 0; p < axis.ExtendedPixel.size(); ++p) Premultiplied(in, alpha, axis.ExtendedPixel[p], line + 4 * p);
    kernels.Row(line, plan, work.Row(k));
  });
}

// Output rows in bands; each row's sums over the whole work row, then its pixels finished.
void VectorAlphaVertical(int threads, const AlphaWork& work, const AlphaTarget& target, const AxisSpan& span,
                         FilterFunction filter, float support, const SafePoint& safePoint) {
  const AlphaKernels& kernels = Sse2AlphaKernels;
  const VectorAxis axis = BuildVectorAxis(span, filter, support);
  const resampler::AxisPlan plan = axis.Plan();
  std::vector<const float*> rows(axis.ExtendedPixel.size());
  for (size_t p = 0; p < rows.size(); ++p) rows[p] = work.Row(axis.ExtendedPixel[p]);
  const int32_t count = 4 * work.Width;
  const int32_t height = target.Picture.Height();
  threads = ThreadsFor(threads, static_cast<double>(count) * height * axis.TapCount, height);
  std::vector<std::vector<double>> sums(threads, std::vector<double>(static_cast<size_t>(count)));
  RunUnits(threads, height, safePoint, [&](int32_t r, int thread) {
    std::vector<double>& s = sums[thread];
    std::fill(s.begin(), s.end(), 0.0);
    kernels.Columns(rows.data() + plan.First[r], plan.Weights + static_cast<ptrdiff_t>(r) * plan.TapCount,
                    plan.TapCount, count, s.data());
    for (int32_t c = 0; c < work.Width; ++c) {
      float v[4];
      for (int ch = 0; ch < 4; ++ch) v[ch] = static_cast<float>(s[4 * static_cast<size_t>(c) + ch]);
      FinishPixel(v, target, c, r);
    }
  });
}

// Axes whose plans would not fit (see PlanTooLarge): the taps a chunk at a time.
void StreamedAlphaHorizontal(int threads, const Bitmap& source, const AlphaWork& work, const AxisSpan& span,
                             FilterFunction filter, float support, const SafePoint& safePoint) {
  const AlphaKernels& kernels = Sse2AlphaKernels;
  const AxisFilter axis(span, filter, support);
  const int32_t height = source.Height();
  threads = ThreadsFor(threads, 8.0 * source.Width() * static_cast<double>(height), height);
  std::vector<StreamScratch> scratch(threads);
  for (StreamScratch& s : scratch) s.Sums.resize(4 * static_cast<size_t>(ChunkTaps));
  RunUnits(threads, height, safePoint, [&](int32_t k, int thread) {
    StreamScratch& s = scratch[thread];
    const uint8_t* in = source.Row(k);
    const uint8_t* alpha = source.AlphaRow(k);
    for (int32_t i = 0; i < work.Width; ++i) {
      double sums[4] = {0, 0, 0, 0};
      TapStream taps(axis, source.Width(), span.First + i);
      for (int32_t n; (n = taps.Take(s.Index.data(), s.Weight.data())) > 0;) {
        for (int32_t t = 0; t < n; ++t) Premultiplied(in, alpha, s.Index[t], s.Sums.data() + 4 * t);
        kernels.Pixel(s.Sums.data(), s.Weight.data(), n, sums);
      }
      for (int c = 0; c < 4; ++c) work.Row(k)[4 * static_cast<ptrdiff_t>(i) + c] = static_cast<float>(sums[c]);
    }
  });
}

void StreamedAlphaVertical(int threads, const AlphaWork& work, const AlphaTarget& target, const AxisSpan& span,
                           FilterFunction filter, float support, const SafePoint& safePoint) {
  const AlphaKernels& kernels = Sse2AlphaKernels;
  const AxisFilter axis(span, filter, support);
  const int32_t count = 4 * work.Width;
  const int32_t height = target.Picture.Height();
  threads = ThreadsFor(threads, 8.0 * count * static_cast<double>(work.Height), height);
  std::vector<StreamScratch> scratch(threads);
  std::vector<std::vector<const float*>> rows(threads, std::vector<const float*>(ChunkTaps));
  for (StreamScratch& s : scratch) s.Sums.resize(static_cast<size_t>(count));
  RunUnits(threads, height, safePoint, [&](int32_t r, int thread) {
    StreamScratch& s = scratch[thread];
    std::fill(s.Sums.begin(), s.Sums.end(), 0.0);
    TapStream taps(axis, work.Height, span.First + r);
    for (int32_t n; (n = taps.Take(s.Index.data(), s.Weight.data())) > 0;) {
      for (int32_t t = 0; t < n; ++t) rows[thread][t] = work.Row(s.Index[t]);
      kernels.Columns(rows[thread].data(), s.Weight.data(), n, count, s.Sums.data());
    }
    for (int32_t c = 0; c < work.Width; ++c) {
      float v[4];
      for (int ch = 0; ch < 4; ++ch) v[ch] = static_cast<float>(s.Sums[4 * static_cast<size_t>(c) + ch]);
      FinishPixel(v, target, c, r);
    }
  });
}
#endif  // PICTRIM_RESAMPLER_SIMD

// The two axes of a call: the destination's window of the cover size.
struct CallAxes {
  AxisSpan Horizontal, Vertical;
};

bool ResampleWithAlpha(Bitmap& source, Bitmap& destination, const CallAxes& axes, FilterFunction filter,
                       float support, const SafePoint& safePoint, const ResampleOptions& options, bool vector) {
  const AxisSpan& h = axes.Horizontal;
  const AxisSpan& v = axes.Vertical;
  AlphaWork work;
  if (!work.Make(destination.Width(), source.Height())) return false;
  destination.SetEncoding(PixelEncoding::Rgb24);
  if (destination.Encoding() != PixelEncoding::Rgb24) return false;
  const AlphaTarget target{destination, options.FlattenOnto ? &options.Background : nullptr};
  if (target.Onto)
    destination.Alpha.clear();
  else if (!destination.MakeAlpha(0))
    return false;
  [[maybe_unused]] const bool streamAll = options.Path == ResamplePath::Streamed;

  if (IsAveraged(h))
    AverageAlphaRows(source, work, safePoint);
#if PICTRIM_RESAMPLER_SIMD
  else if (vector && (streamAll || PlanTooLarge(h, filter, support)))
    StreamedAlphaHorizontal(options.Threads, source, work, h, filter, support, safePoint);
  else if (vector)
    VectorAlphaHorizontal(options.Threads, source, work, h, filter, support, safePoint);
#endif
  else
    ReferenceAlphaHorizontal(source, work, h, filter, support, safePoint);

  if (IsAveraged(v))
    AverageAlphaColumns(work, target, safePoint);
#if PICTRIM_RESAMPLER_SIMD
  else if (vector && (streamAll || PlanTooLarge(v, filter, support)))
    StreamedAlphaVertical(options.Threads, work, target, v, filter, support, safePoint);
  else if (vector)
    VectorAlphaVertical(options.Threads, work, target, v, filter, support, safePoint);
#endif
  else
    ReferenceAlphaVertical(work, target, v, filter, support, safePoint);
  return true;
}

#if PICTRIM_RESAMPLER_SIMD
bool CpuHasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}
#endif

}  // namespace

namespace resampler {

const Kernels* KernelsFor(ResamplePath path) {
#if PICTRIM_RESAMPLER_SIMD
  if (path == ResamplePath::Reference) return nullptr;
  static const bool avx2 = CpuHasAvx2();
  if (path == ResamplePath::Sse2 || path == ResamplePath::Streamed || !avx2) return &Sse2Kernels;
  return &Avx2Kernels;
#else
  (void)path;
  return nullptr;
#endif
}

// The AVX2 kernels round to single by exponent arithmetic, which equals the conversion
// instructions for sums in the normal range of singles only: a filter with weights
// beyond that (overflowing or subnormal sums) gets the SSE2 kernels, which convert.
const Kernels& UsableKernels(const Kernels& kernels, const VectorAxis& axis) {
#if PICTRIM_RESAMPLER_SIMD
  if (&kernels == &Avx2Kernels && !axis.Tame) return Sse2Kernels;
#else
  (void)axis;
#endif
  return kernels;
}

int ThreadsMeant(int wanted) {
  return wanted > 0 ? wanted : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace resampler

// ---------------------------------------------------------------------------------------

float NormalizedSinc(float x) {
  if (x == 0.0f) return 1.0f;
  const float t = static_cast<float>(static_cast<double>(x) * Pi);
  return static_cast<float>(Sine(t) / static_cast<double>(t));
}

float Lanczos3Kernel(float x) {
  x = std::fabs(x);
  if (x >= 3.0f) return 0.0f;
  const float a = NormalizedSinc(x);
  const float b = NormalizedSinc(static_cast<float>(static_cast<double>(x) / 3.0));
  return static_cast<float>(static_cast<double>(b) * static_cast<double>(a));
}

// Values beyond int32 give its ends, NaN gives 0: a broken filter support must not turn
// into undefined behaviour.
int32_t FloorToInt(double x) {
  if (std::isnan(x)) return 0;
  const double f = std::floor(x);
  if (f <= std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  if (f >= std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(f);
}

int32_t CeilToInt(double x) {
  if (std::isnan(x)) return 0;
  const double c = std::ceil(x);
  if (c <= std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  if (c >= std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(c);
}

std::vector<TapList> BuildTapLists(int32_t sourceSize, int32_t destSize, FilterFunction filter,
                                   float support) {
  return ListsFor({sourceSize, destSize, 0, destSize}, filter, support);
}

bool ResamplePathAvailable(ResamplePath path) {
#if PICTRIM_RESAMPLER_SIMD
  if (path == ResamplePath::Avx2) return CpuHasAvx2();
  return true;
#else
  return path == ResamplePath::Fastest || path == ResamplePath::Reference;
#endif
}

bool Resample(Bitmap& source, Bitmap& destination, FilterFunction filter, float support,
              const SafePoint& safePoint) {
  return Resample(source, destination, filter, support, safePoint, ResampleOptions{});
}

bool Resample(Bitmap& source, Bitmap& destination, FilterFunction filter, float support,
              const SafePoint& safePoint, const ResampleOptions& options) {
  const int32_t destWidth = destination.Width(), destHeight = destination.Height();
  source.SetEncoding(PixelEncoding::Rgb24);
  if (source.IsEmpty() || destination.IsEmpty()) return false;
  if (source.Encoding() != PixelEncoding::Rgb24) return false;  // no rows could be made
  const int32_t coverWidth = options.CoverWidth > 0 ? options.CoverWidth : destWidth;
  const int32_t coverHeight = options.CoverHeight > 0 ? options.CoverHeight : destHeight;
  if (options.WindowLeft < 0 || options.WindowTop < 0 || options.WindowLeft > coverWidth - destWidth ||
      options.WindowTop > coverHeight - destHeight)
    return false;
  const CallAxes axes{{source.Width(), coverWidth, options.WindowLeft, destWidth},
                      {source.Height(), coverHeight, options.WindowTop, destHeight}};
  if (source.HasAlpha())
    return ResampleWithAlpha(source, destination, axes, filter, support, safePoint, options,
                             KernelsFor(options.Path) != nullptr);
  destination.Alpha.clear();

  // Made after the source's conversion, so the two allocations do not overlap.
  BitmapPtr work = Bitmap::Create(destWidth, source.Height());
  destination.SetEncoding(PixelEncoding::Rgb24);
  work->SetEncoding(PixelEncoding::Rgb24);
  if (destination.Encoding() != PixelEncoding::Rgb24 ||
      work->Encoding() != PixelEncoding::Rgb24)
    return false;

  const Kernels* kernels = KernelsFor(options.Path);
  [[maybe_unused]] const bool streamAll = options.Path == ResamplePath::Streamed;
  const AxisSpan& h = axes.Horizontal;
  const AxisSpan& v = axes.Vertical;

  if (IsAveraged(h))
    AverageRows(source, *work, safePoint);
#if PICTRIM_RESAMPLER_SIMD
  else if (kernels && (streamAll || PlanTooLarge(h, filter, support)))
    StreamedHorizontal(options.Threads, source, *work, h, filter, support, safePoint);
#endif
  else if (kernels)
    VectorHorizontal(*kernels, options.Threads, source, *work, h, filter, support, safePoint);
  else
    ReferenceHorizontal(source, *work, h, filter, support, safePoint);

  if (IsAveraged(v))
    AverageColumns(*work, destination, safePoint);
#if PICTRIM_RESAMPLER_SIMD
  else if (kernels && (streamAll || PlanTooLarge(v, filter, support)))
    StreamedVertical(options.Threads, *work, destination, v, filter, support, safePoint);
#endif
  else if (kernels)
    VectorVertical(*kernels, options.Threads, *work, destination, v, filter, support, safePoint);
  else
    ReferenceVertical(*work, destination, v, filter, support, safePoint);
  return true;
}
