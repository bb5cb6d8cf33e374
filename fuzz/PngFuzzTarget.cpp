// libFuzzer target for DecodePng. Besides crashes and sanitizer findings it stops on
// a broken promise: a status outside the table, a Bitmap without status 0 (or none
// with it), an empty or wrongly sized Bitmap, a stream position not restored, or a
// bitmap handle left behind.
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
