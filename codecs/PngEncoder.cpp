#include "codecs/PngEncoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <zlib.h>

#include "codecs/WrittenMetadata.h"
#include "image/ParallelUnits.h"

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

// Compresses a whole block (a profile) at once.
std::vector<uint8_t> Compressed(const std::vector<uint8_t>& bytes) {
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  std::vector<uint8_t> out(size);
  if (compress2(out.data(), &size, bytes.data(), static_cast<uLong>(bytes.size()), 9) != Z_OK) return {};
  out.resize(size);
  return out;
}

inline int Paeth(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  const int bc = pb <= pc ? b : c;
  return pa <= pb && pa <= pc ? a : bc;
}

// What a filter predicts of a byte from the bytes left of it (a), above it (b) and above
// left (c).
template <int Type>
inline int Predicted(int a, int b, int c) {
  if (Type == 1) return a;
  if (Type == 2) return b;
  if (Type == 3) return (a + b) >> 1;
  if (Type == 4) return Paeth(a, b, c);
  return 0;
}

// One filter over a scanline of R, G, B (and A) bytes, Step a pixel, into `out` (after its
// type byte); returns the sum of the bytes taken as signed: the smallest sum compresses
// best as a rule.
template <int Type, size_t Step>
uint64_t Filter(const uint8_t* row, const uint8_t* above, size_t bytes, uint8_t* out) {
  uint64_t sum = 0;
  const auto put = [&](size_t i, int predicted) {
    const uint8_t value = static_cast<uint8_t>(row[i] - predicted);
    out[i] = value;
    sum += value < 128 ? value : 256u - value;
  };
  const size_t first = bytes < Step ? bytes : Step;
  for (size_t i = 0; i < first; ++i) put(i, Predicted<Type>(0, above[i], 0));
  for (size_t i = Step; i < bytes; ++i) put(i, Predicted<Type>(row[i - Step], above[i], above[i - Step]));
  return sum;
}

// Filters one scanline with each of the five filters and points `best` at the type byte
// and bytes of the one with the smallest sum.
template <size_t Step>
void FilterRow(const uint8_t* row, const uint8_t* above, size_t bytes, std::vector<uint8_t> candidates[5],
               const uint8_t*& best) {
  using FilterFunction = uint64_t (*)(const uint8_t*, const uint8_t*, size_t, uint8_t*);
  static const FilterFunction filters[5] = {Filter<0, Step>, Filter<1, Step>, Filter<2, Step>, Filter<3, Step>,
                                            Filter<4, Step>};
  uint64_t bestSum = UINT64_MAX;
  for (int type = 0; type < 5; ++type) {
    std::vector<uint8_t>& out = candidates[type];
    out[0] = static_cast<uint8_t>(type);
    const uint64_t sum = filters[type](row, above, bytes, out.data() + 1);
    if (sum < bestSum) {
      bestSum = sum;
      best = out.data();
    }
  }
}

// The image data. Rows go in segments of about 256 KB, each filtered and deflated on its
// own, with the 32 KB of filtered bytes before it as the dictionary and ended at a byte
// boundary, so the segments can be made on several threads at once and, joined behind
// the zlib header and followed by the checksum of all, are one zlib stream: the same bytes
// on any number of threads. Each segment's bytes are one IDAT chunk.
constexpr size_t SegmentBytes = size_t(256) << 10;
constexpr size_t DictionaryBytes = size_t(32) << 10;
// Segments made at once, which bounds the memory of a large picture.
constexpr int SegmentsAtOnce = 64;

struct Segment {
  int32_t FirstRow = 0, Rows = 0;
  std::vector<uint8_t> Filtered, Compressed;
  uLong Adler = 1;
  bool Failed = false;
};

// The raw R, G, B bytes of picture row y, and A after them when the file has it.
void RawRow(Bitmap& picture, int32_t y, uint8_t* out, bool alpha) {
  const uint8_t* bgr = picture.Row(y);
  if (alpha) {
    const uint8_t* a = picture.AlphaRow(y);
    for (int32_t x = 0; x < picture.Width(); ++x, bgr += 3, out += 4)
      out[0] = bgr[2], out[1] = bgr[1], out[2] = bgr[0], out[3] = a[x];
    return;
  }
  for (int32_t x = 0; x < picture.Width(); ++x, bgr += 3, out += 3) out[0] = bgr[2], out[1] = bgr[1], out[2] = bgr[0];
}

// Whether the file gets an alpha channel: the picture has opacity, not 255 everywhere.
bool HasTransparency(const Bitmap& picture) {
  return std::any_of(picture.Alpha.begin(), picture.Alpha.end(), [](uint8_t a) { return a != 255; });
}

// Rows first .. first + count - 1, each with its filter byte.
std::vector<uint8_t> FilteredRows(Bitmap& picture, int32_t first, int32_t count, bool alpha) {
  const size_t bytes = (alpha ? 4 : 3) * static_cast<size_t>(picture.Width());
  std::vector<uint8_t> rows[2] = {std::vector<uint8_t>(bytes, 0), std::vector<uint8_t>(bytes, 0)};
  std::vector<uint8_t> candidates[5];
  for (std::vector<uint8_t>& c : candidates) c.resize(bytes + 1);
  if (first > 0) RawRow(picture, first - 1, rows[1].data(), alpha);
  std::vector<uint8_t> filtered(static_cast<size_t>(count) * (bytes + 1));
  for (int32_t k = 0; k < count; ++k) {
    std::vector<uint8_t>& row = rows[k % 2];
    RawRow(picture, first + k, row.data(), alpha);
    const uint8_t* best = nullptr;
    if (alpha)
      FilterRow<4>(row.data(), rows[(k + 1) % 2].data(), bytes, candidates, best);
    else
      FilterRow<3>(row.data(), rows[(k + 1) % 2].data(), bytes, candidates, best);
    std::memcpy(filtered.data() + static_cast<size_t>(k) * (bytes + 1), best, bytes + 1);
  }
  return filtered;
}

// Filters and deflates one segment; its dictionary, the filtered rows before it, is made
// again here from the picture, so no segment waits for another. Filtered rows are mostly
// small numbers, which zlib's filtered strategy codes better (libpng's choice for them).
void MakeSegment(Bitmap& picture, Segment& segment, bool last, int level, size_t rowBytes, bool alpha) {
  segment.Filtered = FilteredRows(picture, segment.FirstRow, segment.Rows, alpha);
  segment.Adler = adler32(1, segment.Filtered.data(), static_cast<uInt>(segment.Filtered.size()));
  z_stream zip{};
  if (deflateInit2(&zip, level, Z_DEFLATED, -15, 8, Z_FILTERED) != Z_OK) {
    segment.Failed = true;
    return;
  }
  if (segment.FirstRow > 0) {
    const int32_t rows = static_cast<int32_t>(std::min<size_t>(segment.FirstRow, (DictionaryBytes + rowBytes - 1) / rowBytes));
    const std::vector<uint8_t> before = FilteredRows(picture, segment.FirstRow - rows, rows, alpha);
    const size_t n = std::min(DictionaryBytes, before.size());
    deflateSetDictionary(&zip, before.data() + before.size() - n, static_cast<uInt>(n));
  }
  segment.Compressed.resize(deflateBound(&zip, static_cast<uLong>(segment.Filtered.size())) + 16);
  zip.next_in = segment.Filtered.data();
  zip.avail_in = static_cast<uInt>(segment.Filtered.size());
  zip.next_out = segment.Compressed.data();
  zip.avail_out = static_cast<uInt>(segment.Compressed.size());
  const int rc = deflate(&zip, last ? Z_FINISH : Z_SYNC_FLUSH);
  segment.Failed = last ? rc != Z_STREAM_END : (rc != Z_OK || zip.avail_in != 0);
  segment.Compressed.resize(segment.Compressed.size() - zip.avail_out);
  deflateEnd(&zip);
}

// The two bytes before a deflate stream of this level, as zlib writes them.
void ZlibHeader(int level, uint8_t out[2]) {
  const unsigned method = 0x78, levelBits = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
  unsigned flags = levelBits << 6;
  flags += 31 - (method * 256 + flags) % 31;
  out[0] = static_cast<uint8_t>(method), out[1] = static_cast<uint8_t>(flags);
}

bool WriteImageData(Bitmap& picture, platform::OutputFile& file, int level, bool alpha) {
  const size_t rowBytes = (alpha ? 4 : 3) * static_cast<size_t>(picture.Width()) + 1;
  const int32_t rowsPerSegment = static_cast<int32_t>(std::max<size_t>(1, SegmentBytes / rowBytes));
  const int32_t height = picture.Height();
  std::vector<Segment> window(SegmentsAtOnce);
  uLong adler = 1;
  for (int32_t row = 0; row < height;) {
    const int count = static_cast<int>(
        std::min<int64_t>(SegmentsAtOnce, (int64_t(height) - row + rowsPerSegment - 1) / rowsPerSegment));
    for (int i = 0; i < count; ++i) {
      window[static_cast<size_t>(i)].FirstRow = row + i * rowsPerSegment;
      window[static_cast<size_t>(i)].Rows = std::min(rowsPerSegment, height - window[static_cast<size_t>(i)].FirstRow);
    }
    const Segment& lastOfWindow = window[static_cast<size_t>(count - 1)];
    const int32_t next = lastOfWindow.FirstRow + lastOfWindow.Rows;
    RunUnits(count, count, SafePoint{}, [&](int32_t i, int) {
      MakeSegment(picture, window[static_cast<size_t>(i)], next == height && i == count - 1, level, rowBytes, alpha);
    });
    for (int i = 0; i < count; ++i) {
      Segment& s = window[static_cast<size_t>(i)];
      if (s.Failed) return false;
      adler = adler32_combine(adler, s.Adler, static_cast<z_off_t>(s.Filtered.size()));
      if (row == 0 && i == 0) {
        uint8_t header[2];
        ZlibHeader(level, header);
        s.Compressed.insert(s.Compressed.begin(), header, header + 2);
      }
      if (next == height && i == count - 1) {
        uint8_t sum[4];
        Put32(sum, static_cast<uint32_t>(adler));
        s.Compressed.insert(s.Compressed.end(), sum, sum + 4);
      }
      if (!WriteChunk(file, "IDAT", s.Compressed.data(), s.Compressed.size())) return false;
    }
    row = next;
  }
  return true;
}

}  // namespace

bool WritePng(Bitmap& picture, const PictureMetadata& metadata, platform::OutputFile& file, int level) {
  picture.SetEncoding(PixelEncoding::Rgb24);
  if (picture.IsEmpty() || picture.Encoding() != PixelEncoding::Rgb24) return false;
  const uint64_t start = file.Position();
  static const uint8_t Signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  uint8_t header[13] = {};
  Put32(header, static_cast<uint32_t>(picture.Width()));
  Put32(header + 4, static_cast<uint32_t>(picture.Height()));
  const bool alpha = HasTransparency(picture);
  header[8] = 8;  // bits per sample
  header[9] = alpha ? 6 : 2;  // truecolour with alpha, or without
  bool written = file.Write(Signature, sizeof Signature) && WriteChunk(file, "IHDR", header, sizeof header);
  if (written && !metadata.IccProfile.empty()) {
    std::vector<uint8_t> profile = {'I', 'C', 'C', ' ', 'p', 'r', 'o', 'f', 'i', 'l', 'e', 0, 0};
    const std::vector<uint8_t> packed = Compressed(metadata.IccProfile);
    profile.insert(profile.end(), packed.begin(), packed.end());
    if (!packed.empty()) written = WriteChunk(file, "iCCP", profile.data(), profile.size());
  }
  const WrittenBlocks blocks = BlocksForWrittenPicture(metadata, static_cast<uint32_t>(picture.Width()),
                                                       static_cast<uint32_t>(picture.Height()), BlockRules{});
  if (written && !blocks.Exif.empty()) written = WriteChunk(file, "eXIf", blocks.Exif.data(), blocks.Exif.size());
  written = written && WriteImageData(picture, file, level, alpha) && WriteChunk(file, "IEND", nullptr, 0);
  if (!written) file.SeekTo(start);
  return written;
}
