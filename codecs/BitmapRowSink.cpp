/*
 * Turns a decoder's rows into a whole picture, or counts and drops them, and feeds a finished
 * picture's rows to a sink; either way Begin comes first, then each row is filled and closed by
 * one Commit.
 */
#include "codecs/BitmapRowSink.h"

#include <cstring>

#include "codecs/Rgb24Raster.h"

bool BitmapRowSink::Begin(const RowForm& form) {
  Form = form;
  Picture = MakeRgb24Bitmap(form.Width, form.Height);
  if (Picture && form.Alpha && !Picture->MakeAlpha(255)) Picture.reset();
  Next = form.BottomUp ? form.Height - 1 : 0;
  Taken = 0;
  return Picture != nullptr;
}

bool BitmapRowSink::Commit() {
  ++Taken;
  // Bottom-up rows go from the last stored row to the first: with a height of 3, Next is 2, 1, 0.
  Next += Form.BottomUp ? -1 : 1;
  return Control();
}

BitmapPtr BitmapRowSink::Take() {
  // A decode that stopped early gives no picture, even if Begin made one.
  if (!Picture || Taken != Form.Height) return nullptr;
  return std::move(Picture);
}

bool DroppedRowSink::Begin(const RowForm& form) {
  Form = form;
  Rows = 0;
  Colours.assign(3 * static_cast<size_t>(form.Width), 0);
  Opacity.assign(static_cast<size_t>(form.Width), 255);
  return true;
}

bool DroppedRowSink::Commit() {
  ++Rows;
  return Control();
}

bool GiveRows(const Bitmap& picture, RowSink& sink, bool bottomUp) {
  RowForm form;
  form.Width = picture.Width();
  form.Height = picture.Height();
  form.Alpha = picture.HasAlpha();
  form.BottomUp = bottomUp;
  if (!sink.Begin(form)) return false;
  const size_t bytes = 3 * static_cast<size_t>(form.Width);
  for (int32_t i = 0; i < form.Height; ++i) {
    const int32_t y = bottomUp ? form.Height - 1 - i : i;
    std::memcpy(sink.ColourRow(), picture.Row(y), bytes);
    if (form.Alpha) std::memcpy(sink.OpacityRow(), picture.AlphaRow(y), static_cast<size_t>(form.Width));
    if (!sink.Commit()) return false;
  }
  return true;
}
