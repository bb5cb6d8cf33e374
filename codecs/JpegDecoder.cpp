#include "codecs/JpegDecoder.h"

#include <csetjmp>
#include <cstdio>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

#include "codecs/Rgb24Raster.h"
#include "platform/RasterLayout.h"

namespace {

struct JpegErrors {
  jpeg_error_mgr Manager;
  std::jmp_buf Jump;
  bool Damaged;
};

void OnJpegError(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->Jump, 1); }

// The warnings that mean pixels are missing or wrong: the data ends early, a scan stops
// before its last block, a code or a restart marker is out of place. libjpeg fills such
// a picture's rest with grey. Bytes left over before a marker are only a warning: the
// pixels are whole, and some writers pad their scans.
bool MeansDamage(int code) {
  return code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER || code == JWRN_HUFF_BAD_CODE ||
         code == JWRN_ARITH_BAD_CODE || code == JWRN_MUST_RESYNC;
}

void OnJpegMessage(j_common_ptr info, int level) {
  auto* errors = reinterpret_cast<JpegErrors*>(info->err);
  if (level < 0 && MeansDamage(errors->Manager.msg_code)) errors->Damaged = true;
}

void IgnoreJpegOutput(j_common_ptr) {}

// Converts one row of CMYK inks to blue, green, red.
void InksToBgr(uint8_t* inks, uint8_t* row, JDIMENSION width, bool inverted, const InkConversion* conversion) {
  if (conversion) {
    if (inverted)
      for (JDIMENSION i = 0; i < 4 * width; ++i) inks[i] = static_cast<uint8_t>(255 - inks[i]);
    (*conversion)(inks, row, static_cast<int32_t>(width));
    return;
  }
  // Adobe files store the inks inverted (255 = no ink), which most CMYK JPEGs are.
  InksToBgrPlain(inks, row, static_cast<int32_t>(width), inverted);
}

// Runs the decoder. Only `result` and `inks` (owned by the caller) outlive a jump out
// of libjpeg, so nothing here needs unwinding.
bool RunJpeg(const uint8_t* data, size_t size, jpeg_decompress_struct& info, JpegErrors& errors,
             BitmapPtr& result, std::vector<uint8_t>& inks, const InkConversion* conversion) {
  if (setjmp(errors.Jump)) return false;
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) return false;
  if (!platform::RasterFits(info.image_width, info.image_height, 24)) return false;
  const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;
  info.dct_method = JDCT_ISLOW;
  info.do_fancy_upsampling = TRUE;
  jpeg_start_decompress(&info);
  result = MakeRgb24Bitmap(info.output_width, info.output_height);
  if (!result) return false;
  if (cmyk) inks.resize(static_cast<size_t>(info.output_width) * 4);
  while (info.output_scanline < info.output_height && !errors.Damaged) {
    uint8_t* row = result->Row(static_cast<int32_t>(info.output_scanline));
    JSAMPROW target = cmyk ? inks.data() : row;
    if (jpeg_read_scanlines(&info, &target, 1) != 1) return false;
    if (cmyk) InksToBgr(inks.data(), row, info.output_width, info.saw_Adobe_marker, conversion);
  }
  if (errors.Damaged) return false;
  jpeg_finish_decompress(&info);
  return !errors.Damaged;
}

}  // namespace

BitmapPtr DecodeJpeg(const uint8_t* data, size_t size, const InkConversion* conversion) {
  jpeg_decompress_struct info;
  JpegErrors errors;
  info.err = jpeg_std_error(&errors.Manager);
  errors.Manager.error_exit = OnJpegError;
  errors.Manager.emit_message = OnJpegMessage;
  errors.Manager.output_message = IgnoreJpegOutput;
  errors.Damaged = false;
  BitmapPtr result;
  std::vector<uint8_t> inks;
  const bool ok = RunJpeg(data, size, info, errors, result, inks, conversion);
  jpeg_destroy_decompress(&info);
  if (!ok) return nullptr;
  return result;
}
