#include "PngTestSupport.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/BitmapServices.h"

namespace pngtest {

Bytes ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

uint32_t Crc(const Bytes& bytes) {
  return uint32_t(crc32(0, bytes.data(), uInt(bytes.size())));
}

void ForEachTableLine(const std::string& path, const std::function<void(std::istringstream&)>& read) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    read(fields);
  }
}

std::vector<int> FailedRoundsOnThreads(size_t count, const std::function<bool(size_t)>& round) {
  std::vector<int> failed(count, 0);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < count; ++i)
    threads.emplace_back([&, i] {
      for (int r = 0; r < 20; ++r)
        if (!round(i)) ++failed[i];
    });
  for (auto& t : threads) t.join();
  return failed;
}

namespace {
Bytes AfterLead(const Bytes& png, size_t lead) {
  Bytes all(lead, 0xA5);
  all.insert(all.end(), png.begin(), png.end());
  return all;
}
}  // namespace

Decoded DecodeBytes(const Bytes& png, size_t lead, bool keepAlpha) {
  MemoryStream stream(AfterLead(png, lead));
  stream.Seek(lead);
  Decoded d;
  d.StartPosition = lead;
  d.Status = DecodePng(stream, d.Picture, keepAlpha);
  d.PositionAfter = stream.Position();
  return d;
}

bool CountingStream::Read(void* buffer, size_t count) {
  ++Reads;
  LargestRead = std::max(LargestRead, count);
  return Inner.Read(buffer, count);
}

bool CountingStream::Skip(uint64_t count) {
  ++Reads;
  return Inner.Skip(count);
}

bool RowRecorder::Begin(const RowForm& form) {
  ++Begins;
  Refused = form.Width <= 0 || form.Height <= 0 || uint64_t(form.Width) * uint64_t(form.Height) > MaxPixels;
  if (Refused) return false;
  Form = form;
  Commits = 0;
  Colours.clear();
  Opacity.clear();
  Row.assign(3 * size_t(form.Width), 0);
  OpacityOfRow.assign(size_t(form.Width), 255);
  return true;
}

void RowRecorder::Reserve(size_t width, size_t height) {
  Colours.reserve(3 * width * height);
  Opacity.reserve(width * height);
  Row.reserve(3 * width);
  OpacityOfRow.reserve(width);
}

uint8_t* RowRecorder::ColourRow() { return Row.data(); }

uint8_t* RowRecorder::OpacityRow() {
  if (!Form.Alpha) Overrun = true;
  return OpacityOfRow.data();
}

bool RowRecorder::Commit() {
  if (Commits >= Form.Height) Overrun = true;
  Colours.insert(Colours.end(), Row.begin(), Row.end());
  std::fill(Row.begin(), Row.end(), 0);
  if (Form.Alpha) {
    Opacity.insert(Opacity.end(), OpacityOfRow.begin(), OpacityOfRow.end());
    std::fill(OpacityOfRow.begin(), OpacityOfRow.end(), 255);
  }
  return Commits++ != StopAt;
}

DecodedRows DecodeRowsBytes(const Bytes& png, bool keepAlpha, size_t lead, PngInflateThread where) {
  MemoryStream stream(AfterLead(png, lead));
  stream.Seek(lead);
  DecodedRows d;
  d.StartPosition = lead;
  d.Status = DecodePngRows(stream, d.Rows, keepAlpha, where);
  d.PositionAfter = stream.Position();
  return d;
}

Bytes BgrRowsOf(Bitmap& picture) {
  picture.SetEncoding(PixelEncoding::Rgb24);
  if (picture.Encoding() != PixelEncoding::Rgb24) return {};
  Bytes bgr;
  for (int32_t y = 0; y < picture.Height(); ++y)
    bgr.insert(bgr.end(), picture.Row(y), picture.Row(y) + 3 * size_t(picture.Width()));
  return bgr;
}

namespace {
std::string RowsDisagreement(const Bytes& png, bool keepAlpha, Decoded& whole, PngInflateThread where) {
  const DecodedRows rows = DecodeRowsBytes(png, keepAlpha, 5, where);
  const std::string statuses = " (DecodePng " + std::to_string(whole.Status) + ", rows " +
                               std::to_string(rows.Status) +
                               (where == PngInflateThread::Helper ? " inflating beside them)" : ")");
  if (rows.PositionAfter != rows.StartPosition) return "stream not restored" + statuses;
  if (rows.Rows.Overrun) return "a row beyond the form" + statuses;
  if (rows.Rows.Refused) return rows.Status == PngUnsupported ? "" : "a refused form goes on" + statuses;
  // An interlaced picture is known as soon as its header is: the file cut after its
  // header chunk then decodes up to the missing image data (or a layout it refuses).
  const bool interlaced = png.size() >= 33 && png[28] == 1;
  const int headerAlone = interlaced ? DecodeBytes(Bytes(png.begin(), png.begin() + 33)).Status : PngOk;
  const bool interlacedHeader = interlaced && (headerAlone == PngImageData || headerAlone == PngUnsupported);
  if ((rows.Status == PngInterlaced) != interlacedHeader) return "interlace status" + statuses;
  if (interlacedHeader) return "";
  if (rows.Status != whole.Status) return "statuses differ" + statuses;
  if (rows.Status != PngOk) return "";
  Bitmap& picture = *whole.Picture;
  if (rows.Rows.Begins != 1 || rows.Rows.Form.Width != picture.Width() || rows.Rows.Form.Height != picture.Height() ||
      rows.Rows.Form.BottomUp || rows.Rows.Form.Alpha != picture.HasAlpha())
    return "form differs" + statuses;
  if (rows.Rows.Commits != picture.Height()) return "rows given: " + std::to_string(rows.Rows.Commits) + statuses;
  if (rows.Rows.Colours != BgrRowsOf(picture)) return "colours differ" + statuses;
  if (rows.Rows.Opacity != picture.Alpha) return "opacity differs" + statuses;
  return "";
}
}  // namespace

std::string RowsDisagreement(const Bytes& png, bool keepAlpha) {
  Decoded whole = DecodeBytes(png, 5, keepAlpha);
  for (PngInflateThread where : {PngInflateThread::Calling, PngInflateThread::Helper}) {
    const std::string differs = RowsDisagreement(png, keepAlpha, whole, where);
    if (!differs.empty()) return differs;
  }
  return "";
}

Bytes RgbOf(Bitmap& picture) {
  picture.SetEncoding(PixelEncoding::Rgb24);
  if (picture.Encoding() != PixelEncoding::Rgb24) return {};
  Bytes rgb;
  rgb.reserve(size_t(picture.Width()) * picture.Height() * 3);
  for (int32_t y = 0; y < picture.Height(); ++y) {
    const uint8_t* row = picture.Row(y);
    for (int32_t x = 0; x < picture.Width(); ++x) {
      rgb.push_back(row[3 * x + 2]);
      rgb.push_back(row[3 * x + 1]);
      rgb.push_back(row[3 * x]);
    }
  }
  return rgb;
}

long SettledLiveObjects() {
  Decoded d = DecodeBytes(SimplePng(Header(1, 1, 8, 3), Zlib({0, 0}), {1, 2, 3}));
  if (d.Picture) RgbOf(*d.Picture);
  d.Picture.reset();
  return platform::LiveBitmapObjects();
}

Bytes IndicesOf(const Bitmap& picture) {
  Bytes out;
  for (int32_t y = 0; y < picture.Height(); ++y) {
    const uint8_t* row = picture.Row(y);
    out.insert(out.end(), row, row + picture.Width());
  }
  return out;
}

Bytes Zlib(const Bytes& raw, int level) {
  uLongf size = compressBound(uLong(raw.size()));
  Bytes out(size);
  if (compress2(out.data(), &size, raw.data(), uLong(raw.size()), level) != Z_OK)
    throw std::runtime_error("compress2");
  out.resize(size);
  return out;
}

namespace {
void PutBig32(Bytes& b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}
}  // namespace

Bytes Header(uint32_t width, uint32_t height, uint8_t depth, uint8_t colourType,
             uint8_t interlace, uint8_t compression, uint8_t filter) {
  Bytes h;
  PutBig32(h, width);
  PutBig32(h, height);
  h.insert(h.end(), {depth, colourType, compression, filter, interlace});
  return h;
}

PngFile& PngFile::Signature() { return Raw({0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}); }

PngFile& PngFile::Chunk(const std::string& type, const Bytes& data, bool damageCrc) {
  PutBig32(Data, uint32_t(data.size()));
  Bytes body(type.begin(), type.end());
  body.insert(body.end(), data.begin(), data.end());
  Data.insert(Data.end(), body.begin(), body.end());
  PutBig32(Data, Crc(body) ^ (damageCrc ? 0x00010000u : 0u));
  return *this;
}

PngFile& PngFile::Raw(const Bytes& bytes) {
  Data.insert(Data.end(), bytes.begin(), bytes.end());
  return *this;
}

Bytes SimplePng(const Bytes& ihdr, const Bytes& zlib, const Bytes& palette) {
  PngFile f;
  f.Signature().Chunk("IHDR", ihdr);
  if (!palette.empty()) f.Chunk("PLTE", palette);
  return f.Chunk("IDAT", zlib).Chunk("IEND", {}).Build();
}

int ChannelsOf(uint8_t colourType) {
  switch (colourType) {
    case 2: return 3;
    case 4: return 2;
    case 6: return 4;
    default: return 1;
  }
}

SampleImage RandomImage(uint32_t width, uint32_t height, uint8_t depth, uint8_t colourType,
                        uint32_t seed) {
  SampleImage im;
  im.Width = width, im.Height = height, im.Depth = depth, im.ColourType = colourType;
  std::mt19937 gen(seed);
  const uint32_t limit = depth == 16 ? 0x10000u : 1u << depth;
  const size_t n = size_t(width) * height * ChannelsOf(colourType);
  // Smooth runs with jumps, so every filter has something to predict, plus noise.
  uint32_t v = gen() % limit;
  for (size_t i = 0; i < n; ++i) {
    if (gen() % 4 == 0) v = gen() % limit;
    im.Samples.push_back(uint16_t((v + gen() % 3) % limit));
  }
  if (colourType == 3) {
    // Fewer entries than the depth allows, so some indices fall outside the palette.
    const uint32_t entries = depth == 1 ? 1 : limit - limit / 4;
    for (uint32_t i = 0; i < 3 * entries; ++i) im.Palette.push_back(uint8_t(gen()));
  }
  return im;
}

namespace {

// Packs one row of samples (from x0 every xStep columns, count pixels) into bytes.
Bytes PackRow(const SampleImage& im, uint32_t y, uint32_t x0, uint32_t xStep, uint32_t count) {
  const int ch = ChannelsOf(im.ColourType);
  Bytes out;
  uint32_t acc = 0;
  int bits = 0;
  for (uint32_t k = 0; k < count; ++k) {
    const size_t at = (size_t(y) * im.Width + x0 + size_t(k) * xStep) * ch;
    for (int c = 0; c < ch; ++c) {
      const uint16_t s = im.Samples[at + c];
      if (im.Depth == 16) {
        out.push_back(uint8_t(s >> 8));
        out.push_back(uint8_t(s));
      } else if (im.Depth == 8) {
        out.push_back(uint8_t(s));
      } else {
        acc = (acc << im.Depth) | s;
        bits += im.Depth;
        if (bits == 8) out.push_back(uint8_t(acc)), acc = 0, bits = 0;
      }
    }
  }
  if (bits) out.push_back(uint8_t(acc << (8 - bits)));
  return out;
}

uint8_t Paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return uint8_t(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// The forward filter: raw row and raw row above to the filtered bytes.
Bytes FilterRow(uint8_t type, const Bytes& raw, const Bytes& above, size_t step) {
  Bytes out{type};
  for (size_t i = 0; i < raw.size(); ++i) {
    const int a = i >= step ? raw[i - step] : 0;
    const int b = above[i];
    const int c = i >= step ? above[i - step] : 0;
    int pred = 0;
    switch (type) {
      case 1: pred = a; break;
      case 2: pred = b; break;
      case 3: pred = (a + b) / 2; break;
      case 4: pred = Paeth(a, b, c); break;
    }
    out.push_back(uint8_t(raw[i] - pred));
  }
  return out;
}

}  // namespace

Bytes EncodeScanlines(const SampleImage& im, bool interlaced, const std::vector<uint8_t>& filters) {
  struct Pass {
    uint32_t Row, Col, RowStep, ColStep;
  };
  const std::vector<Pass> passes =
      interlaced ? std::vector<Pass>{{0, 0, 8, 8}, {0, 4, 8, 8}, {4, 0, 8, 4}, {0, 2, 4, 4},
                                     {2, 0, 4, 2}, {0, 1, 2, 2}, {1, 0, 2, 1}}
                 : std::vector<Pass>{{0, 0, 1, 1}};
  const size_t bitsPerPixel = size_t(ChannelsOf(im.ColourType)) * im.Depth;
  const size_t step = bitsPerPixel < 8 ? 1 : bitsPerPixel / 8;
  Bytes data;
  size_t rowIndex = 0;
  for (const Pass& p : passes) {
    if (p.Col >= im.Width) continue;
    const uint32_t count = (im.Width - p.Col + p.ColStep - 1) / p.ColStep;
    Bytes above;
    for (uint32_t y = p.Row; y < im.Height; y += p.RowStep) {
      Bytes raw = PackRow(im, y, p.Col, p.ColStep, count);
      if (above.empty()) above.assign(raw.size(), 0);
      Bytes row = FilterRow(filters[rowIndex++ % filters.size()], raw, above, step);
      data.insert(data.end(), row.begin(), row.end());
      above = raw;
    }
  }
  return data;
}

Bytes EncodePng(const SampleImage& im, bool interlaced, const std::vector<uint8_t>& filters) {
  return SimplePng(Header(im.Width, im.Height, im.Depth, im.ColourType, interlaced ? 1 : 0),
                   Zlib(EncodeScanlines(im, interlaced, filters)), im.Palette);
}

Bytes ExpectedRgb(const SampleImage& im) {
  const int ch = ChannelsOf(im.ColourType);
  // Grey and colour samples as the decoder keeps them: the high byte of 16-bit ones,
  // sub-byte grey stretched as the grey colour table does (0..2^d-1 to 0..255).
  auto level = [&](uint16_t s) -> uint8_t {
    if (im.Depth == 16) return uint8_t(s >> 8);
    return uint8_t(s * (255 / ((1u << im.Depth) - 1)));
  };
  Bytes out;
  for (size_t p = 0; p < size_t(im.Width) * im.Height; ++p) {
    const uint16_t* s = &im.Samples[p * ch];
    switch (im.ColourType) {
      case 0:
      case 4:
        out.insert(out.end(), 3, level(s[0]));
        break;
      case 2:
      case 6:
        out.insert(out.end(), {level(s[0]), level(s[1]), level(s[2])});
        break;
      case 3:
        if (3u * s[0] + 2 < im.Palette.size())
          out.insert(out.end(), im.Palette.begin() + 3 * s[0], im.Palette.begin() + 3 * s[0] + 3);
        else
          out.insert(out.end(), 3, 0);  // entries the file does not define are black
        break;
    }
  }
  return out;
}

}  // namespace pngtest
