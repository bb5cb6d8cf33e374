// libFuzzer target for DecodePng and DecodePngRows. Besides crashes and sanitizer
// findings it stops on a broken promise: a status outside the table, a Bitmap without
// status 0 (or none with it), an empty or wrongly sized Bitmap, a stream position not
// restored, a bitmap handle left behind, or rows that are not DecodePng's picture (its
// status, its colours made Rgb24 and its opacity, or the interlace status).
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "codecs/PngDecoder.h"
#include "fuzz/Broken.h"
#include "platform/BitmapServices.h"

namespace {

uint32_t BigEndian32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// Keeps the CRC of the rows it is given, and refuses pictures of more than 2^24 pixels,
// which the decode would go through row by row without a fault to find.
class RowCrcs final : public RowSink {
 public:
  bool Begin(const RowForm& form) override {
    Refused = uint64_t(form.Width) * uint64_t(form.Height) > (uint64_t(1) << 24);
    if (Refused) return false;
    Form = form;
    Colours.assign(3 * size_t(form.Width), 0);
    Opacity.assign(size_t(form.Width), 255);
    return true;
  }
  uint8_t* ColourRow() override { return Colours.data(); }
  uint8_t* OpacityRow() override { return Opacity.data(); }
  bool Commit() override {
    ColourCrc = crc32(ColourCrc, Colours.data(), uInt(Colours.size()));
    if (Form.Alpha) OpacityCrc = crc32(OpacityCrc, Opacity.data(), uInt(Opacity.size()));
    ++Rows;
    return true;
  }
  bool KeepGoing() override { return true; }

  RowForm Form;
  bool Refused = false;
  int64_t Rows = 0;
  uLong ColourCrc = crc32(0, nullptr, 0), OpacityCrc = crc32(0, nullptr, 0);

 private:
  std::vector<uint8_t> Colours, Opacity;
};

// DecodePngRows against DecodePng, both keeping the opacity.
void CheckRows(const std::vector<uint8_t>& bytes) {
  MemoryStream wholeStream(bytes);
  BitmapPtr picture;
  const int whole = DecodePng(wholeStream, picture, true);
  MemoryStream stream(bytes);
  RowCrcs sink;
  const int status = DecodePngRows(stream, sink, true);
  if (status < 0 || status > 13 || status == 6) Broken("row status outside the table");
  if (stream.Position() != 0) Broken("stream position not restored after rows");
  if (sink.Refused) {
    if (status != PngUnsupported) Broken("a refused form goes on");
    return;
  }
  // An interlaced picture is known as soon as its header is: the file cut after its
  // header chunk then decodes up to the missing image data (or a layout it refuses).
  bool interlacedHeader = false;
  if (bytes.size() >= 33 && bytes[28] == 1) {
    MemoryStream header(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 33));
    BitmapPtr none;
    const int alone = DecodePng(header, none);
    interlacedHeader = alone == PngImageData || alone == PngUnsupported;
  }
  if ((status == PngInterlaced) != interlacedHeader) Broken("interlace status is not the header's");
  if (interlacedHeader) return;
  if (status != whole) Broken("row status is not DecodePng's");
  if (status != PngOk) return;
  if (sink.Form.Width != picture->Width() || sink.Form.Height != picture->Height() || sink.Form.BottomUp ||
      sink.Form.Alpha != picture->HasAlpha() || sink.Rows != picture->Height())
    Broken("rows of another form than the picture");
  picture->SetEncoding(PixelEncoding::Rgb24);
  uLong colours = crc32(0, nullptr, 0);
  for (int32_t y = 0; y < picture->Height(); ++y)
    colours = crc32(colours, picture->Row(y), uInt(3 * picture->Width()));
  const uLong opacity = picture->HasAlpha() ? crc32(crc32(0, nullptr, 0), picture->Alpha.data(), uInt(picture->Alpha.size()))
                                            : crc32(0, nullptr, 0);
  if (colours != sink.ColourCrc || opacity != sink.OpacityCrc) Broken("rows are not the picture's");
}

void DecodeAndCheck(const std::vector<uint8_t>& bytes) {
  const long live = platform::LiveBitmapObjects();
  {
    MemoryStream stream(bytes);
    BitmapPtr picture;
    const int status = DecodePng(stream, picture);
    if (status < 0 || status > 11 || status == 6) Broken("status outside the table");
    if (bool(picture) != (status == PngOk)) Broken("Bitmap and status disagree");
    if (stream.Position() != 0) Broken("stream position not restored");
    if (picture) {
      // A decoded stream starts with the signature and a 13-byte header.
      const uint8_t* h = bytes.data() + 16;
      const bool indexed = h[9] == 0 || h[9] == 3 || h[9] == 4;
      if (uint32_t(picture->Width()) != BigEndian32(h) || uint32_t(picture->Height()) != BigEndian32(h + 4))
        Broken("Bitmap size is not the header's");
      if (picture->Encoding() != (indexed ? PixelEncoding::Indexed8 : PixelEncoding::Rgb24))
        Broken("Bitmap encoding does not follow the colour type");
      const int32_t stride = (picture->Width() * (indexed ? 1 : 3) + 3) & ~3;
      if (picture->RowStride() != stride || (picture->Height() > 1 && picture->Row(0) - picture->Row(1) != stride))
        Broken("rows are not bottom-up at the stride");
    }
  }
  CheckRows(bytes);
  if (platform::LiveBitmapObjects() != live) Broken("bitmap handle left behind");
}

// The input with every chunk's CRC made right, so that mutations reach inflate and
// the filters instead of stopping at a checksum.
std::vector<uint8_t> WithGoodCrcs(std::vector<uint8_t> b) {
  for (size_t at = 8; at + 12 <= b.size();) {
    const uint32_t length = uint32_t(b[at]) << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3];
    if (length > b.size() - at - 12) break;
    const uint32_t crc = uint32_t(crc32(0, b.data() + at + 4, length + 4));
    for (int i = 0; i < 4; ++i) b[at + 8 + length + i] = uint8_t(crc >> (24 - 8 * i));
    at += 12 + size_t(length);
  }
  return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  DecodeAndCheck(bytes);
  const std::vector<uint8_t> repaired = WithGoodCrcs(bytes);
  if (repaired != bytes) DecodeAndCheck(repaired);
  return 0;
}
