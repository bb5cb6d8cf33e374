// The heap that a row decode holds beside its sink's rows, counted block by block: within
// JpegRowDecodeBytes and BmpRowDecodeBytes and not far below them, and for a large picture
// far below the file and the picture that a whole-picture decode holds.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "codecs/BmpDecoder.h"
#include "codecs/JpegDecoder.h"
#include "codecs/PictureHeader.h"
#include "image/RowSink.h"
#include "platform/ReadStream.h"
#include "tests/HeapCount.h"
#include "tests/loader/PictureFixtures.h"
#include "tests/loader/RowDecoding.h"

namespace {

using rows::Bytes;

// Takes each row and forgets it; its row is made before the heap is counted.
class OneRowSink final : public RowSink {
 public:
  explicit OneRowSink(int64_t width) : Colour(3 * static_cast<size_t>(width)), Opacity(static_cast<size_t>(width)) {}
  bool Begin(const RowForm& form) override { return 3 * static_cast<size_t>(form.Width) == Colour.size(); }
  uint8_t* ColourRow() override { return Colour.data(); }
  uint8_t* OpacityRow() override { return Opacity.data(); }
  bool Commit() override {
    ++Rows;
    return true;
  }
  bool KeepGoing() override { return true; }

  int64_t Rows = 0;

 private:
  std::vector<uint8_t> Colour;
  std::vector<uint8_t> Opacity;
};

struct Measure {
  PictureHeader Header;
  long long Peak = 0;
  uint64_t Counted = 0;
};

// The row decode of a file held in memory, the heap counted from just before it.
Measure MeasureRowDecode(const std::string& name, const Bytes& file) {
  Measure m;
  ByteViewStream headerStream(file.data(), file.size());
  EXPECT_TRUE(ReadPictureHeader(headerStream, m.Header));
  const bool jpeg = m.Header.Format == PictureFormat::Jpeg;
  m.Counted = jpeg ? JpegRowDecodeBytes(m.Header) : BmpRowDecodeBytes(m.Header);
  OneRowSink sink(m.Header.Width);
  ByteViewStream stream(file.data(), file.size());
  const HeapPeak heap;
  EXPECT_TRUE(jpeg ? DecodeJpegRows(stream, sink) : DecodeBmpRows(stream, sink)) << name;
  m.Peak = heap.Bytes();
  EXPECT_EQ(sink.Rows, m.Header.Height) << name;
  std::printf("%s: peak %.1f KB, counted %.1f KB\n", name.c_str(), m.Peak / 1024.0, m.Counted / 1024.0);
  EXPECT_LE(m.Peak, static_cast<long long>(m.Counted)) << name;
  return m;
}

// What a row decode is counted at is what it holds, give or take libjpeg's small objects.
void ExpectCountedNearThePeak(const Measure& m, const std::string& name) {
  EXPECT_LE(static_cast<long long>(m.Counted), m.Peak + m.Peak / 4 + (32 << 10)) << name << ": counted far above the peak";
}

fixtures::JpegForm Form(const std::string& name, int width, int height) {
  fixtures::JpegForm form;
  form.Name = name;
  form.Width = width, form.Height = height;
  return form;
}

// Every frame form at a width where libjpeg's rows outweigh its tables.
TEST(RowDecodeMemory, EveryJpegFormWithinItsCount) {
  std::vector<fixtures::JpegForm> forms;
  auto add = [&](const std::string& name, auto change) {
    fixtures::JpegForm f = Form(name, 6000, 200);
    change(f);
    forms.push_back(f);
  };
  add("baseline 4:2:0", [](fixtures::JpegForm&) {});
  add("baseline 4:2:2", [](fixtures::JpegForm& f) { f.LumaDown = 1; });
  add("baseline 4:4:0", [](fixtures::JpegForm& f) { f.LumaAcross = 1; });
  add("baseline 4:4:4", [](fixtures::JpegForm& f) { f.LumaAcross = f.LumaDown = 1; });
  add("grey", [](fixtures::JpegForm& f) { f.Components = 1; });
  add("CMYK", [](fixtures::JpegForm& f) { f.Components = 4, f.LumaAcross = f.LumaDown = 1; });
  add("YCCK 4:2:0", [](fixtures::JpegForm& f) { f.Components = 4, f.Ycck = true; });
  add("arithmetic 4:2:0", [](fixtures::JpegForm& f) { f.Arithmetic = true; });
  add("progressive 4:2:0", [](fixtures::JpegForm& f) { f.Progressive = true; });
  add("progressive 4:4:4", [](fixtures::JpegForm& f) { f.Progressive = true, f.LumaAcross = f.LumaDown = 1; });
  add("progressive grey", [](fixtures::JpegForm& f) { f.Progressive = true, f.Components = 1; });
  add("progressive CMYK", [](fixtures::JpegForm& f) {
    f.Progressive = true, f.Components = 4, f.LumaAcross = f.LumaDown = 1;
  });
  for (const fixtures::JpegForm& form : forms) {
    const Measure m = MeasureRowDecode(form.Name, fixtures::EncodeJpeg(form));
    ExpectCountedNearThePeak(m, form.Name);
  }
  // Small and odd ones too, where libjpeg's state outweighs its rows.
  for (const fixtures::JpegForm& form : fixtures::CameraAndEditorForms()) MeasureRowDecode(form.Name, fixtures::EncodeJpeg(form));
}

// An 8000 x 6000 photo: a baseline one holds some rows of it, a progressive one its
// coefficients and those rows; the file and the picture, never.
TEST(RowDecodeMemory, ALargeJpegHoldsRowsNotThePicture) {
  for (bool progressive : {false, true}) {
    fixtures::JpegForm form = Form(progressive ? "8000 x 6000 progressive" : "8000 x 6000 baseline", 8000, 6000);
    form.Progressive = progressive;
    const Bytes file = fixtures::EncodeJpeg(form);
    const Measure m = MeasureRowDecode(form.Name, file);
    ExpectCountedNearThePeak(m, form.Name);
    const uint64_t whole = file.size() + uint64_t(3) * 8000 * 6000;
    if (progressive) {
      EXPECT_GT(m.Header.JpegCoefficientBytes, 0u);
      EXPECT_LE(m.Counted, m.Header.JpegCoefficientBytes + (uint64_t(1) << 20)) << "beside the coefficients, rows";
    } else {
      EXPECT_EQ(m.Header.JpegCoefficientBytes, 0u);
      EXPECT_LT(uint64_t(m.Peak) * 100, whole) << "the file and the picture are " << whole << " bytes";
    }
  }
}

// A large BMP of every storage: a piece of it at a time.
TEST(RowDecodeMemory, ALargeBmpHoldsAPieceOfIt) {
  const int32_t width = 8000, height = 600;
  std::vector<std::pair<std::string, rows::BmpForm>> forms;
  for (uint16_t bits : {1, 4, 8, 16, 24, 32}) {
    rows::BmpForm form;
    form.Width = width, form.Height = height, form.Bits = bits;
    if (bits <= 8)
      for (uint32_t i = 0; i < (1u << bits); ++i) form.Palette.insert(form.Palette.end(), {uint8_t(i), 1, 2, 0});
    form.Pixels.assign(size_t((width * bits + 31) / 32 * 4) * height, 0xA5);
    forms.push_back({std::to_string(bits) + " bits", form});
  }
  rows::BmpForm rle;
  rle.Width = width, rle.Height = height, rle.Bits = 8, rle.Compression = 1;
  for (uint32_t i = 0; i < 256; ++i) rle.Palette.insert(rle.Palette.end(), {uint8_t(i), 1, 2, 0});
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; x += 4) rle.Pixels.insert(rle.Pixels.end(), {4, uint8_t(x + y)});
    rle.Pixels.insert(rle.Pixels.end(), {0, 0});
  }
  forms.push_back({"RLE8", rle});
  for (const auto& f : forms) {
    const Bytes file = rows::BmpFile(f.second);
    const Measure m = MeasureRowDecode("8000 x 600 BMP, " + f.first, file);
    ExpectCountedNearThePeak(m, f.first);
    EXPECT_LT(uint64_t(m.Peak) * 100, file.size() + uint64_t(3) * width * height);
  }
}

}  // namespace
