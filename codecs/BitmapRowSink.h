#pragma once
// The whole picture of a decoder that gives rows: an Rgb24 Bitmap (with its opacity when
// the rows have one), filled row by row. The decoders' whole-picture entry points decode
// into it, so each format has one decoder whichever way its rows go.
#include <vector>

#include "image/Bitmap.h"
#include "image/RowSink.h"

class BitmapRowSink final : public RowSink {
 public:
  explicit BitmapRowSink(RowControl control = {}) : Control(control) {}

  bool Begin(const RowForm& form) override;
  uint8_t* ColourRow() override { return Picture->Row(Next); }
  uint8_t* OpacityRow() override { return Picture->AlphaRow(Next); }
  bool Commit() override;
  bool KeepGoing() override { return Control(); }

  // The picture once every row came; null before, or when it could not be made.
  BitmapPtr Take();

 private:
  RowControl Control;
  RowForm Form;
  BitmapPtr Picture;
  int32_t Next = 0;  // the stored row the next Commit takes
  int32_t Taken = 0;
};

// Rows that are decoded and dropped: a decode that only finds whether the file can be read
// (or how long its decode takes), holding one row. Counts the rows taken.
class DroppedRowSink final : public RowSink {
 public:
  explicit DroppedRowSink(RowControl control = {}) : Control(control) {}

  bool Begin(const RowForm& form) override;
  uint8_t* ColourRow() override { return Colours.data(); }
  uint8_t* OpacityRow() override { return Opacity.data(); }
  bool Commit() override;
  bool KeepGoing() override { return Control(); }

  RowForm Form;
  int32_t Rows = 0;

 private:
  RowControl Control;
  std::vector<uint8_t> Colours, Opacity;
};

// Gives the rows of a whole Rgb24 picture (and its opacity, when it has one) to a sink in
// the given order; false when the sink refuses or stops.
bool GiveRows(const Bitmap& picture, RowSink& sink, bool bottomUp = false);
