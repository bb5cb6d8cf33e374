#pragma once
// Where a decoder that gives its picture row by row puts the rows: a whole picture
// (BitmapRowSink), or the resize that takes each row as it comes (RowResampler), so that
// a conversion never holds the source whole.
#include <cstdint>

// The rows a decoder is about to give, in the order it stores them.
struct RowForm {
  int32_t Width = 0;
  int32_t Height = 0;
  // Every row comes with a row of opacity, a byte a pixel (it may be 255 everywhere).
  bool Alpha = false;
  // The rows come last first (a BMP stored bottom-up): row Height - 1 first, row 0 last;
  // else row 0 first. Row 0 is the top of the picture as stored.
  bool BottomUp = false;
};

// Between rows: holds a pause, and says whether to go on (false: stop now).
struct RowControl {
  bool (*Go)(void* context) = nullptr;
  void* Context = nullptr;
  bool operator()() const { return !Go || Go(Context); }
};

class RowSink {
 public:
  virtual ~RowSink() = default;
  // Once, before any row. False when the rows cannot be taken (no memory for them, or a
  // form the sink was not made for): the decoder then gives up.
  virtual bool Begin(const RowForm& form) = 0;
  // The row that the next Commit takes, in the form's order, each row once: its colours
  // (3 bytes a pixel: blue, green, red), black at first, and with Alpha its opacity
  // (a byte a pixel), 255 at first. Valid until that Commit.
  virtual uint8_t* ColourRow() = 0;
  virtual uint8_t* OpacityRow() = 0;
  // The row is complete. False when the decode is to stop (stopped, or the sink ran out
  // of memory): the decoder gives up at once.
  virtual bool Commit() = 0;
  // For decoders that work a long time without giving a row (a progressive JPEG reads
  // all its scans before its first row): called now and then; false to stop.
  virtual bool KeepGoing() = 0;
};
