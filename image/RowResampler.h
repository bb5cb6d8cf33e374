#pragma once
// The resize of a picture whose rows come one at a time from its decoder (the row path):
// each stored row goes through the first pass as it comes, into a ring that holds the
// second pass's window and no more, and each output row (or, for a picture stored turned
// by a quarter, each output column) is made as soon as its taps are there. Only the
// result is held whole. Its bytes are those of the whole-picture path (the rows put
// together, an opacity of 255 everywhere dropped, TurnUpright, Resample, the window cut
// out), which stays as the reference.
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
  // transparency ends (flattened onto the background, or with its opacity).
  ResampleOptions Options;
  // Applied to every row before its first pass, on the picture as it turns out to be:
  // opaque (no opacity below 255 anywhere), or with transparency. Either may be empty.
  RowColours OpaqueColours;
  RowColours AlphaColours;
  // Called between rows on the committing thread: holds a pause; false stops the resize.
  RowControl Control;
};

class RowResampler final : public RowSink {
 public:
  explicit RowResampler(const RowResize& plan);
  ~RowResampler() override;
  RowResampler(const RowResampler&) = delete;
  RowResampler& operator=(const RowResampler&) = delete;

  // The most memory a resize of this plan holds at once, whatever the source's bytes:
  // the tap plans, the ring, the rows in flight, every thread's scratch and the result
  // (both results while it is not yet known whether the picture is opaque). The maximum
  // of uint64_t when the plan cannot be made (a side of 0, sizes beyond 32 bits).
  static uint64_t PeakBytes(const RowResize& plan);

  // The form must be the plan's Stored form.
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
  // once every row came).
  bool HasTransparency() const;

 private:
  struct State;
  std::unique_ptr<State> Work;
};
