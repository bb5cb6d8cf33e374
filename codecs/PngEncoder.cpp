#include "codecs/PngEncoder.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <zlib.h>

namespace {

void Put32(uint8_t* at, uint32_t v) {
  at[0] = uint8_t(v >> 24), at[1] = uint8_t(v >> 16), at[2] = uint8_t(v >> 8), at[3] = uint8_t(v);
}

bool WriteChunk(platform::OutputFile& file, const char* type, const uint8_t* data, size_t bytes) {
  if (bytes > 0x7FFFFFFFu) return false;
  uint8_t head[8];
  Put32(head, static_cast<uint32_t>(bytes));
  std::memcpy(head + 4, type, 4);
  uLong crc = crc32(0, head + 4, 4);
  if (bytes) crc = crc32(crc, data, static_cast<uInt>(bytes));
  uint8_t tail[4];
  Put32(tail, static_cast<uint32_t>(crc));
  return file.Write(head, sizeof head) && (bytes == 0 || file.Write(data, bytes)) && file.Write(tail, sizeof tail);
}

// zlib's stream, ended whatever happens.
class Deflater {
 public:
  explicit Deflater(int level) { Ready = deflateInit(&Stream, level) == Z_OK; }
  ~Deflater() {
    if (Ready) deflateEnd(&Stream);
  }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  bool Ready = false;
  z_stream Stream{};
};

// Compresses a whole block (a profile) at once.
std::vector<uint8_t> Compressed(const std::vector<uint8_t>& bytes) {
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  std::vector<uint8_t> out(size);
  if (compress2(out.data(), &size, bytes.data(), static_cast<uLong>(bytes.size()), 9) != Z_OK) return {};
  out.resize(size);
  return out;
}

int Paeth(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// Filters one scanline (R, G, B bytes) with each of the five filters and keeps the one
// whose bytes, taken as signed, sum smallest (the heuristic of the PNG specification).
// `out` receives the filter type and the filtered bytes.
void FilterRow(const uint8_t* row, const uint8_t* above, size_t bytes, std::vector<uint8_t> candidates[5],
               const uint8_t*& best) {
  uint64_t bestSum = UINT64_MAX;
  for (int type = 0; type < 5; ++type) {
    std::vector<uint8_t>& out = candidates[type];
    out[0] = static_cast<uint8_t>(type);
    uint8_t* f = out.data() + 1;
    uint64_t sum = 0;
    for (size_t i = 0; i < bytes; ++i) {
      const int a = i >= 3 ? row[i - 3] : 0, b = above[i], c = i >= 3 ? above[i - 3] : 0;
      int predicted = 0;
      switch (type) {
        case 1: predicted = a; break;
        case 2: predicted = b; break;
        case 3: predicted = (a + b) / 2; break;
        case 4: predicted = Paeth(a, b, c); break;
        default: break;
      }
      const uint8_t value = static_cast<uint8_t>(row[i] - predicted);
      f[i] = value;
      sum += value < 128 ? value : 256 - value;
    }
    if (sum < bestSum) {
      bestSum = sum;
      best = out.data();
    }
  }
}

// The image data: every row filtered and deflated, written as IDAT chunks of the buffer's
// size.
bool WriteImageData(Bitmap& picture, platform::OutputFile& file) {
  const int32_t width = picture.Width(), height = picture.Height();
  const size_t bytes = 3 * static_cast<size_t>(width);
  std::vector<uint8_t> rows[2] = {std::vector<uint8_t>(bytes, 0), std::vector<uint8_t>(bytes, 0)};
  std::vector<uint8_t> candidates[5];
  for (std::vector<uint8_t>& c : candidates) c.resize(bytes + 1);
  std::vector<uint8_t> chunk(platform::OutputFile::WriteChunk);
  Deflater deflater(PngCompressionLevel);
  if (!deflater.Ready) return false;
  z_stream& zip = deflater.Stream;
  zip.next_out = chunk.data();
  zip.avail_out = static_cast<uInt>(chunk.size());
  const auto drain = [&](int flush) {
    for (;;) {
      const int rc = deflate(&zip, flush);
      if (rc == Z_STREAM_ERROR) return false;
      if (zip.avail_out == 0 || (flush == Z_FINISH && rc == Z_STREAM_END)) {
        const size_t made = chunk.size() - zip.avail_out;
        if (made && !WriteChunk(file, "IDAT", chunk.data(), made)) return false;
        zip.next_out = chunk.data();
        zip.avail_out = static_cast<uInt>(chunk.size());
        if (rc == Z_STREAM_END) return true;
        continue;
      }
      if (zip.avail_in == 0 && flush != Z_FINISH) return true;
    }
  };
  for (int32_t y = 0; y < height; ++y) {
    std::vector<uint8_t>& row = rows[y % 2];
    const uint8_t* bgr = picture.Row(y);
    for (int32_t x = 0; x < width; ++x) {
      row[3 * size_t(x)] = bgr[3 * size_t(x) + 2];
      row[3 * size_t(x) + 1] = bgr[3 * size_t(x) + 1];
      row[3 * size_t(x) + 2] = bgr[3 * size_t(x)];
    }
    const uint8_t* best = nullptr;
    FilterRow(row.data(), rows[(y + 1) % 2].data(), bytes, candidates, best);
    zip.next_in = const_cast<Bytef*>(best);
    zip.avail_in = static_cast<uInt>(bytes + 1);
    if (!drain(Z_NO_FLUSH)) return false;
  }
  return drain(Z_FINISH);
}

}  // namespace

bool WritePng(Bitmap& picture, const PictureMetadata& metadata, platform::OutputFile& file) {
  picture.SetEncoding(PixelEncoding::Rgb24);
  if (picture.IsEmpty() || picture.Encoding() != PixelEncoding::Rgb24) return false;
  const uint64_t start = file.Position();
  static const uint8_t Signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  uint8_t header[13] = {};
  Put32(header, static_cast<uint32_t>(picture.Width()));
  Put32(header + 4, static_cast<uint32_t>(picture.Height()));
  header[8] = 8;  // bits per sample
  header[9] = 2;  // truecolour
  bool written = file.Write(Signature, sizeof Signature) && WriteChunk(file, "IHDR", header, sizeof header);
  if (written && !metadata.IccProfile.empty()) {
    std::vector<uint8_t> profile = {'I', 'C', 'C', ' ', 'p', 'r', 'o', 'f', 'i', 'l', 'e', 0, 0};
    const std::vector<uint8_t> packed = Compressed(metadata.IccProfile);
    profile.insert(profile.end(), packed.begin(), packed.end());
    if (!packed.empty()) written = WriteChunk(file, "iCCP", profile.data(), profile.size());
  }
  if (written && !metadata.Exif.empty()) written = WriteChunk(file, "eXIf", metadata.Exif.data(), metadata.Exif.size());
  written = written && WriteImageData(picture, file) && WriteChunk(file, "IEND", nullptr, 0);
  if (!written) file.SeekTo(start);
  return written;
}
