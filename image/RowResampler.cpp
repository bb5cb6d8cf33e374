#include "image/RowResampler.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <vector>

#include "image/Orientation.h"
#include "image/ParallelUnits.h"
#include "image/ResamplerKernels.h"
#include "image/ResamplerParts.h"
#include "platform/RasterLayout.h"

using namespace resampler;

namespace {

// The row path resizes with Lanczos-3 alone.
constexpr float Support = 3.0f;
// Stored rows a job of the threaded resize takes at a time: as many as this much memory of
// rows in flight and in the ring allows, within these bounds. Many rows make jobs long
// beside the time it takes to wake the threads (under Wine a 102-megapixel photo waits
// on its jobs with a budget of 6 MB, not with 16); few keep the memory small.
constexpr uint64_t BatchBudget = uint64_t(16) << 20;
constexpr int32_t FewestBatchRows = 32, MostBatchRows = 256;
constexpr uint64_t SingleBatchBudget = uint64_t(2) << 20;
// Outputs of a segment of a pass along stored lines (a part of a row, a band of a column):
// the units of that pass, and the extent of their extended lines.
constexpr int32_t SegmentOutputs = 256;
// A pass across stored lines works bands of this many outputs, each on parts of at most
// this many pixels of the lines (fewer for a turned picture on many threads, so each
// thread gets several parts).
constexpr int32_t BandOutputs = 16;
constexpr int32_t PartPixels = 512;
// Work columns of a turned picture made at a time: what a batch of rows completes, within
// this much memory.
constexpr int32_t MostColumns = 256;
constexpr uint64_t ColumnBudget = uint64_t(8) << 20;
// Below this many multiply-adds the resize runs on the committing thread alone.
constexpr double ThreadedWork = 4.0e6;

// What the allocator adds to a block (its header and rounding; a page for large blocks).
uint64_t Block(uint64_t bytes) { return bytes + (bytes >= (uint64_t(64) << 10) ? 4096 : 32); }
template <typename T>
uint64_t BlockOf(const std::vector<T>& v) {
  return v.capacity() ? Block(v.capacity() * sizeof(T)) : 0;
}

size_t RoundUp16(uint64_t bytes) { return static_cast<size_t>((bytes + 15) / 16 * 16); }

template <typename T>
T* Allocate(std::unique_ptr<T[]>& block, uint64_t count) {
  if (count > std::numeric_limits<size_t>::max() / sizeof(T)) return nullptr;
  block.reset(new (std::nothrow) T[static_cast<size_t>(count)]);
  return block.get();
}

// ---------------------------------------------------------------------------------------
// Geometry: the stored picture's two axes as the upright picture has them. The axis along
// stored rows (stored x) and the one across them (stored y) are upright x and y for
// orientations 1 to 4, and upright y and x for 5 to 8 (turned); a turn may reverse either.
// Stored rows are kept by their upright index across: in a ring of work rows (1 to 4) or
// as they are, in a ring of stored rows (5 to 8).

struct Geometry {
  int32_t Width = 0, Height = 0;  // stored
  bool Alpha = false, BottomUp = false;
  int Orientation = 1;
  bool Turned = false;
  bool AlongReversed = false, AcrossReversed = false;
  // The upright index across comes in its own order (else from its end).
  bool Ascending = true;
  AxisSpan Along, Across;
  int32_t WindowWidth = 0, WindowHeight = 0;
  int32_t CoverWidth = 0, CoverHeight = 0, WindowLeft = 0, WindowTop = 0;

  int32_t StoredOf(int32_t arrival) const { return BottomUp ? Height - 1 - arrival : arrival; }
  int32_t UprightOf(int32_t arrival) const {
    const int32_t stored = StoredOf(arrival);
    return AcrossReversed ? Height - 1 - stored : stored;
  }
};

bool MakeGeometry(const RowResize& plan, Geometry& g) {
  const RowForm& form = plan.Stored;
  if (form.Width <= 0 || form.Height <= 0 || plan.TargetWidth <= 0 || plan.TargetHeight <= 0) return false;
  g.Width = form.Width;
  g.Height = form.Height;
  g.Alpha = form.Alpha;
  g.BottomUp = form.BottomUp;
  g.CoverWidth = plan.TargetWidth;
  g.CoverHeight = plan.TargetHeight;
  g.WindowWidth = plan.WindowWidth > 0 ? plan.WindowWidth : plan.TargetWidth;
  g.WindowHeight = plan.WindowHeight > 0 ? plan.WindowHeight : plan.TargetHeight;
  g.WindowLeft = plan.WindowLeft;
  g.WindowTop = plan.WindowTop;
  if (g.WindowLeft < 0 || g.WindowTop < 0 || g.WindowLeft > g.CoverWidth - g.WindowWidth ||
      g.WindowTop > g.CoverHeight - g.WindowHeight)
    return false;
  const int o = plan.Orientation >= 1 && plan.Orientation <= 8 ? plan.Orientation : 1;
  g.Orientation = o;
  g.Turned = o >= 5;
  const AxisSpan horizontal{g.Turned ? g.Height : g.Width, g.CoverWidth, g.WindowLeft, g.WindowWidth};
  const AxisSpan vertical{g.Turned ? g.Width : g.Height, g.CoverHeight, g.WindowTop, g.WindowHeight};
  g.Along = g.Turned ? vertical : horizontal;
  g.Across = g.Turned ? horizontal : vertical;
  g.AlongReversed = g.Turned ? (o == 7 || o == 8) : (o == 2 || o == 3);
  g.AcrossReversed = g.Turned ? (o == 6 || o == 7) : (o == 3 || o == 4);
  g.Ascending = g.AcrossReversed == g.BottomUp;
  return true;
}

// ---------------------------------------------------------------------------------------
// When each output across can be made, and how many stored rows (by their upright index)
// must be kept for it. Times are arrival counts: an output is made once every row it
// needs came, and the rows it needs are the folds of its unfolded taps.

int32_t FoldedLow(const TapRange& r, int32_t size) {
  int32_t low = std::min(FoldIndex(r.Lo, size), FoldIndex(r.Hi, size));
  for (int64_t j : {int64_t(-1), int64_t(0), int64_t(size) - 1, int64_t(size)})
    if (j >= r.Lo && j <= r.Hi) low = std::min(low, FoldIndex(j, size));
  return low;
}

int32_t FoldedHigh(const TapRange& r, int32_t size) {
  int32_t high = std::max(FoldIndex(r.Lo, size), FoldIndex(r.Hi, size));
  for (int64_t j : {int64_t(-1), int64_t(0), int64_t(size) - 1, int64_t(size)})
    if (j >= r.Lo && j <= r.Hi) high = std::max(high, FoldIndex(j, size));
  return high;
}

struct Schedule {
  int32_t Items = 0;    // stored rows
  int32_t Outputs = 0;  // outputs across in the window
  bool Ascending = true;
  // By the order in which outputs are made: the arrival times of the first and the last
  // row each needs, and the first row any later one needs.
  std::vector<int32_t> NeedLow, NeedHigh, LowestLeft;

  int32_t Output(int32_t order) const { return Ascending ? order : Outputs - 1 - order; }

  // Outputs made once `arrived` rows came, from `made` on: the next still waiting.
  int32_t ReadyEnd(int32_t made, int32_t arrived) const {
    while (made < Outputs && NeedHigh[made] < arrived) ++made;
    return made;
  }

  // Rows kept at once when jobs take `batch` rows, the decoder writes `ahead` rows more
  // into the ring while a job runs, and a job makes the outputs that the rows of the jobs
  // before it completed (`lagging`) or its own rows did: from the first row an output not
  // yet made needs to the last row written.
  int32_t RingLines(int32_t batch, int32_t ahead, bool lagging) const {
    int64_t lines = std::min<int64_t>(Items, static_cast<int64_t>(batch) + ahead);
    int32_t made = 0, before = 0;
    for (int64_t end = batch;; end += batch) {
      const int32_t arrived = static_cast<int32_t>(std::min<int64_t>(end, Items));
      if (made < Outputs) {
        const int64_t top = std::min<int64_t>(static_cast<int64_t>(arrived) + ahead, Items) - 1;
        lines = std::max(lines, top - LowestLeft[made] + 1);
      }
      made = ReadyEnd(made, lagging ? before : arrived);
      before = arrived;
      if (arrived == Items) break;
    }
    return static_cast<int32_t>(std::max<int64_t>(1, std::min<int64_t>(lines, Items)));
  }
};

Schedule MakeSchedule(const Geometry& g, bool averaged, const std::vector<TapRange>& ranges) {
  Schedule s;
  s.Items = g.Height;
  s.Outputs = g.Across.Count;
  s.Ascending = g.Ascending;
  s.NeedLow.resize(s.Outputs);
  s.NeedHigh.resize(s.Outputs);
  s.LowestLeft.resize(s.Outputs);
  for (int32_t order = 0; order < s.Outputs; ++order) {
    const int32_t k = s.Output(order);
    int32_t low = 0, high = s.Items - 1;  // an averaged axis needs every row
    if (!averaged) {
      low = FoldedLow(ranges[k], s.Items);
      high = FoldedHigh(ranges[k], s.Items);
    }
    s.NeedLow[order] = s.Ascending ? low : s.Items - 1 - high;
    s.NeedHigh[order] = s.Ascending ? high : s.Items - 1 - low;
  }
  for (int32_t order = s.Outputs - 1; order >= 0; --order)
    s.LowestLeft[order] = order + 1 < s.Outputs ? std::min(s.NeedLow[order], s.LowestLeft[order + 1]) : s.NeedLow[order];
  return s;
}

// ---------------------------------------------------------------------------------------
// The plans of both axes and how the work is split, shared by the opaque and the
// transparent resize of one picture.

// Outputs First .. First + Count - 1 of a plan over its extended positions Low ..
// Low + Extent - 1: a unit of a pass along lines.
struct Segment {
  int32_t First = 0, Count = 0, Low = 0, Extent = 0;
  std::vector<int32_t> Firsts;  // from Low

  AxisPlan Plan(const VectorAxis& axis) const {
    return {Count, axis.TapCount, Firsts.data(), axis.Weights.data() + static_cast<ptrdiff_t>(First) * axis.TapCount};
  }
};

std::vector<Segment> MakeSegments(const VectorAxis& axis) {
  const int32_t outputs = static_cast<int32_t>(axis.First.size());
  std::vector<Segment> segments((outputs + SegmentOutputs - 1) / SegmentOutputs);
  for (size_t n = 0; n < segments.size(); ++n) {
    Segment& s = segments[n];
    s.First = static_cast<int32_t>(n) * SegmentOutputs;
    s.Count = std::min(SegmentOutputs, outputs - s.First);
    const auto begin = axis.First.begin() + s.First, end = begin + s.Count;
    s.Low = *std::min_element(begin, end);
    s.Extent = *std::max_element(begin, end) + axis.TapCount - s.Low;
    s.Firsts.assign(begin, end);
    for (int32_t& f : s.Firsts) f -= s.Low;
  }
  return segments;
}

struct Shared {
  Geometry G;
  // Held whole and resized at the end: axes whose plans would not fit (they take their
  // taps in chunks, which the whole-picture path does), the streamed path, a build
  // without vector kernels.
  bool Whole = false;
  int Threads = 1;
  int32_t Batch = 1;    // stored rows a job takes
  int32_t Buffers = 1;  // batches of stored rows held (orientations 1 to 4)
  int32_t Ahead = 0;    // rows the decoder writes into the ring while a job runs (5 to 8)
  int32_t Columns = 1;  // work columns made at a time (5 to 8)
  int32_t Part = PartPixels;  // pixels of a part of a line across
  Schedule Order;
  int32_t RingLines = 1;
  bool AlongAveraged = false, AcrossAveraged = false;
  VectorAxis Along, Across;  // Along's extended pixels are indices of work columns (5 to 8)
  const Kernels* AlongKernels = nullptr;
  const Kernels* AcrossKernels = nullptr;
  std::vector<Segment> AlongSegments;
  std::vector<TapRange> AcrossRanges;
  // The most extended positions a band (or a round of columns) of the across plan reads.
  int32_t BandPositions = 0;
  // The most any build of a plan held besides the plans.
  uint64_t BuildBytes = 0;

  int32_t Band() const { return G.Turned ? Columns : BandOutputs; }
};

// The taps across of outputs k0 .. k1 - 1: their extended positions start at `base`,
// `count` of them, and each output's first is written to `firsts` (from base).
void BandTaps(const VectorAxis& axis, int32_t k0, int32_t k1, int32_t& base, int32_t& count, int32_t* firsts) {
  const auto begin = axis.First.begin() + k0, end = axis.First.begin() + k1;
  base = *std::min_element(begin, end);
  count = *std::max_element(begin, end) + axis.TapCount - base;
  if (firsts)
    for (int32_t k = k0; k < k1; ++k) firsts[k - k0] = axis.First[k] - base;
}

// Heap that BuildVectorAxis holds besides the axis it gives.
uint64_t BuildTemporaries(const AxisSpan& span, const VectorAxis& axis) {
  const uint64_t count = static_cast<uint64_t>(span.Count);
  const uint64_t reserve = std::min<uint64_t>(count * MostTaps(span, Support), 1u << 26);
  const uint64_t kept = reserve >= count * static_cast<uint64_t>(axis.TapCount) ? reserve : 3 * count * axis.TapCount;
  return Block(count * sizeof(int64_t)) + Block((count + 1) * sizeof(size_t)) + Block(kept * sizeof(float));
}

bool MakeShared(const RowResize& plan, Shared& s) {
  if (!MakeGeometry(plan, s.G)) return false;
  const Geometry& g = s.G;
  s.AlongAveraged = IsAveraged(g.Along);
  s.AcrossAveraged = IsAveraged(g.Across);
  const ResamplePath path = plan.Options.Path == ResamplePath::Reference ? ResamplePath::Sse2 : plan.Options.Path;
  const Kernels* kernels = KernelsFor(path);
  s.Whole = !kernels || path == ResamplePath::Streamed || (!s.AlongAveraged && PlanTooLarge(g.Along, Lanczos3Kernel, Support)) ||
            (!s.AcrossAveraged && PlanTooLarge(g.Across, Lanczos3Kernel, Support));
  const double alongTaps = s.AlongAveraged ? 1.0 : static_cast<double>(MostTaps(g.Along, Support));
  const double acrossTaps = s.AcrossAveraged ? 1.0 : static_cast<double>(MostTaps(g.Across, Support));
  // Multiply-adds of both passes: the first runs over every stored line, the second makes
  // the window.
  const double window = static_cast<double>(g.WindowWidth) * g.WindowHeight;
  const double work = g.Turned ? 3.0 * g.Across.Count * static_cast<double>(g.Width) * acrossTaps + 3.0 * window * alongTaps
                               : 3.0 * g.Along.Count * static_cast<double>(g.Height) * alongTaps + 3.0 * window * acrossTaps;
  s.Threads = work < ThreadedWork ? 1 : ThreadsMeant(plan.Options.Threads);
  if (s.Whole) return true;

  if (!s.AlongAveraged) {
    s.Along = BuildVectorAxis(g.Along, Lanczos3Kernel, Support);
    s.BuildBytes = std::max(s.BuildBytes, BuildTemporaries(g.Along, s.Along));
    // A turned picture's work columns are read backwards; stored rows are mirrored as they
    // come (orientations 2 and 3), which the kernels take faster than backward pixels.
    if (g.AlongReversed && g.Turned)
      for (int32_t& e : s.Along.ExtendedPixel) e = g.Along.Source - 1 - e;
    s.AlongKernels = &UsableKernels(*kernels, s.Along);
    s.AlongSegments = MakeSegments(s.Along);
  }
  if (!s.AcrossAveraged) {
    s.Across = BuildVectorAxis(g.Across, Lanczos3Kernel, Support);
    s.BuildBytes = std::max(s.BuildBytes, BuildTemporaries(g.Across, s.Across));
    s.AcrossKernels = &UsableKernels(*kernels, s.Across);
    s.AcrossRanges = UnfoldedTaps(g.Across, Support);
  }
  s.Order = MakeSchedule(g, s.AcrossAveraged, s.AcrossRanges);

  const bool threaded = s.Threads > 1;
  const uint64_t stored = (g.Alpha ? 4 : 3) * static_cast<uint64_t>(g.Width);
  if (threaded) {
    // A batch's rows are held twice (the one the decoder fills, the one a job takes), and
    // the ring holds a batch more for the job that makes its outputs.
    const uint64_t ring = g.Turned ? stored : (g.Alpha ? 16 : 3) * static_cast<uint64_t>(g.WindowWidth);
    const uint64_t row = 2 * stored + ring;
    s.Batch = static_cast<int32_t>(std::clamp<uint64_t>(BatchBudget / row, FewestBatchRows, MostBatchRows)) / GroupRows * GroupRows;
  } else {
    // A turned picture's columns are made several at a time, which the kernels do much
    // faster than one by one, for a few stored rows more in the ring.
    s.Batch = g.Turned ? static_cast<int32_t>(std::clamp<uint64_t>(SingleBatchBudget / stored, 1, 32)) : GroupRows;
  }
  s.Buffers = threaded ? 2 : 1;
  s.Ahead = threaded && g.Turned ? s.Batch : 0;
  if (g.Turned) {
    const uint64_t column = g.Alpha ? 16 * static_cast<uint64_t>(g.Width) : 3 * static_cast<uint64_t>(g.Width);
    const uint64_t completed = static_cast<uint64_t>(s.Batch) * static_cast<uint64_t>(g.Across.Cover) /
                                   static_cast<uint64_t>(g.Across.Source) + 2;
    s.Columns = static_cast<int32_t>(std::clamp<uint64_t>(std::min(ColumnBudget / column, completed), 1, MostColumns));
    const int32_t parts = 4 * s.Threads;
    s.Part = std::clamp((g.Width + parts - 1) / parts, 64, PartPixels);
  }
  s.RingLines = s.Order.RingLines(s.Batch, s.Ahead, threaded);
  if (!s.AcrossAveraged)
    for (int32_t k0 = 0; k0 < g.Across.Count; ++k0) {
      int32_t base, count;
      BandTaps(s.Across, k0, std::min(g.Across.Count, k0 + s.Band()), base, count, nullptr);
      s.BandPositions = std::max(s.BandPositions, count);
    }
  return true;
}

// ---------------------------------------------------------------------------------------
// One resize of the picture: opaque, or with transparency (premultiplied values).

// What a job does: stored rows First .. First + Count - 1 (arrival times), and the
// outputs across MadeBegin .. MadeEnd - 1 in the order of making.
struct Job {
  int32_t First = 0, Count = 0;
  int32_t MadeBegin = 0, MadeEnd = 0;
};

// The sizes of each thread's own memory for every pass of a resize.
struct ScratchSizes {
  size_t Doubles = 0, Lines = 0, Pairs = 0, Firsts = 0, TapRows = 0, Bytes = 0, Floats = 0;
};

struct Scratch {
  std::vector<double> Doubles;
  std::vector<const uint8_t*> Lines;
  std::vector<const uint8_t*> Colours, Alphas;
  std::vector<int32_t> Firsts;
  std::vector<const double*> TapRows;
  std::vector<uint8_t> Bytes;
  std::vector<float> Floats;

  void Make(const ScratchSizes& n) {
    Doubles.resize(n.Doubles);
    Lines.resize(n.Lines);
    Colours.resize(n.Pairs);
    Alphas.resize(n.Pairs);
    Firsts.resize(n.Firsts);
    TapRows.resize(n.TapRows);
    Bytes.resize(n.Bytes);
    Floats.resize(n.Floats);
  }
};

uint64_t BytesOf(const ScratchSizes& n) {
  const auto block = [](size_t count, size_t size) { return count ? Block(count * static_cast<uint64_t>(size)) : 0; };
  return Block(sizeof(Scratch)) + block(n.Doubles, sizeof(double)) + block(n.Lines, sizeof(void*)) +
         2 * block(n.Pairs, sizeof(void*)) + block(n.Firsts, sizeof(int32_t)) + block(n.TapRows, sizeof(void*)) +
         block(n.Bytes, 1) + block(n.Floats, sizeof(float));
}

// The sizes of a resize's memory.
struct Needs {
  size_t StoredLine = 0;  // colours, then opacity
  size_t RingLine = 0;
  size_t WorkLine = 0;    // a work column (5 to 8)
  uint64_t BatchLines = 0, WorkLines = 0;
  ScratchSizes Thread;
  uint64_t Result = 0;

  uint64_t Bytes(const Shared& s) const {
    const uint64_t batch = BatchLines ? Block(BatchLines * StoredLine) : 0;
    const uint64_t work = WorkLines ? Block(WorkLines * WorkLine) : 0;
    return Block(static_cast<uint64_t>(s.RingLines) * RingLine) + batch + work + Result +
           static_cast<uint64_t>(s.Threads) * BytesOf(Thread);
  }
};

Needs NeedsOf(const Shared& s, bool alpha, bool withOpacity) {
  const Geometry& g = s.G;
  Needs n;
  const uint64_t width = static_cast<uint64_t>(g.Width);
  n.StoredLine = RoundUp16((alpha ? 4 : 3) * width);
  const uint64_t window = static_cast<uint64_t>(g.WindowWidth);
  n.RingLine = g.Turned ? n.StoredLine : RoundUp16((alpha ? 16 : 3) * window);
  if (g.Turned) {
    n.WorkLine = RoundUp16((alpha ? 16 : 3) * width);
    n.WorkLines = static_cast<uint64_t>(s.Columns);
  } else {
    n.BatchLines = static_cast<uint64_t>(s.Buffers) * s.Batch;
  }
  n.Result = Block(platform::RasterBytes(window, static_cast<uint64_t>(g.WindowHeight), 24)) +
             (withOpacity ? Block(window * static_cast<uint64_t>(g.WindowHeight)) : 0) + Block(256);

  // Every pass's needs, the largest of each kind.
  size_t doubles = 0, lines = 0, pairs = 0, firsts = 0, tapRows = 0, bytes = 0, floats = 0;
  const int32_t taps = s.AcrossAveraged ? 0 : s.Across.TapCount;
  const int32_t segmentExtent = [&] {
    int32_t most = 0;
    for (const Segment& seg : s.AlongSegments) most = std::max(most, seg.Extent);
    return most;
  }();
  // Along: rows of 1 to 4, columns of 5 to 8.
  if (!s.AlongAveraged) {
    if (alpha) {
      doubles = std::max<size_t>(doubles, 4 * static_cast<size_t>(segmentExtent));
      floats = std::max<size_t>(floats, 4 * static_cast<size_t>(SegmentOutputs));
    } else {
      for (const Segment& seg : s.AlongSegments)
        doubles = std::max(doubles, s.AlongKernels->HorizontalScratch(seg.Plan(s.Along), seg.Extent));
      if (g.Turned) bytes = std::max<size_t>(bytes, GroupRows * 3 * static_cast<size_t>(SegmentOutputs));
    }
  }
  // Across: the ring's passes.
  if (s.AcrossAveraged) {
    doubles = std::max<size_t>(doubles, 4 * static_cast<size_t>(s.Part));
  } else {
    lines = static_cast<size_t>(s.BandPositions);
    firsts = static_cast<size_t>(s.Band());
    if (alpha) {
      doubles = std::max<size_t>(doubles, 4 * static_cast<size_t>(s.Part));
      pairs = static_cast<size_t>(taps);
    } else {
      doubles = std::max(doubles, s.AcrossKernels->VerticalScratch(s.Across.Plan()));
      tapRows = static_cast<size_t>(taps);
    }
  }
  n.Thread = {doubles, lines, pairs, firsts, tapRows, bytes, floats};
  return n;
}

class Resize {
 public:
  Resize(const Shared& shared, bool alpha, const RowColours& colours, const ResampleOptions& options, UnitGate& gate,
         const std::atomic<bool>& stop)
      : S(shared), G(shared.G), Alpha(alpha), Colours(colours), Options(options), Gate(gate), Stop(stop) {}

  // Everything the resize holds, made now: false when the memory cannot be had.
  bool Make() {
    const Needs n = NeedsOf(S, Alpha, WithOpacity());
    StoredLineBytes = n.StoredLine;
    RingLineBytes = n.RingLine;
    WorkLineBytes = n.WorkLine;
    if (!Allocate(Ring, static_cast<uint64_t>(S.RingLines) * RingLineBytes)) return false;
    if (n.BatchLines && !Allocate(Batches, n.BatchLines * StoredLineBytes)) return false;
    if (n.WorkLines && !Allocate(Work, n.WorkLines * WorkLineBytes)) return false;
    Result = Bitmap::Create(G.WindowWidth, G.WindowHeight);
    Result->SetEncoding(PixelEncoding::Rgb24);
    if (Result->Encoding() != PixelEncoding::Rgb24) return false;
    if (WithOpacity() && !Result->MakeAlpha(0)) return false;
    try {
      Threads.resize(static_cast<size_t>(S.Threads));
      for (Scratch& t : Threads) t.Make(n.Thread);
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }

  bool WithOpacity() const { return Alpha && !Options.FlattenOnto; }

  // Where the row that arrives at `arrival` goes: its colours, then with Alpha its opacity.
  uint8_t* StoredLine(int32_t arrival) const {
    if (G.Turned) return RingLine(G.UprightOf(arrival));
    const int64_t slot = arrival % (static_cast<int64_t>(S.Buffers) * S.Batch);
    return Batches.get() + static_cast<size_t>(slot) * StoredLineBytes;
  }
  uint8_t* OpacityOf(uint8_t* line) const { return line + 3 * static_cast<size_t>(G.Width); }
  const uint8_t* OpacityOf(const uint8_t* line) const { return line + 3 * static_cast<size_t>(G.Width); }

  // A job: its rows (their colours, and for 1 to 4 the first pass into the ring) and its
  // outputs across, whose rows are all in. `together`: the outputs' rows came in earlier
  // jobs, so both kinds of units run side by side.
  void Run(const Job& job, bool together) {
    const int32_t rows = RowUnits(job);
    const int32_t made = job.MadeEnd - job.MadeBegin;
    if (!G.Turned) {
      const int32_t first = made > 0 ? FirstOutput(job.MadeBegin, made) : 0;
      const int32_t outputs = made > 0 ? RingUnits(first, first + made) : 0;
      const auto output = [&](int32_t unit, Scratch& s) { RingUnit(first, first + made, unit, s); };
      if (together) {
        Units(rows + outputs, [&](int32_t unit, Scratch& s) {
          if (unit < rows)
            RowUnit(job, unit, s);
          else
            output(unit - rows, s);
        });
        return;
      }
      Units(rows, [&](int32_t unit, Scratch& s) { RowUnit(job, unit, s); });
      Units(outputs, output);
      return;
    }
    if (!together) Units(rows, [&](int32_t unit, Scratch& s) { RowUnit(job, unit, s); });
    for (int32_t order = job.MadeBegin; order < job.MadeEnd || (together && order == job.MadeBegin); order += S.Columns) {
      const int32_t count = std::min(S.Columns, job.MadeEnd - order);
      const int32_t first = count > 0 ? FirstOutput(order, count) : 0;
      const int32_t across = count > 0 ? AcrossUnits() : 0;
      const int32_t taken = together && order == job.MadeBegin ? rows : 0;
      Units(taken + across, [&](int32_t unit, Scratch& s) {
        if (unit < taken)
          RowUnit(job, unit, s);
        else
          AcrossUnit(first, first + count, unit - taken, s);
      });
      if (count > 0) Units(AlongUnits(count), [&](int32_t unit, Scratch& s) { AlongUnit(first, first + count, unit, s); });
    }
  }

  BitmapPtr Result;

 private:
  template <typename UnitWork>
  void Units(int32_t count, UnitWork work) {
    if (count <= 0 || Stop.load()) return;
    RunGatedUnits(std::min<int32_t>(S.Threads, count), count, Gate, [&](int32_t unit, int thread) {
      if (!Stop.load(std::memory_order_relaxed)) work(unit, Threads[thread]);
    });
  }

  // The lowest output index of `count` outputs from `order` on in the order of making.
  int32_t FirstOutput(int32_t order, int32_t count) const {
    return std::min(S.Order.Output(order), S.Order.Output(order + count - 1));
  }

  uint8_t* RingLine(int32_t upright) const {
    return Ring.get() + static_cast<size_t>(upright % S.RingLines) * RingLineBytes;
  }
  float* RingFloats(int32_t upright) const { return reinterpret_cast<float*>(RingLine(upright)); }
  uint8_t* WorkColumn(int32_t n) const { return Work.get() + static_cast<size_t>(n) * WorkLineBytes; }
  float* WorkFloats(int32_t n) const { return reinterpret_cast<float*>(WorkColumn(n)); }
  AlphaTarget Target() const { return {*Result, Options.FlattenOnto ? &Options.Background : nullptr}; }

  // The four values of pixel x of a stored line.
  void Premultiplied(const uint8_t* line, int32_t x, double* v) const {
    const double a = OpacityOf(line)[x];
    for (int c = 0; c < 3; ++c) v[c] = line[3 * static_cast<ptrdiff_t>(x) + c] * a;
    v[3] = a;
  }

  // Ring lines for the across plan's extended positions base .. base + count - 1, each from
  // byte `offset` on, as outputs k0 .. k1 - 1 weigh them. A position none of them weighs
  // (a zero weight padding a list) gets a line that is there too.
  void RingTable(int32_t k0, int32_t k1, int32_t base, int32_t count, size_t offset, const uint8_t** table) const {
    const VectorAxis& a = S.Across;
    const int64_t lo = S.AcrossRanges[k0].Lo, hi = S.AcrossRanges[k1 - 1].Hi;
    const uint8_t* spare = RingLine(FoldIndex(lo, G.Across.Source)) + offset;
    for (int32_t p = 0; p < count; ++p) {
      const int64_t j = a.Lowest + base + p;
      table[p] = j >= lo && j <= hi ? RingLine(a.ExtendedPixel[base + p]) + offset : spare;
    }
  }

  // ---- A job's rows: their colours; for orientations 1 to 4 also each row's work row in
  // the ring (a unit is a group of rows the kernels take together, the whole width).

  int32_t RowUnits(const Job& job) const {
    if (G.Turned) return Colours ? job.Count : 0;
    return Alpha || S.AlongAveraged ? job.Count : (job.Count + GroupRows - 1) / GroupRows;
  }

  // A stored row as the upright picture has it: its colours converted, mirrored for
  // orientations 2 and 3.
  void Upright(int32_t arrival) {
    uint8_t* line = StoredLine(arrival);
    if (Colours) Colours(line, G.Width);
    if (!G.AlongReversed) return;
    for (int32_t i = 0, j = G.Width - 1; i < j; ++i, --j) {
      for (int c = 0; c < 3; ++c) std::swap(line[3 * static_cast<ptrdiff_t>(i) + c], line[3 * static_cast<ptrdiff_t>(j) + c]);
      if (Alpha) std::swap(OpacityOf(line)[i], OpacityOf(line)[j]);
    }
  }

  void RowUnit(const Job& job, int32_t unit, Scratch& s) {
    if (G.Turned) {
      Colours(StoredLine(job.First + unit), G.Width);
      return;
    }
    const int32_t width = G.Width;
    if (Alpha || S.AlongAveraged) {
      const int32_t t = job.First + unit;
      const uint8_t* in = StoredLine(t);
      Upright(t);
      if (S.AlongAveraged) {
        double sum[4] = {0, 0, 0, 0};
        for (int32_t x = 0; x < width; ++x) {
          double v[4];
          if (Alpha)
            Premultiplied(in, x, v);
          else
            for (int c = 0; c < 3; ++c) v[c] = in[3 * static_cast<ptrdiff_t>(x) + c];
          for (int c = 0; c < 4; ++c) sum[c] += v[c];
        }
        if (Alpha) {
          for (int c = 0; c < 4; ++c) RingFloats(G.UprightOf(t))[c] = static_cast<float>(sum[c] / width);
        } else {
          for (int c = 0; c < 3; ++c) RingLine(G.UprightOf(t))[c] = RoundHalfEven(sum[c] / width);
        }
        return;
      }
      double* line = s.Doubles.data();
      for (const Segment& seg : S.AlongSegments) {
        for (int32_t p = 0; p < seg.Extent; ++p) Premultiplied(in, S.Along.ExtendedPixel[seg.Low + p], line + 4 * p);
        const AxisPlan plan = seg.Plan(S.Along);
        Sse2AlphaKernels.Row(line, plan, RingFloats(G.UprightOf(t)) + 4 * static_cast<ptrdiff_t>(seg.First));
      }
      return;
    }
    const int32_t first = unit * GroupRows, count = std::min(GroupRows, job.Count - first);
    for (int32_t r = 0; r < count; ++r) Upright(job.First + first + r);
    for (const Segment& seg : S.AlongSegments) {
      const AxisPlan plan = seg.Plan(S.Along);
      HorizontalGroup h{};
      for (int r = 0; r < GroupRows; ++r) {
        const int32_t t = job.First + first + std::min(count - 1, r);
        h.Source[r] = StoredLine(t);
        h.Dest[r] = RingLine(G.UprightOf(t)) + 3 * static_cast<ptrdiff_t>(seg.First);
      }
      h.ExtendedPixel = S.Along.ExtendedPixel.data() + seg.Low;
      h.ExtendedCount = seg.Extent;
      h.SourceWidth = width;
      h.Plan = &plan;
      h.Scratch = s.Doubles.data();
      S.AlongKernels->Horizontal(h);
    }
  }

  // ---- Orientations 1 to 4: rows k0 .. k1 - 1 of the window from the ring's work rows,
  // in bands of rows and parts of their width.

  int32_t RingUnits(int32_t k0, int32_t k1) const {
    const int32_t parts = (G.WindowWidth + S.Part - 1) / S.Part;
    return S.AcrossAveraged ? parts : (k1 - k0 + BandOutputs - 1) / BandOutputs * parts;
  }

  void RingUnit(int32_t k0, int32_t k1, int32_t unit, Scratch& s) {
    const int32_t width = G.WindowWidth;
    const int32_t parts = (width + S.Part - 1) / S.Part;
    if (S.AcrossAveraged) {
      // Every row of the upright picture is in the ring, in its place: the mean of each
      // column, summed in upright order.
      const int32_t x0 = unit * S.Part, count = std::min(S.Part, width - x0);
      const int32_t values = (Alpha ? 4 : 3) * count;
      double* sum = s.Doubles.data();
      std::fill(sum, sum + values, 0.0);
      for (int32_t u = 0; u < S.Order.Items; ++u) {
        if (Alpha) {
          const float* in = RingFloats(u) + 4 * static_cast<ptrdiff_t>(x0);
          for (int32_t v = 0; v < values; ++v) sum[v] += in[v];
        } else {
          const uint8_t* in = RingLine(u) + 3 * static_cast<ptrdiff_t>(x0);
          for (int32_t v = 0; v < values; ++v) sum[v] += in[v];
        }
      }
      if (Alpha) {
        const AlphaTarget target = Target();
        for (int32_t x = 0; x < count; ++x) {
          float mean[4];
          for (int c = 0; c < 4; ++c) mean[c] = static_cast<float>(sum[4 * x + c] / S.Order.Items);
          FinishPixel(mean, target, x0 + x, 0);
        }
      } else {
        uint8_t* out = Result->Row(0) + 3 * static_cast<ptrdiff_t>(x0);
        for (int32_t v = 0; v < values; ++v) out[v] = RoundHalfEven(sum[v] / S.Order.Items);
      }
      return;
    }
    const int32_t taps = S.Across.TapCount;
    const int32_t b0 = k0 + unit / parts * BandOutputs, b1 = std::min(k1, b0 + BandOutputs);
    const int32_t x0 = unit % parts * S.Part, count = std::min(S.Part, width - x0);
    int32_t base, positions;
    BandTaps(S.Across, b0, b1, base, positions, s.Firsts.data());
    RingTable(b0, b1, base, positions, (Alpha ? 16 : 3) * static_cast<size_t>(x0), s.Lines.data());
    if (!Alpha) {
      const AxisPlan plan{b1 - b0, taps, s.Firsts.data(), S.Across.Weights.data() + static_cast<ptrdiff_t>(b0) * taps};
      const VerticalBand band{s.Lines.data(), &plan, 0, b1 - b0, 3 * count,
                              Result->Row(b0) + 3 * static_cast<ptrdiff_t>(x0),
                              -static_cast<ptrdiff_t>(Result->RowStride()), s.Doubles.data(), s.TapRows.data()};
      S.AcrossKernels->Vertical(band);
      return;
    }
    const AlphaTarget target = Target();
    double* sum = s.Doubles.data();
    for (int32_t k = b0; k < b1; ++k) {
      std::fill(sum, sum + 4 * count, 0.0);
      const float* const* rows = reinterpret_cast<const float* const*>(s.Lines.data() + s.Firsts[k - b0]);
      Sse2AlphaKernels.Columns(rows, S.Across.Weights.data() + static_cast<ptrdiff_t>(k) * taps, taps, 4 * count, sum);
      for (int32_t x = 0; x < count; ++x) {
        float v[4];
        for (int c = 0; c < 4; ++c) v[c] = static_cast<float>(sum[4 * x + c]);
        FinishPixel(v, target, x0 + x, k);
      }
    }
  }

  // ---- Orientations 5 to 8: work columns k0 .. k1 - 1 (upright columns of the window)
  // across the stored rows in the ring, in parts of the stored width; then the window's
  // columns along them.

  int32_t AcrossUnits() const { return (G.Width + S.Part - 1) / S.Part; }

  void AcrossUnit(int32_t k0, int32_t k1, int32_t part, Scratch& s) {
    const int32_t width = G.Width;
    const int32_t x0 = part * S.Part, count = std::min(S.Part, width - x0);
    if (S.AcrossAveraged) {
      // Every stored row is in the ring, in its place: the mean of each pixel's values.
      const int32_t values = (Alpha ? 4 : 3) * count;
      double* sum = s.Doubles.data();
      std::fill(sum, sum + values, 0.0);
      for (int32_t u = 0; u < S.Order.Items; ++u) {
        const uint8_t* in = RingLine(u);
        for (int32_t x = 0; x < count; ++x) {
          double v[4];
          if (Alpha)
            Premultiplied(in, x0 + x, v);
          else
            for (int c = 0; c < 3; ++c) v[c] = in[3 * static_cast<ptrdiff_t>(x0 + x) + c];
          for (int c = 0; c < (Alpha ? 4 : 3); ++c) sum[(Alpha ? 4 : 3) * x + c] += v[c];
        }
      }
      if (Alpha) {
        float* out = WorkFloats(0) + 4 * static_cast<ptrdiff_t>(x0);
        for (int32_t v = 0; v < values; ++v) out[v] = static_cast<float>(sum[v] / S.Order.Items);
      } else {
        uint8_t* out = WorkColumn(0) + 3 * static_cast<ptrdiff_t>(x0);
        for (int32_t v = 0; v < values; ++v) out[v] = RoundHalfEven(sum[v] / S.Order.Items);
      }
      return;
    }
    const int32_t taps = S.Across.TapCount;
    int32_t base, positions;
    BandTaps(S.Across, k0, k1, base, positions, s.Firsts.data());
    if (!Alpha) {
      RingTable(k0, k1, base, positions, 3 * static_cast<size_t>(x0), s.Lines.data());
      const AxisPlan plan{k1 - k0, taps, s.Firsts.data(), S.Across.Weights.data() + static_cast<ptrdiff_t>(k0) * taps};
      const VerticalBand band{s.Lines.data(), &plan, 0, k1 - k0, 3 * count,
                              WorkColumn(0) + 3 * static_cast<ptrdiff_t>(x0), static_cast<ptrdiff_t>(WorkLineBytes),
                              s.Doubles.data(), s.TapRows.data()};
      S.AcrossKernels->Vertical(band);
      return;
    }
    RingTable(k0, k1, base, positions, 0, s.Lines.data());
    double* sum = s.Doubles.data();
    for (int32_t k = k0; k < k1; ++k) {
      for (int32_t t = 0; t < taps; ++t) {
        const uint8_t* line = s.Lines[s.Firsts[k - k0] + t];
        s.Colours[t] = line + 3 * static_cast<ptrdiff_t>(x0);
        s.Alphas[t] = line + 3 * static_cast<ptrdiff_t>(width) + x0;
      }
      std::fill(sum, sum + 4 * count, 0.0);
      Sse2AlphaKernels.PremultipliedColumns(s.Colours.data(), s.Alphas.data(),
                                            S.Across.Weights.data() + static_cast<ptrdiff_t>(k) * taps, taps, count, sum);
      float* out = WorkFloats(k - k0) + 4 * static_cast<ptrdiff_t>(x0);
      for (int32_t v = 0; v < 4 * count; ++v) out[v] = static_cast<float>(sum[v]);
    }
  }

  int32_t AlongUnits(int32_t columns) const {
    if (S.AlongAveraged) return columns;
    const int32_t segments = static_cast<int32_t>(S.AlongSegments.size());
    return (Alpha ? columns : (columns + GroupRows - 1) / GroupRows) * segments;
  }

  void AlongUnit(int32_t k0, int32_t k1, int32_t unit, Scratch& s) {
    const int32_t columns = k1 - k0;
    const int32_t height = G.Width;  // of a work column, in upright rows
    if (S.AlongAveraged) {
      const int32_t n = unit;
      if (Alpha) {
        // Summed in upright order, which is the stored order only when not reversed.
        const float* in = WorkFloats(n);
        double sum[4] = {0, 0, 0, 0};
        for (int32_t y = 0; y < height; ++y) {
          const int32_t x = G.AlongReversed ? height - 1 - y : y;
          for (int c = 0; c < 4; ++c) sum[c] += in[4 * static_cast<ptrdiff_t>(x) + c];
        }
        float mean[4];
        for (int c = 0; c < 4; ++c) mean[c] = static_cast<float>(sum[c] / height);
        FinishPixel(mean, Target(), k0 + n, 0);
        return;
      }
      const uint8_t* in = WorkColumn(n);
      double sum[3] = {0, 0, 0};
      for (int32_t x = 0; x < height; ++x)
        for (int c = 0; c < 3; ++c) sum[c] += in[3 * static_cast<ptrdiff_t>(x) + c];
      uint8_t* out = Result->Row(0) + 3 * static_cast<ptrdiff_t>(k0 + n);
      for (int c = 0; c < 3; ++c) out[c] = RoundHalfEven(sum[c] / height);
      return;
    }
    const int32_t segments = static_cast<int32_t>(S.AlongSegments.size());
    const Segment& seg = S.AlongSegments[unit % segments];
    const AxisPlan plan = seg.Plan(S.Along);
    if (Alpha) {
      const int32_t n = unit / segments;
      const float* in = WorkFloats(n);
      double* line = s.Doubles.data();
      for (int32_t p = 0; p < seg.Extent; ++p) {
        const float* v = in + 4 * static_cast<ptrdiff_t>(S.Along.ExtendedPixel[seg.Low + p]);
        for (int c = 0; c < 4; ++c) line[4 * p + c] = v[c];
      }
      Sse2AlphaKernels.Row(line, plan, s.Floats.data());
      const AlphaTarget target = Target();
      for (int32_t k = 0; k < seg.Count; ++k) FinishPixel(s.Floats.data() + 4 * k, target, k0 + n, seg.First + k);
      return;
    }
    const int32_t first = unit / segments * GroupRows, count = std::min(GroupRows, columns - first);
    HorizontalGroup h{};
    for (int r = 0; r < GroupRows; ++r) {
      const int32_t n = first + std::min(count - 1, r);
      h.Source[r] = WorkColumn(n);
      h.Dest[r] = s.Bytes.data() + 3 * static_cast<ptrdiff_t>(std::min(count - 1, r)) * SegmentOutputs;
    }
    h.ExtendedPixel = S.Along.ExtendedPixel.data() + seg.Low;
    h.ExtendedCount = seg.Extent;
    h.SourceWidth = height;
    h.Plan = &plan;
    h.Scratch = s.Doubles.data();
    S.AlongKernels->Horizontal(h);
    for (int32_t r = 0; r < count; ++r) {
      const uint8_t* in = s.Bytes.data() + 3 * static_cast<ptrdiff_t>(r) * SegmentOutputs;
      const ptrdiff_t x = 3 * static_cast<ptrdiff_t>(k0 + first + r);
      for (int32_t k = 0; k < seg.Count; ++k) std::memcpy(Result->Row(seg.First + k) + x, in + 3 * k, 3);
    }
  }

  const Shared& S;
  const Geometry& G;
  const bool Alpha;
  const RowColours& Colours;
  const ResampleOptions& Options;
  UnitGate& Gate;
  const std::atomic<bool>& Stop;
  size_t StoredLineBytes = 0, RingLineBytes = 0, WorkLineBytes = 0;
  std::unique_ptr<uint8_t[]> Ring, Batches, Work;
  std::vector<Scratch> Threads;
};

// Whether a row of opacity has a value below 255.
bool AnyTransparent(const uint8_t* opacity, int32_t width) {
  for (int32_t x = 0; x < width; ++x)
    if (opacity[x] != 255) return true;
  return false;
}

// The most that Resample holds besides its rasters for a held picture: the larger axis's
// plan and the scratch of every thread, as either pass would have them (the passes hold
// theirs one after the other; see Resampler.cpp: the horizontal scratch of all threads
// stays within 8 MB, or one thread's).
uint64_t WholeOwnBytes(const Geometry& g, int threads, bool streamed) {
  const uint64_t t = static_cast<uint64_t>(threads);
  const uint64_t window = static_cast<uint64_t>(g.WindowWidth);
  uint64_t most = 0;
  for (const AxisSpan& span : {g.Along, g.Across}) {
    uint64_t bytes = 0;
    if (IsAveraged(span)) {
      bytes += Block(4 * window * sizeof(double));
    } else if (streamed || PlanTooLarge(span, Lanczos3Kernel, Support)) {
      constexpr uint64_t chunk = 4096;  // Resampler.cpp's ChunkTaps
      bytes += t * (Block(chunk * sizeof(int32_t)) + Block(chunk * sizeof(double)) + 2 * Block(chunk * sizeof(void*)) +
                    Block(4 * std::max(window, chunk) * sizeof(double)) + Block(64));
    } else {
      const uint64_t taps = MostTaps(span, Support);
      const uint64_t extended = static_cast<uint64_t>(span.Source) + 2 * taps + 2;
      const uint64_t line = Block(4 * extended * sizeof(double));
      bytes += VectorAxisBytes(span, Support) + Block(extended * sizeof(void*)) +
               std::max(line, std::min<uint64_t>(uint64_t(8) << 20, t * line)) +
               t * (Block(taps * 256 * sizeof(double)) + Block(taps * sizeof(void*)) + Block(4 * window * sizeof(double)) +
                    Block(64));
    }
    most = std::max(most, bytes);
  }
  return most;
}

}  // namespace

// ---------------------------------------------------------------------------------------

struct RowResampler::State {
  explicit State(const RowResize& plan) : Plan(plan) {}

  RowResize Plan;
  Shared S;
  bool Began = false;
  bool Failed = false;
  std::atomic<bool> Stop{false};
  bool Transparent = false;
  int32_t Arrived = 0;  // rows committed
  UnitGate Gate;
  // The two resizes while it is not known whether the picture is opaque; the opaque one
  // goes with the first opacity below 255, the transparent one is made for rows with
  // opacity only.
  std::unique_ptr<Resize> Opaque, Alpha;
  // Held whole instead (Shared::Whole).
  BitmapPtr Picture;
  // The jobs. With one thread each runs here as its batch completes and makes the outputs
  // its rows complete. Otherwise a helper runs it beside the decoder, and it makes the
  // outputs that the batches before it completed; the last ones are made at the end.
  PoolTask Task;
  bool Running = false;
  Job Next;
  int32_t Made = 0;      // outputs across handed out, in the order of making
  int32_t HandedRows = 0;  // rows handed out

  Resize& Primary() const { return Alpha ? *Alpha : *Opaque; }
  bool Threaded() const { return S.Threads > 1; }

  static void RunJob(void* context) {
    State& state = *static_cast<State*>(context);
    if (state.Opaque) state.Opaque->Run(state.Next, state.Threaded());
    if (state.Alpha) state.Alpha->Run(state.Next, state.Threaded());
  }

  void Join() {
    if (!Running) return;
    Task.Join();
    Running = false;
  }

  // Rows HandedRows .. Arrived - 1 and the outputs complete by then (by the rows handed
  // out before, when threaded) go to a job.
  void HandOut() {
    Join();
    Next.First = HandedRows;
    Next.Count = Arrived - HandedRows;
    Next.MadeBegin = Made;
    Next.MadeEnd = Made = S.Order.ReadyEnd(Made, Threaded() ? HandedRows : Arrived);
    HandedRows = Arrived;
    if (!Threaded()) {
      RunJob(this);
      return;
    }
    Running = true;
    Task.Start(&RunJob, this, S.Threads - 1);
  }

  // After the last row: the outputs still to make, on this thread and the helpers.
  void Complete() {
    Join();
    if (Made == S.Order.Outputs) return;
    Next.First = Arrived;
    Next.Count = 0;
    Next.MadeBegin = Made;
    Next.MadeEnd = Made = S.Order.ReadyEnd(Made, Arrived);
    RunJob(this);
  }

  // A line handed to the decoder starts black, and opaque.
  void Clear(int32_t arrival) {
    if (Picture) return;  // made black and opaque
    uint8_t* line = Primary().StoredLine(arrival);
    std::memset(line, 0, 3 * static_cast<size_t>(S.G.Width));
    if (S.G.Alpha) std::memset(Primary().OpacityOf(line), 255, static_cast<size_t>(S.G.Width));
  }

  bool Go() {
    Gate.Hold();
    const bool go = Plan.Control();
    Gate.Release();
    if (!go) Halt();
    return go;
  }

  void Halt() {
    Stop.store(true);
    Join();
  }

  BitmapPtr Whole();
};

BitmapPtr RowResampler::State::Whole() {
  Bitmap& p = *Picture;
  p.DropOpaqueAlpha();
  if (!TurnUpright(Picture, S.G.Orientation)) return nullptr;
  Bitmap& upright = *Picture;
  const RowColours& colours = upright.HasAlpha() ? Plan.AlphaColours : Plan.OpaqueColours;
  if (colours)
    for (int32_t y = 0; y < upright.Height(); ++y) colours(upright.Row(y), upright.Width());
  BitmapPtr window = Bitmap::Create(S.G.WindowWidth, S.G.WindowHeight);
  ResampleOptions options = Plan.Options;
  options.Threads = S.Threads;
  options.CoverWidth = S.G.CoverWidth;
  options.CoverHeight = S.G.CoverHeight;
  options.WindowLeft = S.G.WindowLeft;
  options.WindowTop = S.G.WindowTop;
  const SafePoint point{[](void* context) {
                          State& state = *static_cast<State*>(context);
                          if (!state.Stop.load() && !state.Plan.Control()) state.Stop.store(true);
                        },
                        this};
  if (!Resample(upright, *window, Lanczos3Kernel, Support, point, options) || Stop.load()) return nullptr;
  return window;
}

RowResampler::RowResampler(const RowResize& plan) : Work(new State(plan)) {}

RowResampler::~RowResampler() { Work->Halt(); }

namespace {

// What PeakBytes depends on. A batch's pictures mostly share one size, and the count is
// asked for several times a file (the size rule, the read-ahead's budget), while the
// plans it builds take a millisecond or two: the last counts are kept.
struct PeakKey {
  int32_t Values[13];
  bool operator==(const PeakKey& other) const { return std::memcmp(Values, other.Values, sizeof Values) == 0; }
};

PeakKey KeyOf(const RowResize& plan) {
  const ResampleOptions& o = plan.Options;
  return PeakKey{{plan.Stored.Width, plan.Stored.Height, plan.Stored.Alpha, plan.Stored.BottomUp, plan.Orientation,
                  plan.TargetWidth, plan.TargetHeight, plan.WindowLeft, plan.WindowTop, plan.WindowWidth,
                  plan.WindowHeight, static_cast<int32_t>(o.Path) << 16 | o.FlattenOnto, o.Threads}};
}

std::mutex PeakMutex;
std::vector<std::pair<PeakKey, uint64_t>> PeakCounts;  // the latest last
constexpr size_t KeptPeakCounts = 16;

}  // namespace

uint64_t RowResampler::PeakBytes(const RowResize& plan) {
  const PeakKey key = KeyOf(plan);
  {
    std::lock_guard<std::mutex> lock(PeakMutex);
    for (const auto& kept : PeakCounts)
      if (kept.first == key) return kept.second;
  }
  const uint64_t bytes = CountPeakBytes(plan);
  std::lock_guard<std::mutex> lock(PeakMutex);
  if (PeakCounts.size() == KeptPeakCounts) PeakCounts.erase(PeakCounts.begin());
  PeakCounts.emplace_back(key, bytes);
  return bytes;
}

uint64_t RowResampler::CountPeakBytes(const RowResize& plan) {
  constexpr uint64_t Unknown = std::numeric_limits<uint64_t>::max();
  Geometry g;
  if (!MakeGeometry(plan, g)) return Unknown;
  const uint64_t window = platform::RasterBytes(static_cast<uint64_t>(g.WindowWidth), static_cast<uint64_t>(g.WindowHeight), 24);
  if (window > platform::RasterBudgetBytes) return Unknown;
  try {
    Shared s;
    if (!MakeShared(plan, s)) return Unknown;
    const uint64_t state = Block(sizeof(State)) + 64 * 1024;
    if (s.Whole) {
      // The stored picture, its turned copy while it turns, then the work picture and the
      // result beside the upright one.
      const uint64_t w = static_cast<uint64_t>(g.Width), h = static_cast<uint64_t>(g.Height);
      const uint64_t picture = Block(platform::RasterBytes(w, h, 24)) + (g.Alpha ? Block(w * h) : 0);
      const uint64_t ww = static_cast<uint64_t>(g.WindowWidth), wh = static_cast<uint64_t>(g.WindowHeight);
      const uint64_t uprightHeight = static_cast<uint64_t>(g.Turned ? g.Width : g.Height);
      const uint64_t work = std::max(Block(platform::RasterBytes(ww, uprightHeight, 24)),
                                     g.Alpha ? Block(16 * ww * uprightHeight) : 0);
      const uint64_t result = Block(window) + (g.Alpha ? Block(ww * wh) : 0);
      const bool streamed = plan.Options.Path == ResamplePath::Streamed;
      return state + std::max(g.Turned ? 2 * picture : picture,
                              picture + work + result + WholeOwnBytes(g, s.Threads, streamed));
    }
    uint64_t bytes = state + BlockOf(s.Along.First) + BlockOf(s.Along.Weights) + BlockOf(s.Along.ExtendedPixel) +
                     BlockOf(s.Across.First) + BlockOf(s.Across.Weights) + BlockOf(s.Across.ExtendedPixel) +
                     BlockOf(s.AcrossRanges) + BlockOf(s.Order.NeedLow) + BlockOf(s.Order.NeedHigh) +
                     BlockOf(s.Order.LowestLeft) + BlockOf(s.AlongSegments) + s.BuildBytes;
    for (const Segment& seg : s.AlongSegments) bytes += BlockOf(seg.Firsts);
    if (g.Alpha) bytes += NeedsOf(s, true, !plan.Options.FlattenOnto).Bytes(s) + Block(sizeof(Resize));
    bytes += NeedsOf(s, false, false).Bytes(s) + Block(sizeof(Resize));
    return bytes;
  } catch (const std::bad_alloc&) {
    return Unknown;
  }
}

bool RowResampler::Begin(const RowForm& form) {
  State& w = *Work;
  const RowForm& stored = w.Plan.Stored;
  if (w.Began || form.Width != stored.Width || form.Height != stored.Height || form.Alpha != stored.Alpha ||
      form.BottomUp != stored.BottomUp) {
    w.Failed = true;
    return false;
  }
  w.Began = true;
  try {
    if (!MakeShared(w.Plan, w.S)) {
      w.Failed = true;
      return false;
    }
    const Shared& s = w.S;
    if (s.Whole) {
      w.Picture = Bitmap::Create(form.Width, form.Height);
      w.Picture->SetEncoding(PixelEncoding::Rgb24);
      if (w.Picture->Encoding() != PixelEncoding::Rgb24 || (form.Alpha && !w.Picture->MakeAlpha(255))) {
        w.Picture.reset();
        w.Failed = true;
        return false;
      }
      return true;
    }
    if (form.Alpha) {
      w.Alpha.reset(new Resize(s, true, w.Plan.AlphaColours, w.Plan.Options, w.Gate, w.Stop));
      if (!w.Alpha->Make()) w.Failed = true;
    }
    w.Opaque.reset(new Resize(s, false, w.Plan.OpaqueColours, w.Plan.Options, w.Gate, w.Stop));
    if (!w.Opaque->Make()) w.Failed = true;
  } catch (const std::bad_alloc&) {
    w.Failed = true;
  }
  if (w.Failed) {
    w.Opaque.reset();
    w.Alpha.reset();
    return false;
  }
  w.Clear(0);
  return true;
}

uint8_t* RowResampler::ColourRow() {
  State& w = *Work;
  if (w.Picture) return w.Picture->Row(w.S.G.StoredOf(w.Arrived));
  return w.Primary().StoredLine(w.Arrived);
}

uint8_t* RowResampler::OpacityRow() {
  State& w = *Work;
  if (w.Picture) return w.Picture->AlphaRow(w.S.G.StoredOf(w.Arrived));
  return w.Primary().OpacityOf(w.Primary().StoredLine(w.Arrived));
}

bool RowResampler::Commit() {
  State& w = *Work;
  if (w.Failed || w.Stop.load() || !w.Began || w.Arrived >= w.S.G.Height) return false;
  const Geometry& g = w.S.G;
  const int32_t arrival = w.Arrived;
  if (w.Picture) {
    if (g.Alpha && !w.Transparent && AnyTransparent(w.Picture->AlphaRow(g.StoredOf(arrival)), g.Width))
      w.Transparent = true;
    ++w.Arrived;
    return w.Go();
  }
  if (g.Alpha && !w.Transparent) {
    uint8_t* line = w.Alpha->StoredLine(arrival);
    if (AnyTransparent(w.Alpha->OpacityOf(line), g.Width)) {
      w.Transparent = true;
      w.Join();
      w.Opaque.reset();
    } else {
      std::memcpy(w.Opaque->StoredLine(arrival), line, 3 * static_cast<size_t>(g.Width));
    }
  }
  w.Arrived = arrival + 1;
  if (w.Arrived % w.S.Batch == 0 || w.Arrived == g.Height) w.HandOut();
  if (!w.Go()) return false;
  if (w.Arrived < g.Height) w.Clear(w.Arrived);
  return true;
}

bool RowResampler::KeepGoing() {
  State& w = *Work;
  if (w.Failed || w.Stop.load()) return false;
  return w.Go();
}

BitmapPtr RowResampler::Finish() {
  State& w = *Work;
  w.Join();
  if (w.Failed || w.Stop.load() || !w.Began || w.Arrived != w.S.G.Height) return nullptr;
  if (w.Picture) {
    BitmapPtr result = w.Whole();
    w.Picture.reset();
    return result;
  }
  Resize* made = w.Transparent ? w.Alpha.get() : w.Opaque.get();
  if (!made) return nullptr;  // given already
  w.Complete();
  if (w.Stop.load()) return nullptr;
  BitmapPtr result = std::move(made->Result);
  w.Opaque.reset();
  w.Alpha.reset();
  return result;
}

bool RowResampler::HasTransparency() const { return Work->Transparent; }
