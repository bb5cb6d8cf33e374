// What a row decode holds: the heap's peak while DecodePngRows gives a large PNG, read
// from its file through a window, to a sink of one row stays within PngRowDecodeBytes,
// which is not far above it, and far below the file and the picture. Every heap block of
// this program is counted (tests/HeapCount), zlib's too.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "codecs/PictureHeader.h"
#include "codecs/PngDecoder.h"
#include "tests/HeapCount.h"
#include "tests/png/PngTestSupport.h"

namespace {

using pngtest::Bytes;

// A picture whose samples are worked out from their place, so that the file is made a
// row at a time and every row given is checked as it comes.
struct Layout {
  const char* Name;
  uint32_t Width, Height;
  uint8_t Depth, ColourType;
  bool Transparency;  // a tRNS table for the palette
};

int SamplesOf(uint8_t colourType) { return pngtest::ChannelsOf(colourType); }

size_t ScanlineBytes(const Layout& l) { return (size_t(l.Width) * SamplesOf(l.ColourType) * l.Depth + 7) / 8; }

uint8_t Sample(uint32_t x, uint32_t y, int k) { return uint8_t(x * (7 + 2 * k) + y * (3 + k) + ((x ^ y) >> 4)); }

// Scanline y with filter type Sub on every fourth row, None else.
void MakeScanline(const Layout& l, uint32_t y, Bytes& out) {
  const size_t bytes = ScanlineBytes(l);
  out.assign(bytes + 1, 0);
  out[0] = y % 4 == 0 ? 1 : 0;
  for (size_t i = 0; i < bytes; ++i) out[1 + i] = Sample(uint32_t(i), y, 0);
  const size_t step = std::max<size_t>(1, size_t(SamplesOf(l.ColourType)) * l.Depth / 8);
  if (out[0] == 1)
    for (size_t i = bytes; i-- > step;) out[1 + i] = uint8_t(out[1 + i] - out[1 + i - step]);
}

// The rows a sink should get for scanline y, whose samples go to `raw` (as long as the
// scanline): B,G,R and opacity.
void ExpectedRow(const Layout& l, uint32_t y, const Bytes& palette, const Bytes& trns, Bytes& raw, Bytes& bgr,
                 Bytes& opacity) {
  for (size_t i = 0; i < raw.size(); ++i) raw[i] = Sample(uint32_t(i), y, 0);
  for (uint32_t x = 0; x < l.Width; ++x) {
    uint8_t* p = bgr.data() + 3 * size_t(x);
    if (l.ColourType == 3) {
      const uint8_t index = raw[x];
      const bool defined = 3 * size_t(index) + 2 < palette.size();
      p[0] = defined ? palette[3 * index + 2] : 0, p[1] = defined ? palette[3 * index + 1] : 0;
      p[2] = defined ? palette[3 * index] : 0;
      opacity[x] = index < trns.size() ? trns[index] : 255;
    } else {
      const size_t pixel = size_t(SamplesOf(l.ColourType)) * (l.Depth / 8) * x;
      const size_t sample = l.Depth / 8;  // the high byte of each
      p[0] = raw[pixel + 2 * sample], p[1] = raw[pixel + sample], p[2] = raw[pixel];
      if (l.ColourType == 6) opacity[x] = raw[pixel + 3 * sample];
    }
  }
}

void PutBig32(Bytes& b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}

void WriteChunk(std::ofstream& out, const char* type, const Bytes& data) {
  Bytes head;
  PutBig32(head, uint32_t(data.size()));
  head.insert(head.end(), type, type + 4);
  uint32_t crc = uint32_t(crc32(0, head.data() + 4, 4));
  crc = uint32_t(crc32(crc, data.data(), uInt(data.size())));
  Bytes tail;
  PutBig32(tail, crc);
  out.write(reinterpret_cast<const char*>(head.data()), std::streamsize(head.size()));
  out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
  out.write(reinterpret_cast<const char*>(tail.data()), 4);
}

// The file, its image data compressed a row at a time into one IDAT chunk.
void WritePng(const Layout& l, const Bytes& palette, const Bytes& trns, const std::string& path) {
  z_stream z{};
  ASSERT_EQ(deflateInit(&z, 1), Z_OK);
  Bytes data, scanline, out(1 << 16);
  for (uint32_t y = 0; y <= l.Height; ++y) {
    if (y < l.Height) MakeScanline(l, y, scanline);
    z.next_in = scanline.data();
    z.avail_in = y < l.Height ? uInt(scanline.size()) : 0;
    int rc;
    do {
      z.next_out = out.data();
      z.avail_out = uInt(out.size());
      rc = deflate(&z, y < l.Height ? Z_NO_FLUSH : Z_FINISH);
      data.insert(data.end(), out.data(), out.data() + (out.size() - z.avail_out));
    } while (z.avail_out == 0 || (y == l.Height && rc != Z_STREAM_END));
  }
  deflateEnd(&z);
  std::ofstream file(path, std::ios::binary);
  file.write("\x89PNG\r\n\x1a\n", 8);
  WriteChunk(file, "IHDR", pngtest::Header(l.Width, l.Height, l.Depth, l.ColourType));
  if (!palette.empty()) WriteChunk(file, "PLTE", palette);
  if (!trns.empty()) WriteChunk(file, "tRNS", trns);
  WriteChunk(file, "IDAT", data);
  WriteChunk(file, "IEND", {});
  ASSERT_TRUE(file.good());
}

// Checks each row as it comes against the one worked out, into buffers made beforehand.
class CheckingSink final : public RowSink {
 public:
  CheckingSink(const Layout& l, const Bytes& palette, const Bytes& trns)
      : L(l), Palette(palette), Trns(trns), Colours(3 * size_t(l.Width)), Opacity(l.Width),
        Raw(ScanlineBytes(l)), WantColours(Colours.size()), WantOpacity(Opacity.size(), 255) {}
  bool Begin(const RowForm& form) override {
    FormRight = form.Width == int32_t(L.Width) && form.Height == int32_t(L.Height) && !form.BottomUp;
    Alpha = form.Alpha;
    return true;
  }
  uint8_t* ColourRow() override { return Colours.data(); }
  uint8_t* OpacityRow() override { return Opacity.data(); }
  bool Commit() override {
    ExpectedRow(L, Rows, Palette, Trns, Raw, WantColours, WantOpacity);
    if (Colours != WantColours || (Alpha && Opacity != WantOpacity)) ++Wrong;
    ++Rows;
    return true;
  }
  bool KeepGoing() override { return true; }

  bool FormRight = false, Alpha = false;
  uint32_t Rows = 0, Wrong = 0;

 private:
  const Layout& L;
  const Bytes& Palette;
  const Bytes& Trns;
  Bytes Colours, Opacity, Raw, WantColours, WantOpacity;
};

TEST(PngRowMemoryTest, ARowDecodeHoldsItsCountFarBelowTheFileAndThePicture) {
  const std::string folder =
      (std::filesystem::temp_directory_path() / ("pictrim-png-rows-" + std::to_string(::getpid()))).string();
  std::filesystem::create_directories(folder);
  Bytes palette, trns;
  for (int i = 0; i < 200; ++i) palette.insert(palette.end(), {uint8_t(i), uint8_t(3 * i), uint8_t(255 - i)});
  for (int i = 0; i < 150; ++i) trns.push_back(uint8_t(i * 5 / 3));
  const Layout layouts[] = {{"8000 x 6000 RGB", 8000, 6000, 8, 2, false},
                            {"3000 x 2000 palette with tRNS", 3000, 2000, 8, 3, true},
                            {"2500 x 1500 16-bit RGBA", 2500, 1500, 16, 6, false}};
  for (const Layout& l : layouts) {
    SCOPED_TRACE(l.Name);
    const std::string path = folder + "/picture.png";
    const Bytes& plte = l.ColourType == 3 ? palette : Bytes{};
    const Bytes& t = l.Transparency ? trns : Bytes{};
    WritePng(l, plte, t, path);
    std::unique_ptr<ReadStream> stream = OpenFileWindow(path);
    ASSERT_TRUE(stream);
    PictureHeader header;
    ASSERT_TRUE(ReadPictureHeader(*stream, header));
    const uint64_t count = PngRowDecodeBytes(header);
    CheckingSink sink(l, plte, t);

    const HeapPeak heap;
    ASSERT_EQ(DecodePngRows(*stream, sink, true), PngOk);
    const long long peak = heap.Bytes();

    EXPECT_TRUE(sink.FormRight);
    EXPECT_EQ(sink.Alpha, l.ColourType == 6 || l.Transparency);
    EXPECT_EQ(sink.Rows, l.Height);
    EXPECT_EQ(sink.Wrong, 0u);
    const uint64_t file = stream->Size();
    const uint64_t picture = 3 * uint64_t(l.Width) * l.Height;
    std::printf("%s: file %.1f MB, picture %.1f MB; peak %.1f KB, counted %.1f KB\n", l.Name, file / 1048576.0,
                picture / 1048576.0, peak / 1024.0, count / 1024.0);
    EXPECT_LE(peak, static_cast<long long>(count));
    EXPECT_LE(count, uint64_t(peak) + (uint64_t(peak) >> 2)) << "counted far above the peak";
    EXPECT_LT(uint64_t(peak) * 50, file + picture);
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
