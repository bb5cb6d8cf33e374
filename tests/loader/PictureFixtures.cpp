#include "tests/loader/PictureFixtures.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <stdexcept>

#include <jpeglib.h>

namespace fixtures {

namespace {

// Codes least significant bit first, cut into sub-blocks of at most 255 bytes.
class CodeWriter {
 public:
  void Put(int code, int width) {
    Bits |= uint64_t(code) << Count;
    Count += width;
    while (Count >= 8) {
      Packed.push_back(uint8_t(Bits));
      Bits >>= 8;
      Count -= 8;
    }
  }
  Bytes Finish() {
    if (Count > 0) Packed.push_back(uint8_t(Bits));
    Bytes out;
    for (size_t at = 0; at < Packed.size(); at += 255) {
      const size_t n = std::min<size_t>(255, Packed.size() - at);
      out.push_back(uint8_t(n));
      out.insert(out.end(), Packed.begin() + at, Packed.begin() + at + n);
    }
    out.push_back(0);
    return out;
  }

 private:
  Bytes Packed;
  uint64_t Bits = 0;
  int Count = 0;
};

void Put16(Bytes& b, uint16_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}

// The packed field's size bits for a table of `bytes` bytes (3 per entry).
uint8_t TableSizeBits(size_t bytes) {
  uint8_t bits = 0;
  while ((2u << bits) * 3 < bytes) ++bits;
  return bits;
}

}  // namespace

Bytes GifPixelData(const Bytes& indices, int minimumCodeSize, bool endCode) {
  const int clear = 1 << minimumCodeSize, end = clear + 1;
  CodeWriter codes;
  std::map<std::pair<int, uint8_t>, int> table;
  int width = minimumCodeSize + 1, next = end + 1;
  codes.Put(clear, width);
  int prefix = -1;
  for (uint8_t index : indices) {
    if (prefix < 0) {
      prefix = index;
      continue;
    }
    const auto found = table.find({prefix, index});
    if (found != table.end()) {
      prefix = found->second;
      continue;
    }
    codes.Put(prefix, width);
    table[{prefix, index}] = next++;
    // The decoder makes each entry one code later, and widens its codes as it does.
    if (next - 1 == (1 << width) && width < 12) ++width;
    if (next == 4096) {
      codes.Put(clear, width);
      table.clear();
      width = minimumCodeSize + 1;
      next = end + 1;
    }
    prefix = index;
  }
  if (prefix >= 0) codes.Put(prefix, width);
  if (endCode) codes.Put(end, width);
  Bytes out = {uint8_t(minimumCodeSize)};
  const Bytes blocks = codes.Finish();
  out.insert(out.end(), blocks.begin(), blocks.end());
  return out;
}

Bytes GifFile(uint16_t screenWidth, uint16_t screenHeight, const Bytes& globalTable, uint8_t background,
              const std::vector<GifImage>& images) {
  Bytes b = {'G', 'I', 'F', '8', '9', 'a'};
  Put16(b, screenWidth);
  Put16(b, screenHeight);
  b.push_back(globalTable.empty() ? 0 : uint8_t(0x80 | TableSizeBits(globalTable.size())));
  b.push_back(background);
  b.push_back(0);
  b.insert(b.end(), globalTable.begin(), globalTable.end());
  for (const GifImage& image : images) {
    b.push_back(',');
    Put16(b, image.Left);
    Put16(b, image.Top);
    Put16(b, image.Width);
    Put16(b, image.Height);
    uint8_t packed = image.Interlaced ? 0x40 : 0;
    if (!image.LocalTable.empty()) packed |= uint8_t(0x80 | TableSizeBits(image.LocalTable.size()));
    b.push_back(packed);
    b.insert(b.end(), image.LocalTable.begin(), image.LocalTable.end());
    b.insert(b.end(), image.PixelData.begin(), image.PixelData.end());
  }
  b.push_back(';');
  return b;
}

namespace {

struct JpegFailure {
  jpeg_error_mgr Manager;
  std::jmp_buf Jump;
};

void OnEncoderError(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegFailure*>(info->err)->Jump, 1); }

// Sample k of pixel (x, y): gradients in every channel and a hard-edged square.
uint8_t Sample(const JpegForm& form, int x, int y, int k) {
  const bool inSquare = x > form.Width / 4 && x < form.Width / 2 && y > form.Height / 3 && y < 2 * form.Height / 3;
  const int value = inSquare ? (k % 2 ? 230 : 20) : (x * 255 / std::max(1, form.Width - 1) * (k + 1) + y * 7 * (3 - k)) % 256;
  return uint8_t(value);
}

bool Encode(const JpegForm& form, jpeg_compress_struct& info, JpegFailure& failure, unsigned char*& out,
            unsigned long& size) {
  if (setjmp(failure.Jump)) return false;
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = JDIMENSION(form.Width);
  info.image_height = JDIMENSION(form.Height);
  info.input_components = form.Components;
  info.in_color_space = form.Components == 1 ? JCS_GRAYSCALE : form.Components == 4 ? JCS_CMYK : JCS_RGB;
  jpeg_set_defaults(&info);
  if (form.Ycck) jpeg_set_colorspace(&info, JCS_YCCK);
  jpeg_set_quality(&info, form.Quality, TRUE);
  if (form.Components >= 3) {
    info.comp_info[0].h_samp_factor = form.LumaAcross;
    info.comp_info[0].v_samp_factor = form.LumaDown;
  }
  info.optimize_coding = form.Optimized ? TRUE : FALSE;
  info.arith_code = form.Arithmetic ? TRUE : FALSE;
  info.restart_in_rows = form.RestartRows;
  info.restart_interval = JDIMENSION(form.RestartBlocks);
  if (form.Progressive) jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);
  std::vector<uint8_t> row(size_t(form.Width) * form.Components);
  while (info.next_scanline < info.image_height) {
    const int y = int(info.next_scanline);
    for (int x = 0; x < form.Width; ++x)
      for (int k = 0; k < form.Components; ++k) row[size_t(x) * form.Components + k] = Sample(form, x, y, k);
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  return true;
}

}  // namespace

Bytes EncodeJpeg(const JpegForm& form) {
  jpeg_compress_struct info;
  JpegFailure failure;
  info.err = jpeg_std_error(&failure.Manager);
  failure.Manager.error_exit = OnEncoderError;
  unsigned char* out = nullptr;
  unsigned long size = 0;
  const bool ok = Encode(form, info, failure, out, size);
  jpeg_destroy_compress(&info);
  Bytes bytes;
  if (ok && out) bytes.assign(out, out + size);
  std::free(out);
  if (!ok) throw std::runtime_error("the JPEG form " + form.Name + " cannot be encoded");
  return bytes;
}

Bytes JpegWithSegments(const std::vector<std::pair<uint8_t, Bytes>>& segments) {
  JpegForm form;
  form.Name = "segments";
  form.Width = 16, form.Height = 8;
  const Bytes plain = EncodeJpeg(form);
  Bytes file(plain.begin(), plain.begin() + 2);
  for (const auto& s : segments) {
    file.insert(file.end(), {0xFF, s.first, uint8_t((s.second.size() + 2) >> 8), uint8_t(s.second.size() + 2)});
    file.insert(file.end(), s.second.begin(), s.second.end());
  }
  file.insert(file.end(), plain.begin() + 2, plain.end());
  return file;
}

std::vector<JpegForm> CameraAndEditorForms() {
  std::vector<JpegForm> forms;
  auto add = [&](const std::string& name, auto change) {
    JpegForm f;
    f.Name = name;
    change(f);
    forms.push_back(f);
  };
  add("baseline-420", [](JpegForm&) {});
  add("baseline-422", [](JpegForm& f) { f.LumaDown = 1; });
  add("baseline-444", [](JpegForm& f) { f.LumaAcross = f.LumaDown = 1; });
  add("baseline-440", [](JpegForm& f) { f.LumaAcross = 1; });
  add("progressive-420", [](JpegForm& f) { f.Progressive = true; });
  add("progressive-444", [](JpegForm& f) { f.Progressive = true, f.LumaAcross = f.LumaDown = 1; });
  add("optimised-420", [](JpegForm& f) { f.Optimized = true; });
  add("arithmetic-420", [](JpegForm& f) { f.Arithmetic = true; });
  add("arithmetic-progressive", [](JpegForm& f) { f.Arithmetic = true, f.Progressive = true; });
  add("restart-every-row", [](JpegForm& f) { f.RestartRows = 1; });
  add("restart-every-block", [](JpegForm& f) { f.RestartBlocks = 1; });
  add("grey", [](JpegForm& f) { f.Components = 1; });
  add("grey-progressive", [](JpegForm& f) { f.Components = 1, f.Progressive = true; });
  add("cmyk", [](JpegForm& f) { f.Components = 4, f.LumaAcross = f.LumaDown = 1; });
  add("ycck", [](JpegForm& f) { f.Components = 4, f.Ycck = true; });
  add("one-pixel", [](JpegForm& f) { f.Width = f.Height = 1; });
  add("one-pixel-grey", [](JpegForm& f) { f.Width = f.Height = 1, f.Components = 1; });
  add("odd-17x13", [](JpegForm& f) { f.Width = 17, f.Height = 13; });
  add("odd-1x99", [](JpegForm& f) { f.Width = 1, f.Height = 99; });
  add("odd-99x1-422", [](JpegForm& f) { f.Width = 99, f.Height = 1, f.LumaDown = 1; });
  add("odd-33x31-progressive", [](JpegForm& f) { f.Width = 33, f.Height = 31, f.Progressive = true; });
  add("quality-100-444", [](JpegForm& f) { f.Quality = 100, f.LumaAcross = f.LumaDown = 1; });
  add("quality-10", [](JpegForm& f) { f.Quality = 10; });
  add("large-1000x750", [](JpegForm& f) { f.Width = 1000, f.Height = 750; });
  return forms;
}

namespace {

// Where the scan of a baseline JPEG starts: after the SOS segment; 0 without one.
size_t ScanStart(const Bytes& jpeg) {
  for (size_t i = 2; i + 3 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) return i + 2 + (size_t(jpeg[i + 2]) << 8 | jpeg[i + 3]);
  return 0;
}

}  // namespace

DamagedJpegs DamageJpeg(const Bytes& plain) {
  const size_t scan = ScanStart(plain);
  if (scan == 0 || plain.size() < scan + 64) throw std::runtime_error("no scan to damage");
  const size_t half = (scan + plain.size() - 2) / 2;
  DamagedJpegs d;
  d.HalfScan.assign(plain.begin(), plain.begin() + half);
  d.HalfScanThenEnd = d.HalfScan;
  d.HalfScanThenEnd.insert(d.HalfScanThenEnd.end(), {0xFF, 0xD9});
  d.OnesInScan = plain;
  for (size_t i = scan + 20; i + 1 < scan + 60; i += 2) d.OnesInScan[i] = 0xFF, d.OnesInScan[i + 1] = 0x00;
  for (size_t i = scan, seen = 0; i + 1 < plain.size(); ++i)
    if (plain[i] == 0xFF && plain[i + 1] >= 0xD0 && plain[i + 1] <= 0xD7 && ++seen == 3) {
      d.RestartOutOfOrder = plain;
      d.RestartOutOfOrder[i + 1] = uint8_t(0xD0 + (plain[i + 1] - 0xD0 + 4) % 8);
      break;
    }
  d.LeftOverBytes.assign(plain.begin(), plain.end() - 2);
  d.LeftOverBytes.insert(d.LeftOverBytes.end(), {0x12, 0x34, 0x56, 0xFF, 0xD9});
  return d;
}

}  // namespace fixtures
