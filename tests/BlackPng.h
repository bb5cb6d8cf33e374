#pragma once
// A PNG of a black picture of any size, a gigapixel one too, in a few megabytes and made
// in moments: its image data are zeros deflated a mebibyte at a time with a full flush
// after each, which resets the compressor, so one such block is made and repeated. A
// test can convert a picture whose decode takes seconds without writing gigabytes.
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace blackpng {

inline void PutBig32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

inline void Chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
  PutBig32(out, uint32_t(data.size()));
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  PutBig32(out, uint32_t(crc32(0, out.data() + start, uInt(out.size() - start))));
}

// 8-bit RGB, no interlace, every scanline of filter type 0 and zeros.
inline std::vector<uint8_t> BlackPng(uint32_t width, uint32_t height) {
  const uint64_t raw = uint64_t(height) * (1 + 3 * uint64_t(width));
  const uInt block = uInt(1) << 20;
  const std::vector<uint8_t> zeros(block, 0);
  z_stream z{};
  deflateInit(&z, 9);
  std::vector<uint8_t> piece(1 << 16);
  auto deflateZeros = [&](uInt count, int flush) {
    z.next_in = const_cast<Bytef*>(zeros.data());
    z.avail_in = count;
    z.next_out = piece.data();
    z.avail_out = uInt(piece.size());
    deflate(&z, flush);
    return std::vector<uint8_t>(piece.begin(), piece.end() - z.avail_out);
  };
  const uint64_t blocks = raw / block;
  std::vector<uint8_t> data = deflateZeros(blocks > 0 ? block : 0, Z_FULL_FLUSH);  // with the zlib header
  if (blocks > 1) {
    const std::vector<uint8_t> repeated = deflateZeros(block, Z_FULL_FLUSH);
    for (uint64_t b = 1; b < blocks; ++b) data.insert(data.end(), repeated.begin(), repeated.end());
  }
  std::vector<uint8_t> last = deflateZeros(uInt(raw % block), Z_FINISH);
  deflateEnd(&z);
  // The stream's Adler-32 is that of all the zeros: a stays 1, b counts them.
  last.resize(last.size() - 4);
  data.insert(data.end(), last.begin(), last.end());
  PutBig32(data, uint32_t((raw % 65521) << 16 | 1));

  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  std::vector<uint8_t> header;
  PutBig32(header, width);
  PutBig32(header, height);
  header.insert(header.end(), {8, 2, 0, 0, 0});
  Chunk(png, "IHDR", header);
  Chunk(png, "IDAT", data);
  Chunk(png, "IEND", {});
  return png;
}

}  // namespace blackpng
