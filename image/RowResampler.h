#pragma once
// The resize of a picture whose rows come one at a time from its decoder (the row path):
// each stored row goes through the first pass as it comes, into a ring that holds the
// second pass's window and no more, and each output row (or, for a picture stored turned
// by a quarter, each output column) is made as soon as its taps are there. Only the
// result is held whole. Its bytes are those of the whole-picture path (the rows put
// together, an opacity of 255 everywhere dropped, TurnUpright, Resample, the window cut
// out), which stays as the reference.
//
// Orientations 1 to 4: each stored row becomes a work row of the window's width (mirrored
// for 2 and 3) in a ring of work rows; output rows come top first, or bottom first when
// the rows arrive from the upright bottom (3 and 4, or rows stored bottom-up). Orientations
// 5 to 8: the first pass runs across stored rows, so the ring holds stored rows at their
// width; each window of them gives one work column, and the pass along it one column of
// the result. Where an output needs a whole axis (an axis reduced to 1 pixel, reductions
// to 2 or 3) the ring is that whole axis. A picture with opacity keeps bytes in the ring
// for 5 to 8 (premultiplied inside the kernel), singles for 1 to 4.
//
// Paths: Fastest, Sse2 and Avx2 are the vector kernels of Resample; Reference is served by
// the SSE2 kernels (the same bytes). The streamed path, axes whose plans would not fit in
// memory (see Resample) and builds without vector kernels hold the stored picture whole
// and resize it as the reference does, when the last row came.
//
// Threads: with Options.Threads of 1 (or a picture whose resize is small) everything runs
// on the committing thread. Otherwise rows are taken in batches: while the decoder fills
// one, a helper of the shared pool (image/ParallelUnits) works the one before with the
// others, its first pass in groups of rows and the outputs its rows completed in bands.
#include <cstdint>
#include <functional>
#include <memory>

#include "image/Bitmap.h"
#include "image/Resampler.h"
#include "image/RowSink.h"

// Converts `count` pixels of a row (blue, green, red) in place: a colour profile's
// conversion to sRGB. Used from several threads at once.
using RowColours = std::function<void(uint8_t* bgr, int32_t count)>;

struct RowResize {
  // The rows as the decoder gives them.
  RowForm Stored;
  // How the stored rows turn upright: Exif's orientation, 1 to 8.
  int Orientation = 1;
  // The size the upright picture is resized to, and the window of it that is kept (its
  // left, top, width and height; a width or height of 0 keeps the whole target). Only
  // the window's taps are worked out: the target itself is never made.
  int32_t TargetWidth = 0;
  int32_t TargetHeight = 0;
  int32_t WindowLeft = 0;
  int32_t WindowTop = 0;
  int32_t WindowWidth = 0;
  int32_t WindowHeight = 0;
  // Path, threads (1: all on the thread that commits rows), and how a picture with
  // transparency ends (flattened onto the background, or with its opacity). The cover
  // and window of the options are the ones above.
  ResampleOptions Options;
  // Applied to every row before its first pass, on the picture as it turns out to be:
  // opaque (no opacity below 255 anywhere), or with transparency. Either may be empty.
  RowColours OpaqueColours;
  RowColours AlphaColours;
  // Called between rows on the committing thread: holds a pause (the work on the pool
  // holds too, at its next unit); false stops the resize at once.
  RowControl Control;
};

class RowResampler final : public RowSink {
 public:
  explicit RowResampler(const RowResize& plan);
  ~RowResampler() override;
  RowResampler(const RowResampler&) = delete;
  RowResampler& operator=(const RowResampler&) = delete;

  // The most heap a resize of this plan holds at once, whatever the source's bytes: the
  // tap plans, the ring, the rows in flight, every thread's scratch and the result (both
  // resizes and results while it is not yet known whether a picture with opacity is
  // opaque), an upper bound not far above what it holds. It builds the plans to know
  // them (a few milliseconds for a large reduction). The maximum of uint64_t when the plan
  // cannot be made (a side of 0, a window outside the target, a result beyond the raster
  // budget).
  static uint64_t PeakBytes(const RowResize& plan);

  // The form must be the plan's Stored form. Everything the resize holds is made here:
  // false when it cannot be had.
  bool Begin(const RowForm& form) override;
  uint8_t* ColourRow() override;
  uint8_t* OpacityRow() override;
  bool Commit() override;
  bool KeepGoing() override;

  // After the last row: the kept window of the resized picture, Rgb24, with its opacity
  // when the picture has transparency and the options do not flatten it. Null when a row
  // is missing, the resize was stopped, or memory could not be had.
  BitmapPtr Finish();
  // Whether some opacity below 255 came: the picture has transparency (known for sure
  // once every row came). Until then both the opaque and the transparent resize run; the
  // opaque one ends with the first opacity below 255.
  bool HasTransparency() const;

 private:
  static uint64_t CountPeakBytes(const RowResize& plan);

  struct State;
  std::unique_ptr<State> Work;
};
