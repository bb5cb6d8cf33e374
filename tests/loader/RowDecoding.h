#pragma once
// What the row decoders' suites share: a sink that keeps the rows it is given (and can
// refuse, stop, or be asked to go on), a stream that counts its reads, and BMP files made
// in code.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "image/Bitmap.h"
#include "image/RowSink.h"
#include "platform/ReadStream.h"

namespace rows {

using Bytes = std::vector<uint8_t>;

// Keeps every row it is given, in the order they come. A `Stop...` of n ends the decode at
// the nth Commit or KeepGoing (0: never); the `On...` calls come before each answer.
class RecordingSink final : public RowSink {
 public:
  bool Begin(const RowForm& form) override {
    ++Begins;
    Form = form;
    Colour.assign(3 * static_cast<size_t>(std::max(form.Width, 0)), 0);
    Opacity.assign(static_cast<size_t>(std::max(form.Width, 0)), 255);
    return !RefuseBegin;
  }
  uint8_t* ColourRow() override { return Colour.data(); }
  uint8_t* OpacityRow() override { return Opacity.data(); }
  bool Commit() override {
    if (OnCommit) OnCommit();
    Rows.push_back(Colour);
    std::fill(Colour.begin(), Colour.end(), 0);
    return static_cast<int>(Rows.size()) != StopAtCommit;
  }
  bool KeepGoing() override {
    ++Questions;
    if (OnQuestion) OnQuestion();
    return Questions != StopAtQuestion;
  }

  // The rows top row first, as Rgb24 bytes without padding.
  Bytes TopDown() const {
    Bytes out;
    for (size_t i = 0; i < Rows.size(); ++i) {
      const Bytes& row = Rows[Form.BottomUp ? Rows.size() - 1 - i : i];
      out.insert(out.end(), row.begin(), row.end());
    }
    return out;
  }

  bool RefuseBegin = false;
  int StopAtCommit = 0;
  int StopAtQuestion = 0;
  std::function<void()> OnCommit;
  std::function<void()> OnQuestion;
  int Begins = 0;
  int Questions = 0;
  RowForm Form;
  std::vector<Bytes> Rows;

 private:
  Bytes Colour;
  Bytes Opacity;
};

// The rows of a whole Rgb24 picture, top row first, without padding.
inline Bytes PictureRows(const Bitmap& picture) {
  Bytes out;
  for (int32_t y = 0; y < picture.Height(); ++y)
    out.insert(out.end(), picture.Row(y), picture.Row(y) + 3 * static_cast<size_t>(picture.Width()));
  return out;
}

// A stream over bytes someone else holds that counts what is read of it.
class CountingStream final : public ReadStream {
 public:
  CountingStream(const Bytes& bytes, uint64_t start = 0) : Inner(bytes.data(), bytes.size()) { Inner.Seek(start); }
  uint64_t Size() const override { return Inner.Size(); }
  uint64_t Position() const override { return Inner.Position(); }
  bool Read(void* buffer, size_t count) override {
    ++Reads;
    Largest = std::max(Largest, count);
    return Inner.Read(buffer, count);
  }
  bool Skip(uint64_t count) override { return Inner.Skip(count); }
  bool Seek(uint64_t position) override { return Inner.Seek(position); }

  size_t Reads = 0;
  size_t Largest = 0;

 private:
  ByteViewStream Inner;
};

// A BMP file of the given headers and stored pixel data.
struct BmpForm {
  int32_t Width = 4;
  int32_t Height = 3;
  uint16_t Bits = 24;
  uint32_t Compression = 0;
  bool TopDown = false;
  uint32_t HeaderSize = 40;     // 12: the old OS/2 header, with 3-byte colours
  std::vector<uint32_t> Masks;  // after a 40-byte header (bit fields)
  Bytes Palette;                // blue, green, red (and a zero unless the old header)
  Bytes Pixels;                 // as stored
};

inline Bytes BmpFile(const BmpForm& form) {
  Bytes f = {'B', 'M'};
  auto put16 = [&](uint32_t v) { f.insert(f.end(), {uint8_t(v), uint8_t(v >> 8)}); };
  auto put32 = [&](uint32_t v) { put16(v & 0xFFFF), put16(v >> 16); };
  const uint32_t offset = 14 + form.HeaderSize + 4 * static_cast<uint32_t>(form.Masks.size()) +
                          static_cast<uint32_t>(form.Palette.size());
  put32(offset + static_cast<uint32_t>(form.Pixels.size()));
  put32(0);
  put32(offset);
  put32(form.HeaderSize);
  if (form.HeaderSize == 12) {
    put16(static_cast<uint32_t>(form.Width)), put16(static_cast<uint32_t>(form.Height)), put16(1), put16(form.Bits);
  } else {
    put32(static_cast<uint32_t>(form.Width));
    put32(static_cast<uint32_t>(form.TopDown ? -form.Height : form.Height));
    put16(1), put16(form.Bits), put32(form.Compression), put32(static_cast<uint32_t>(form.Pixels.size()));
    f.resize(14 + form.HeaderSize, 0);
  }
  for (uint32_t mask : form.Masks) put32(mask);
  f.insert(f.end(), form.Palette.begin(), form.Palette.end());
  f.insert(f.end(), form.Pixels.begin(), form.Pixels.end());
  return f;
}

// Rows of palette indices (or of 16- and 32-bit values) packed as a BMP stores them: most
// significant bits first, little-endian values, each row padded to 4 bytes.
inline Bytes PackRows(const std::vector<std::vector<uint32_t>>& stored, unsigned bits) {
  Bytes out;
  for (const auto& row : stored) {
    Bytes packed(((row.size() * bits + 31) / 32) * 4, 0);
    for (size_t x = 0; x < row.size(); ++x) {
      if (bits < 8) {
        packed[x * bits / 8] |= uint8_t(row[x] << (8 - bits - (x * bits) % 8));
      } else {
        for (unsigned b = 0; b < bits / 8; ++b) packed[x * bits / 8 + b] = uint8_t(row[x] >> (8 * b));
      }
    }
    out.insert(out.end(), packed.begin(), packed.end());
  }
  return out;
}

}  // namespace rows
