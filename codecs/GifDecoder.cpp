#include "codecs/GifDecoder.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "codecs/GifFile.h"
#include "codecs/Rgb24Raster.h"

namespace {

constexpr int MaxCodeWidth = 12;
constexpr int MaxCodes = 1 << MaxCodeWidth;
// The largest minimum code size whose clear and end codes still leave room in 12 bits.
constexpr int MaxMinimumCodeSize = 11;

// LZW codes, least significant bit first, from the data sub-blocks that start at `pos`.
class CodeReader {
 public:
  CodeReader(const uint8_t* data, size_t size, size_t pos) : Data(data), Size(size), Pos(pos) {}

  // False once the sub-blocks have ended.
  bool Next(int width, int& code) {
    while (Count < width) {
      if (BlockLeft == 0) {
        if (Ended || Pos >= Size || (BlockLeft = Data[Pos++]) == 0) {
          Ended = true;
          return false;
        }
      }
      if (Pos >= Size) return false;
      Bits |= uint32_t(Data[Pos++]) << Count;
      Count += 8;
      --BlockLeft;
    }
    code = static_cast<int>(Bits & ((1u << width) - 1));
    Bits >>= width;
    Count -= width;
    return true;
  }

 private:
  const uint8_t* Data;
  size_t Size;
  size_t Pos;
  size_t BlockLeft = 0;
  bool Ended = false;
  uint32_t Bits = 0;
  int Count = 0;
};

// Takes the image's indices in the order they are stored and hands out whole rows of the
// image, numbered as shown (interlaced images store rows 0, 8, 16 ..., then 4, 12 ..., then
// 2, 6 ..., then 1, 3 ...). Done once every row the screen shows has been handed out.
class RowCollector {
 public:
  RowCollector(uint32_t width, uint32_t height, bool interlaced, uint32_t rowsShown)
      : Width(width), Height(height), Interlaced(interlaced), RowsShown(rowsShown), Line(width) {
    if (Interlaced) SkipEmptyPasses();
  }

  bool Done() const { return Shown == RowsShown || Stored == Height; }

  // Adds indices; `row(y, indices)` is called with each row shown once it is complete.
  // What comes after the last row wanted is dropped.
  template <class RowSink>
  void Add(const uint8_t* indices, size_t count, RowSink& row) {
    size_t taken = 0;
    while (taken < count && !Done()) {
      const size_t n = std::min<size_t>(count - taken, Width - X);
      std::memcpy(Line.data() + X, indices + taken, n);
      X += static_cast<uint32_t>(n);
      taken += n;
      if (X < Width) break;
      X = 0;
      if (Y < RowsShown) {
        row(Y, Line.data());
        ++Shown;
      }
      ++Stored;
      NextRow();
    }
  }

 private:
  static constexpr uint32_t Start[4] = {0, 4, 2, 1};
  static constexpr uint32_t Step[4] = {8, 8, 4, 2};

  void NextRow() {
    if (!Interlaced) {
      ++Y;
      return;
    }
    Y += Step[Pass];
    if (Y >= Height && Pass < 3) {
      ++Pass;
      Y = Start[Pass];
      SkipEmptyPasses();
    }
  }
  void SkipEmptyPasses() {
    while (Pass < 3 && Start[Pass] >= Height) Y = Start[++Pass];
  }

  const uint32_t Width, Height;
  const bool Interlaced;
  const uint32_t RowsShown;  // rows 0 .. RowsShown - 1 fall on the screen
  std::vector<uint8_t> Line;
  uint32_t X = 0, Y = 0, Pass = 0;
  uint32_t Stored = 0, Shown = 0;
};

// Decodes the LZW stream into `rows` until they are done. False when the stream ends or
// breaks first.
template <class RowSink>
bool DecodeLzw(CodeReader& codes, int minimumCodeSize, RowCollector& rows, RowSink& sink) {
  const int clear = 1 << minimumCodeSize;
  const int end = clear + 1;
  uint16_t prefix[MaxCodes];
  uint8_t suffix[MaxCodes];
  uint16_t length[MaxCodes];
  uint8_t first[MaxCodes];
  for (int i = 0; i < clear; ++i) {
    prefix[i] = 0;
    suffix[i] = first[i] = static_cast<uint8_t>(i);
    length[i] = 1;
  }
  uint8_t string[MaxCodes];
  int width = minimumCodeSize + 1;
  int next = clear + 2;
  int previous = -1;
  while (!rows.Done()) {
    int code = 0;
    if (!codes.Next(width, code) || code == end) return false;
    if (code == clear) {
      width = minimumCodeSize + 1;
      next = clear + 2;
      previous = -1;
      continue;
    }
    if (previous < 0) {
      if (code > clear) return false;
    } else if (code > next) {
      return false;
    } else if (next < MaxCodes) {
      // The new entry: the previous string and the first index of this one (of the
      // previous one when this code is the entry being made).
      prefix[next] = static_cast<uint16_t>(previous);
      suffix[next] = first[code == next ? previous : code];
      first[next] = first[previous];
      length[next] = static_cast<uint16_t>(length[previous] + 1);
      ++next;
      if (next == (1 << width) && width < MaxCodeWidth) ++width;
    }
    const int n = length[code];
    int c = code;
    for (int i = n - 1; i >= 0; --i, c = prefix[c]) string[i] = suffix[c];
    rows.Add(string, static_cast<size_t>(n), sink);
    previous = code;
  }
  return true;
}

}  // namespace

BitmapPtr DecodeGif(const uint8_t* data, size_t size, bool keepAlpha) {
  GifLayout layout;
  if (!ParseGif(data, size, layout)) return nullptr;
  const int minimumCodeSize = data[layout.PixelDataOffset];
  if (minimumCodeSize < 1 || minimumCodeSize > MaxMinimumCodeSize) return nullptr;
  BitmapPtr result = MakeRgb24Bitmap(layout.ScreenWidth, layout.ScreenHeight);
  if (!result) return nullptr;

  // The 256 colours an index can show: the table's, black past its end, grey levels
  // without any table.
  const GifColourTable& table = layout.LocalTable.Entries ? layout.LocalTable : layout.GlobalTable;
  uint8_t colours[256][3] = {};
  for (uint32_t i = 0; i < 256; ++i) {
    if (table.Entries == 0) {
      colours[i][0] = colours[i][1] = colours[i][2] = static_cast<uint8_t>(i);
    } else if (i < table.Entries) {
      const uint8_t* rgb = data + table.Offset + 3 * i;
      PutPixel(colours[i], 0, rgb[0], rgb[1], rgb[2]);
    }
  }
  uint8_t background[3] = {0, 0, 0};
  if (layout.BackgroundIndex < layout.GlobalTable.Entries) {
    const uint8_t* rgb = data + layout.GlobalTable.Offset + 3 * layout.BackgroundIndex;
    PutPixel(background, 0, rgb[0], rgb[1], rgb[2]);
  }
  const int32_t screenWidth = static_cast<int32_t>(layout.ScreenWidth);
  for (int32_t x = 0; x < screenWidth; ++x) std::memcpy(result->Row(0) + 3 * x, background, 3);
  for (int32_t y = 1; y < static_cast<int32_t>(layout.ScreenHeight); ++y)
    std::memcpy(result->Row(y), result->Row(0), 3 * static_cast<size_t>(screenWidth));

  // The part of the image that falls on the screen.
  const uint32_t left = layout.ImageLeft, top = layout.ImageTop;
  const uint32_t shownWidth = left < layout.ScreenWidth ? std::min(layout.ImageWidth, layout.ScreenWidth - left) : 0;
  const uint32_t shownRows = top < layout.ScreenHeight ? std::min(layout.ImageHeight, layout.ScreenHeight - top) : 0;
  const bool withAlpha = keepAlpha && layout.TransparentIndex >= 0;
  if (withAlpha && !result->MakeAlpha(0)) return nullptr;
  if (shownWidth == 0 || shownRows == 0) return result;
  const int transparent = layout.TransparentIndex;
  auto paint = [&](uint32_t y, const uint8_t* indices) {
    uint8_t* out = result->Row(static_cast<int32_t>(top + y)) + 3 * static_cast<size_t>(left);
    for (uint32_t x = 0; x < shownWidth; ++x, out += 3) std::memcpy(out, colours[indices[x]], 3);
    if (!withAlpha) return;
    uint8_t* alpha = result->AlphaRow(static_cast<int32_t>(top + y)) + left;
    for (uint32_t x = 0; x < shownWidth; ++x) alpha[x] = indices[x] == transparent ? 0 : 255;
  };
  RowCollector rows(layout.ImageWidth, layout.ImageHeight, layout.Interlaced, shownRows);
  CodeReader codes(data, size, layout.PixelDataOffset + 1);
  if (!DecodeLzw(codes, minimumCodeSize, rows, paint)) return nullptr;
  return result;
}
