#include "codecs/BmpDecoder.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "codecs/BitmapRowSink.h"
#include "codecs/BmpFile.h"
#include "codecs/ByteOrder.h"
#include "codecs/Rgb24Raster.h"
#include "image/RowSink.h"
#include "platform/PixelRules.h"
#include "platform/ReadStream.h"

namespace {

void PutIndex(uint8_t* row, int64_t x, const BmpLayout& layout, unsigned index) {
  std::memcpy(row + 3 * x, layout.Palette[index & 0xFF], 3);
}

// The channels of 16- and 32-bit pixels.
struct BitFields {
  explicit BitFields(const BmpLayout& layout) : Red(layout.Masks[0]), Green(layout.Masks[1]), Blue(layout.Masks[2]) {}
  platform::MaskChannel Red, Green, Blue;
};

// Pixels `first` to `end` of a stored row of 1, 4, 8, 16 or 32 bits, held from `in` on.
void ConvertPixels(const BmpLayout& layout, const BitFields& fields, const uint8_t* in, int32_t first, int32_t end,
                   uint8_t* row) {
  const unsigned bits = layout.BitCount;
  if (bits <= 8) {
    for (int32_t x = first; x < end; ++x) PutIndex(row, x, layout, platform::IndexAt(in, x - first, bits));
    return;
  }
  for (int32_t x = first; x < end; ++x) {
    const uint32_t v = bits == 16 ? LittleEndian16(in + 2 * (x - first)) : LittleEndian32(in + 4 * (x - first));
    PutPixel(row, x, fields.Red.Widen(v), fields.Green.Widen(v), fields.Blue.Widen(v));
  }
}

// Uncompressed rows, read in pieces of whole pixels (24-bit ones straight into the
// sink's row). The last row's padding may be missing.
bool GiveStoredRows(ReadStream& file, const BmpLayout& layout, RowSink& sink) {
  const unsigned bits = layout.BitCount;
  const uint64_t used = (static_cast<uint64_t>(layout.Width) * bits + 7) / 8;
  const size_t wholePixels = bits >= 8 ? BmpPieceBytes / (bits / 8) * (bits / 8) : BmpPieceBytes;
  std::vector<uint8_t> piece(bits == 24 ? 0 : static_cast<size_t>(std::min<uint64_t>(wholePixels, used)));
  const BitFields fields(layout);
  for (int32_t y = 0; y < layout.Height; ++y) {
    uint8_t* row = sink.ColourRow();
    for (uint64_t done = 0; done < used;) {
      const size_t count = static_cast<size_t>(std::min<uint64_t>(wholePixels, used - done));
      uint8_t* in = bits == 24 ? row + done : piece.data();
      if (!file.Read(in, count)) return false;
      const uint64_t end = std::min<uint64_t>(static_cast<uint64_t>(layout.Width), (done + count) * 8 / bits);
      if (bits != 24)
        ConvertPixels(layout, fields, in, static_cast<int32_t>(done * 8 / bits), static_cast<int32_t>(end), row);
      done += count;
    }
    if (!sink.Commit()) return false;
    if (y + 1 < layout.Height && !file.Skip(layout.RowBytes - used)) return false;
  }
  return true;
}

// A stream's bytes through a piece of its own, a few at a time.
class PieceReader {
 public:
  explicit PieceReader(ReadStream& file) : File(file), Piece(BmpPieceBytes) {}

  // The next `count` bytes (at most a piece), or null when the file ends first.
  const uint8_t* Next(size_t count) {
    if (Held - At < count) {
      std::memmove(Piece.data(), Piece.data() + At, Held - At);
      Held -= At;
      At = 0;
      const uint64_t left = File.Size() - File.Position();
      const size_t more = static_cast<size_t>(std::min<uint64_t>(Piece.size() - Held, left));
      if (!File.Read(Piece.data() + Held, more)) return nullptr;
      Held += more;
      if (Held < count) return nullptr;
    }
    const uint8_t* bytes = Piece.data() + At;
    At += count;
    return bytes;
  }

 private:
  ReadStream& File;
  std::vector<uint8_t> Piece;
  size_t At = 0;
  size_t Held = 0;
};

// Codes of a run-length stream read without a row between two questions to the sink
// whether to go on (runs past the width, moves of nothing): a few milliseconds' work.
constexpr int CodesBetweenQuestions = 1 << 20;

// A run-length stream, each row given once the stream leaves it: runs clipped to the
// width; pixels the stream skips (delta codes, an early end of line or of the picture)
// stay black. False when the bytes end first.
bool GiveRunLengthRows(ReadStream& file, const BmpLayout& layout, RowSink& sink) {
  PieceReader in(file);
  const bool four = layout.Compression == BmpRle4;
  int32_t y = 0;  // the stored row being filled; those before it are given
  int64_t x = 0;
  int codesInRow = 0;
  uint8_t* row = sink.ColourRow();
  // Pixels x to x + count - 1 (those inside the row) of the index pairs (RLE4) or indices
  // (RLE8) that `index(i)` gives.
  auto put = [&](int count, auto index) {
    const int64_t end = std::min<int64_t>(x + count, layout.Width);
    for (int i = 0; x + i < end; ++i) {
      const unsigned v = index(four ? i / 2 : i);
      PutIndex(row, x + i, layout, four ? (i % 2 == 0 ? v >> 4 : v & 0x0F) : v);
    }
    x += count;
  };
  // Gives the row being filled and the `count - 1` after it, as far as the last row.
  auto giveRows = [&](int64_t count) {
    for (; count > 0 && y < layout.Height; --count) {
      codesInRow = 0;
      if (!sink.Commit()) return false;
      if (++y < layout.Height) row = sink.ColourRow();
    }
    return true;
  };
  while (y < layout.Height) {
    if (++codesInRow == CodesBetweenQuestions) {
      codesInRow = 0;
      if (!sink.KeepGoing()) return false;
    }
    const uint8_t* code = in.Next(2);
    if (!code) return false;
    const uint8_t count = code[0];
    const uint8_t value = code[1];
    if (count > 0) {
      put(count, [value](int) { return value; });
      continue;
    }
    switch (value) {
      case 0:  // end of line
        x = 0;
        if (!giveRows(1)) return false;
        break;
      case 1:  // end of picture
        return giveRows(layout.Height - y);
      case 2: {  // move right and up
        const uint8_t* move = in.Next(2);
        if (!move) return false;
        x += move[0];
        if (!giveRows(move[1])) return false;
        break;
      }
      default: {  // literal pixels, padded to a 16-bit boundary
        const size_t bytes = four ? (value + 1u) / 2 : value;
        const uint8_t* literal = in.Next((bytes + 1) & ~size_t(1));
        if (!literal) return false;
        put(value, [literal](int i) { return literal[i]; });
      }
    }
  }
  return true;
}

}  // namespace

bool DecodeBmpRows(ReadStream& file, RowSink& sink) {
  BmpLayout layout;
  if (!ParseBmp(file, layout)) return false;
  RowForm form;
  form.Width = layout.Width;
  form.Height = layout.Height;
  form.BottomUp = !layout.TopDown;
  if (!sink.Begin(form)) return false;
  if (layout.Compression == BmpRle8 || layout.Compression == BmpRle4) return GiveRunLengthRows(file, layout, sink);
  return GiveStoredRows(file, layout, sink);
}

BitmapPtr DecodeBmp(const uint8_t* data, size_t size) {
  ByteViewStream file(data, size);
  BitmapRowSink sink;
  if (!DecodeBmpRows(file, sink)) return nullptr;
  return sink.Take();
}

// The piece, and what the heap adds to its block.
uint64_t BmpRowDecodeBytes(const PictureHeader&) { return BmpPieceBytes + 1024; }
