#include "codecs/JpegDecoder.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <exception>

#include <jpeglib.h>
#include <jerror.h>

#include "codecs/BitmapRowSink.h"
#include "codecs/PictureHeader.h"
#include "codecs/Rgb24Raster.h"
#include "image/RowSink.h"
#include "platform/RasterLayout.h"
#include "platform/ReadStream.h"

namespace {

// Pixels of a frame's rows read into the coefficients between two questions to the sink
// whether to go on: a few milliseconds' work, whatever the frame's width.
constexpr uint64_t WorkBetweenQuestions = uint64_t(1) << 20;

// What libjpeg's callbacks reach through client_data.
struct JpegRun {
  JpegRun(ReadStream& file, RowSink& sink) : File(file), Sink(sink) {}

  jpeg_error_mgr Errors{};
  jpeg_progress_mgr Progress{};
  jpeg_source_mgr Source{};
  std::jmp_buf Jump;
  ReadStream& File;
  RowSink& Sink;
  JOCTET* Piece = nullptr;
  // While jpeg_start_decompress reads a multi-scan frame whole: the pixels of the rows of
  // one progress step, and those read since the sink was last asked.
  bool Absorbing = false;
  uint64_t WorkPerStep = 0;
  uint64_t Work = 0;
  // What the sink threw inside libjpeg, which is C and is left by a jump; thrown again
  // once libjpeg is gone.
  std::exception_ptr Failure;
};

JpegRun& RunOf(j_common_ptr info) { return *static_cast<JpegRun*>(info->client_data); }
JpegRun& RunOf(j_decompress_ptr info) { return *static_cast<JpegRun*>(info->client_data); }

void OnJpegError(j_common_ptr info) { std::longjmp(RunOf(info).Jump, 1); }

// The warnings that mean pixels are missing or wrong: a scan stops before its last
// block, a code or a restart marker is out of place. libjpeg would fill such a picture's
// rest with grey. Bytes left over before a marker are only a warning: the pixels are
// whole, and some writers pad their scans.
bool MeansDamage(int code) {
  return code == JWRN_HIT_MARKER || code == JWRN_HUFF_BAD_CODE || code == JWRN_ARITH_BAD_CODE ||
         code == JWRN_MUST_RESYNC;
}

void OnJpegMessage(j_common_ptr info, int level) {
  if (level < 0 && MeansDamage(info->err->msg_code)) std::longjmp(RunOf(info).Jump, 1);
}

void IgnoreJpegOutput(j_common_ptr) {}

// libjpeg calls this for every row of MCUs of every scan while it reads a multi-scan
// frame into its coefficients (and for every call that reads rows, which Commit covers).
void OnJpegProgress(j_common_ptr info) {
  JpegRun& run = RunOf(info);
  if (!run.Absorbing) return;
  run.Work += run.WorkPerStep;
  if (run.Work < WorkBetweenQuestions) return;
  run.Work = 0;
  bool go = false;
  try {
    go = run.Sink.KeepGoing();
  } catch (...) {
    run.Failure = std::current_exception();
  }
  if (!go) std::longjmp(run.Jump, 1);
}

void StartPieces(j_decompress_ptr) {}
void EndPieces(j_decompress_ptr) {}

// The file ending before the image does is damage, as a cut file is.
boolean NextPiece(j_decompress_ptr info) {
  JpegRun& run = RunOf(info);
  const uint64_t left = run.File.Size() - run.File.Position();
  const size_t count = left < JpegPieceBytes ? static_cast<size_t>(left) : JpegPieceBytes;
  if (count == 0 || !run.File.Read(run.Piece, count)) ERREXIT(info, JERR_INPUT_EOF);
  info->src->next_input_byte = run.Piece;
  info->src->bytes_in_buffer = count;
  return TRUE;
}

void SkipBytes(j_decompress_ptr info, long count) {
  if (count <= 0) return;
  jpeg_source_mgr& source = *info->src;
  if (static_cast<unsigned long>(count) <= source.bytes_in_buffer) {
    source.next_input_byte += count;
    source.bytes_in_buffer -= static_cast<size_t>(count);
    return;
  }
  const uint64_t beyond = static_cast<uint64_t>(count) - source.bytes_in_buffer;
  source.bytes_in_buffer = 0;
  if (!RunOf(info).File.Skip(beyond)) ERREXIT(info, JERR_INPUT_EOF);
}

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

// libjpeg's decompressor, destroyed however the decode ends (a zeroed one holds nothing).
struct Decompressor {
  jpeg_decompress_struct Info{};
  ~Decompressor() { jpeg_destroy_decompress(&Info); }
};

// The bytes of every block's coefficients of the frame, as libjpeg keeps them for a frame
// read in several scans.
uint64_t CoefficientBytes(const jpeg_decompress_struct& info) {
  uint64_t bytes = 0;
  for (int c = 0; c < info.num_components; ++c)
    bytes += uint64_t(info.comp_info[c].width_in_blocks) * info.comp_info[c].height_in_blocks * sizeof(JBLOCK);
  return bytes;
}

// Runs the decoder. Everything it makes belongs to libjpeg's pools or to the caller, so
// nothing here needs unwinding when libjpeg jumps out.
bool RunJpeg(jpeg_decompress_struct& info, JpegRun& run, const InkConversion* conversion) {
  if (setjmp(run.Jump)) return false;
  jpeg_create_decompress(&info);
  info.progress = &run.Progress;
  info.src = &run.Source;
  run.Piece = static_cast<JOCTET*>(
      (*info.mem->alloc_large)(reinterpret_cast<j_common_ptr>(&info), JPOOL_PERMANENT, JpegPieceBytes));
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) return false;
  // A frame read in several scans is kept whole as coefficients: beyond the raster
  // budget it is refused before libjpeg sizes them. One read in a single scan keeps a few
  // rows of blocks, whatever its size.
  if (jpeg_has_multiple_scans(&info) && CoefficientBytes(info) > platform::RasterBudgetBytes) return false;
  const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;
  info.dct_method = JDCT_ISLOW;
  info.do_fancy_upsampling = TRUE;
  jpeg_calc_output_dimensions(&info);
  RowForm form;
  form.Width = static_cast<int32_t>(info.output_width);
  form.Height = static_cast<int32_t>(info.output_height);
  if (!run.Sink.Begin(form)) return false;
  run.WorkPerStep = uint64_t(info.image_width) * static_cast<unsigned>(info.max_v_samp_factor) * DCTSIZE;
  run.Absorbing = true;
  jpeg_start_decompress(&info);
  run.Absorbing = false;
  JSAMPROW inks = cmyk ? static_cast<JSAMPROW>((*info.mem->alloc_large)(
                             reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE, size_t(4) * info.output_width))
                       : nullptr;
  while (info.output_scanline < info.output_height) {
    uint8_t* row = run.Sink.ColourRow();
    JSAMPROW target = cmyk ? inks : row;
    if (jpeg_read_scanlines(&info, &target, 1) != 1) return false;
    if (cmyk) InksToBgr(inks, row, info.output_width, info.saw_Adobe_marker, conversion);
    if (!run.Sink.Commit()) return false;
  }
  jpeg_finish_decompress(&info);
  return true;
}

}  // namespace

bool DecodeJpegRows(ReadStream& file, RowSink& sink, const InkConversion* inks) {
  JpegRun run(file, sink);
  Decompressor decompressor;
  jpeg_decompress_struct& info = decompressor.Info;
  info.err = jpeg_std_error(&run.Errors);
  run.Errors.error_exit = OnJpegError;
  run.Errors.emit_message = OnJpegMessage;
  run.Errors.output_message = IgnoreJpegOutput;
  info.client_data = &run;
  run.Progress.progress_monitor = OnJpegProgress;
  run.Source.init_source = StartPieces;
  run.Source.fill_input_buffer = NextPiece;
  run.Source.skip_input_data = SkipBytes;
  run.Source.resync_to_restart = jpeg_resync_to_restart;
  run.Source.term_source = EndPieces;
  const bool ok = RunJpeg(info, run, inks);
  if (run.Failure) std::rethrow_exception(run.Failure);
  return ok;
}

BitmapPtr DecodeJpeg(const uint8_t* data, size_t size, const InkConversion* inks) {
  ByteViewStream file(data, size);
  BitmapRowSink sink;
  if (!DecodeJpegRows(file, sink, inks)) return nullptr;
  return sink.Take();
}

namespace {

// libjpeg's state beside its rows: the memory manager's pools of small objects (the
// frame's and the tables' records, the Huffman look-up tables, the colour conversion and
// range tables, the row pointers) and the blocks' headers, with room to spare.
constexpr uint64_t LibjpegStateBytes = uint64_t(48) << 10;

// libjpeg-turbo aligns every row of samples to 64 of them for its SIMD code.
uint64_t AlignedRow(uint64_t samples) { return (samples + 63) / 64 * 64; }

}  // namespace

uint64_t JpegRowDecodeBytes(const PictureHeader& header) {
  const uint64_t state = LibjpegStateBytes + JpegPieceBytes;
  // Other counts of components, and sampling factors outside 1 to 4, are refused before
  // libjpeg makes any row.
  const int components = header.JpegComponents;
  if (components != 1 && components != 3 && components != 4) return state;
  unsigned across[4], down[4], maxAcross = 1, maxDown = 1;
  for (int i = 0; i < components; ++i) {
    across[i] = header.JpegSampling[i] >> 4;
    down[i] = header.JpegSampling[i] & 15u;
    if (across[i] < 1 || across[i] > 4 || down[i] < 1 || down[i] > 4) return state;
    maxAcross = std::max(maxAcross, across[i]);
    maxDown = std::max(maxDown, down[i]);
  }
  // Smooth upsampling of a component of half the rows (at full or half the columns)
  // needs a row group above and below: 10 row groups of every component instead of 8.
  bool context = false;
  for (int i = 0; i < components; ++i)
    context = context || (down[i] * 2 == maxDown && (across[i] == maxAcross || across[i] * 2 == maxAcross));
  const uint64_t width = static_cast<uint64_t>(header.Width);
  uint64_t rows = 0;
  for (int i = 0; i < components; ++i) {
    const uint64_t blocksAcross = (width * across[i] + 8 * maxAcross - 1) / (8 * maxAcross);
    rows += AlignedRow(8 * blocksAcross) * down[i] * (context ? 10 : 8);
    // A component of less than the full resolution is upsampled into rows of its own.
    if (across[i] != maxAcross || down[i] != maxDown)
      rows += AlignedRow((width + maxAcross - 1) / maxAcross * maxAcross) * maxDown;
  }
  if (components == 4) rows += 4 * width;  // the row of inks
  // The coefficients, with a pointer to every row of blocks of every component.
  const uint64_t coefficients =
      header.JpegCoefficientBytes == 0
          ? 0
          : header.JpegCoefficientBytes + components * (static_cast<uint64_t>(header.Height) / 8 + 1) * 8;
  return state + rows + coefficients;
}
