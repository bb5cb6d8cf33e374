// JPEG (libjpeg-turbo), GIF (giflib) and BMP (our own reader) into a Bitmap, keeping
// the picture service's contract: the format is told by the file's first bytes, and a
// file that cannot be read whole gives none.
//
// Every picture comes out as Rgb24 rows in a DIB section that the Bitmap owns. A GIF
// gives its first image drawn on the file's logical screen, the part the image leaves
// uncovered in the background colour; transparent pixels keep their colour-table
// colour, as the picture service leaves them in its bitmap.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <gif_lib.h>
#include <jpeglib.h>
#include <jerror.h>

#include "codecs/BmpFile.h"
#include "codecs/ByteOrder.h"
#include "codecs/GifFile.h"
#include "codecs/PictureLoader.h"
#include "platform/PixelRules.h"
#include "platform/RasterLayout.h"
#include "platform/ReadStream.h"

namespace {

// Files beyond this are refused before anything is read: no picture the program can
// convert comes in a larger one.
constexpr uint64_t MaxFileBytes = platform::RasterBudgetBytes;

bool ReadWholeFile(const std::string& fileName, std::vector<uint8_t>& bytes) {
  std::unique_ptr<ReadStream> stream = OpenFileStream(fileName);
  if (!stream || stream->Size() > MaxFileBytes) return false;
  bytes.resize(static_cast<size_t>(stream->Size()));
  return bytes.empty() || stream->Read(bytes.data(), bytes.size());
}

// Whether an Rgb24 raster of this size may be made.
bool RasterFits(int64_t width, int64_t height) {
  return width > 0 && height > 0 && platform::RasterFits(static_cast<uint64_t>(width),
                                                         static_cast<uint64_t>(height), 24);
}

// An Rgb24 bitmap of the given size over a DIB section of its own, or none when the
// size is refused or the section cannot be made.
BitmapPtr MakeRgb24(int64_t width, int64_t height) {
  if (!RasterFits(width, height)) return nullptr;
  platform::BitmapInfo info{};
  info.Header = platform::InfoHeaderFor(static_cast<int32_t>(width), static_cast<int32_t>(height), 24);
  void* bits = nullptr;
  BitmapPtr b = Bitmap::Create(0, 0);
  b->AdoptHandle(platform::CreateDibSection(info, &bits));
  // Its rows start black (a new section's memory is zeros): run-length BMPs may leave
  // pixels unset.
  if (b->IsEmpty() || b->Encoding() != PixelEncoding::Rgb24) return nullptr;
  return b;
}

void PutPixel(uint8_t* row, int32_t x, uint8_t red, uint8_t green, uint8_t blue) {
  row[3 * x] = blue;
  row[3 * x + 1] = green;
  row[3 * x + 2] = red;
}

// ---- BMP ----------------------------------------------------------------------

BitmapPtr DecodeBmp(const std::vector<uint8_t>& file) {
  BmpLayout layout;
  if (!ParseBmp(file.data(), file.size(), layout)) return nullptr;
  if (!BmpPixelsPresent(layout, file.data(), file.size())) return nullptr;
  BitmapPtr result = MakeRgb24(layout.Width, layout.Height);
  if (!result) return nullptr;

  platform::PaletteEntry palette[256] = {};
  for (uint32_t i = 0; i < layout.PaletteEntries; ++i) {
    const uint8_t* e = file.data() + layout.PaletteOffset + i * layout.PaletteEntrySize;
    palette[i] = {e[0], e[1], e[2], 0};
  }
  auto putIndex = [&](uint8_t* row, int32_t x, unsigned index) {
    const platform::PaletteEntry& p = palette[index & 0xFF];
    PutPixel(row, x, p.Red, p.Green, p.Blue);
  };
  // Row y of the file (0 = the first row stored) is picture row height-1-y, unless the
  // rows are stored top-down.
  auto outputRow = [&](int32_t stored) {
    return result->Row(layout.TopDown ? stored : layout.Height - 1 - stored);
  };

  const int32_t w = layout.Width;
  if (layout.Compression == BmpRle8 || layout.Compression == BmpRle4) {
    // Pixels the stream skips stay black, as on a fresh device bitmap.
    auto set = [&](int32_t x, int32_t y, uint8_t index) { putIndex(outputRow(y), x, index); };
    if (!ExpandRle(layout, file.data(), file.size(), set)) return nullptr;
    return result;
  }

  const platform::MaskChannel red(layout.Masks[0]), green(layout.Masks[1]), blue(layout.Masks[2]);
  for (int32_t y = 0; y < layout.Height; ++y) {
    const uint8_t* in = file.data() + layout.PixelOffset + layout.RowBytes * static_cast<size_t>(y);
    uint8_t* row = outputRow(y);
    switch (layout.BitCount) {
      case 1:
      case 4:
      case 8:
        for (int32_t x = 0; x < w; ++x) putIndex(row, x, platform::IndexAt(in, x, layout.BitCount));
        break;
      case 16:
        for (int32_t x = 0; x < w; ++x) {
          const uint32_t v = LittleEndian16(in + 2 * x);
          PutPixel(row, x, red.Widen(v), green.Widen(v), blue.Widen(v));
        }
        break;
      case 24:
        std::memcpy(row, in, 3 * static_cast<size_t>(w));
        break;
      case 32:
        for (int32_t x = 0; x < w; ++x) {
          const uint32_t v = LittleEndian32(in + 4 * x);
          PutPixel(row, x, red.Widen(v), green.Widen(v), blue.Widen(v));
        }
        break;
    }
  }
  return result;
}

// ---- JPEG ---------------------------------------------------------------------

struct JpegErrors {
  jpeg_error_mgr Manager;
  std::jmp_buf Jump;
  bool Truncated;
};

void OnJpegError(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->Jump, 1); }

// Corrupt-data warnings are tolerated, as other readers do; running out of data is
// not, because libjpeg would fill the rest of the picture with grey.
void OnJpegMessage(j_common_ptr info, int level) {
  auto* errors = reinterpret_cast<JpegErrors*>(info->err);
  if (level < 0 && errors->Manager.msg_code == JWRN_JPEG_EOF) errors->Truncated = true;
}

void IgnoreJpegOutput(j_common_ptr) {}

// Runs the decoder. Only `result` and `line` (owned by the caller) outlive a jump out
// of libjpeg, so nothing here needs unwinding.
bool RunJpeg(const std::vector<uint8_t>& file, jpeg_decompress_struct& info, JpegErrors& errors,
             BitmapPtr& result, std::vector<uint8_t>& line) {
  if (setjmp(errors.Jump)) return false;
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, file.data(), static_cast<unsigned long>(file.size()));
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) return false;
  // Refused before libjpeg sizes its buffers by the picture.
  if (!RasterFits(info.image_width, info.image_height)) return false;
  const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;
  jpeg_start_decompress(&info);
  result = MakeRgb24(info.output_width, info.output_height);
  if (!result) return false;
  if (cmyk) line.resize(static_cast<size_t>(info.output_width) * 4);
  while (info.output_scanline < info.output_height && !errors.Truncated) {
    uint8_t* row = result->Row(static_cast<int32_t>(info.output_scanline));
    JSAMPROW target = cmyk ? line.data() : row;
    if (jpeg_read_scanlines(&info, &target, 1) != 1) return false;
    if (cmyk) {
      // Adobe files store the inks inverted (255 = no ink), which most CMYK JPEGs are.
      const bool inverted = info.saw_Adobe_marker;
      for (JDIMENSION x = 0; x < info.output_width; ++x) {
        int c = line[4 * x], m = line[4 * x + 1], y = line[4 * x + 2], k = line[4 * x + 3];
        if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
        PutPixel(row, static_cast<int32_t>(x), static_cast<uint8_t>((c * k + 127) / 255),
                 static_cast<uint8_t>((m * k + 127) / 255), static_cast<uint8_t>((y * k + 127) / 255));
      }
    }
  }
  if (errors.Truncated) return false;
  jpeg_finish_decompress(&info);
  return !errors.Truncated;
}

BitmapPtr DecodeJpeg(const std::vector<uint8_t>& file) {
  jpeg_decompress_struct info;
  JpegErrors errors;
  info.err = jpeg_std_error(&errors.Manager);
  errors.Manager.error_exit = OnJpegError;
  errors.Manager.emit_message = OnJpegMessage;
  errors.Manager.output_message = IgnoreJpegOutput;
  errors.Truncated = false;
  BitmapPtr result;
  std::vector<uint8_t> line;
  const bool ok = RunJpeg(file, info, errors, result, line);
  jpeg_destroy_decompress(&info);
  if (!ok) return nullptr;
  return result;
}

// ---- GIF ----------------------------------------------------------------------

struct GifSource {
  const std::vector<uint8_t>* File;
  size_t Pos;
};

int ReadGifBytes(GifFileType* gif, GifByteType* buffer, int count) {
  auto* source = static_cast<GifSource*>(gif->UserData);
  const size_t left = source->File->size() - source->Pos;
  const size_t n = count < 0 ? 0 : std::min(left, static_cast<size_t>(count));
  std::memcpy(buffer, source->File->data() + source->Pos, n);
  source->Pos += n;
  return static_cast<int>(n);
}

struct GifCloser {
  void operator()(GifFileType* gif) const {
    int error = 0;
    DGifCloseFile(gif, &error);
  }
};
using GifHandle = std::unique_ptr<GifFileType, GifCloser>;

bool SkipExtension(GifFileType* gif) {
  int code = 0;
  GifByteType* block = nullptr;
  if (DGifGetExtension(gif, &code, &block) != GIF_OK) return false;
  while (block)
    if (DGifGetExtensionNext(gif, &block) != GIF_OK) return false;
  return true;
}

bool SkipImage(GifFileType* gif) {
  if (DGifGetImageDesc(gif) != GIF_OK) return false;
  int codeSize = 0;
  GifByteType* block = nullptr;
  if (DGifGetCode(gif, &codeSize, &block) != GIF_OK) return false;
  while (block)
    if (DGifGetCodeNext(gif, &block) != GIF_OK) return false;
  return true;
}

// The first image's pixels that fall on the logical screen, as colour-table indices.
struct GifImage {
  int32_t Left = 0, Top = 0, Width = 0, Height = 0;  // clipped to the screen
  std::vector<uint8_t> Indices;
  bool HasColors = false;
  std::vector<GifColorType> Colors;  // the image's own table, or the file's
};

bool ReadFirstImage(GifFileType* gif, GifImage& image) {
  if (DGifGetImageDesc(gif) != GIF_OK) return false;
  const GifImageDesc& d = gif->Image;
  if (d.Width <= 0 || d.Height <= 0) return false;
  image.Left = std::min(d.Left, gif->SWidth);
  image.Top = std::min(d.Top, gif->SHeight);
  image.Width = std::min(d.Left + d.Width, gif->SWidth) - image.Left;
  image.Height = std::min(d.Top + d.Height, gif->SHeight) - image.Top;
  // Copied: giflib frees the image's table when the next image is read.
  if (const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap) {
    image.HasColors = true;
    image.Colors.assign(map->Colors, map->Colors + map->ColorCount);
  }
  image.Indices.resize(static_cast<size_t>(image.Width) * static_cast<size_t>(image.Height));

  std::vector<GifPixelType> line(static_cast<size_t>(d.Width));
  // Interlaced images store every 8th row from 0, every 8th from 4, every 4th from 2,
  // then every 2nd from 1.
  static const int passStart[4] = {0, 4, 2, 1};
  static const int passStep[4] = {8, 8, 4, 2};
  const int passes = d.Interlace ? 4 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    const int start = d.Interlace ? passStart[pass] : 0;
    const int step = d.Interlace ? passStep[pass] : 1;
    for (int y = start; y < d.Height; y += step) {
      if (DGifGetLine(gif, line.data(), d.Width) != GIF_OK) return false;
      const int32_t screenY = d.Top + y;
      if (screenY >= image.Top + image.Height || image.Width <= 0) continue;
      std::memcpy(image.Indices.data() + static_cast<size_t>(screenY - image.Top) * image.Width,
                  line.data() + (image.Left - d.Left), static_cast<size_t>(image.Width));
    }
  }
  return true;
}

BitmapPtr DecodeGif(const std::vector<uint8_t>& file) {
  // The same block rules as the Windows build's check, before giflib reads anything.
  GifLayout layout;
  if (!ParseGif(file.data(), file.size(), layout)) return nullptr;
  GifSource source{&file, 0};
  int error = 0;
  GifHandle gif(DGifOpen(&source, ReadGifBytes, &error));
  if (!gif || !RasterFits(gif->SWidth, gif->SHeight)) return nullptr;

  GifImage image;
  bool haveImage = false;
  // Every image must be whole, not only the first: a cut file is refused as a whole.
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &type) != GIF_OK) {
      // A file that stops between two blocks only lacks its trailer.
      if (haveImage && source.Pos == file.size()) break;
      return nullptr;
    }
    if (type == TERMINATE_RECORD_TYPE) break;
    bool ok = false;
    if (type == EXTENSION_RECORD_TYPE)
      ok = SkipExtension(gif.get());
    else if (type == IMAGE_DESC_RECORD_TYPE)
      ok = haveImage ? SkipImage(gif.get()) : (haveImage = ReadFirstImage(gif.get(), image));
    if (!ok) return nullptr;
  }
  if (!haveImage) return nullptr;

  BitmapPtr result = MakeRgb24(gif->SWidth, gif->SHeight);
  if (!result) return nullptr;
  uint8_t background[3] = {0, 0, 0};
  if (gif->SColorMap && gif->SBackGroundColor < gif->SColorMap->ColorCount) {
    const GifColorType& c = gif->SColorMap->Colors[gif->SBackGroundColor];
    background[0] = c.Red, background[1] = c.Green, background[2] = c.Blue;
  }
  // The 256 colours an index can show: the table's, black past its end, grey levels
  // without any table.
  uint8_t colours[256][3] = {};
  for (int i = 0; i < 256; ++i) {
    if (!image.HasColors) {
      colours[i][0] = colours[i][1] = colours[i][2] = static_cast<uint8_t>(i);
    } else if (i < static_cast<int>(image.Colors.size())) {
      const GifColorType& c = image.Colors[static_cast<size_t>(i)];
      PutPixel(colours[i], 0, c.Red, c.Green, c.Blue);
    }
  }
  // A row of the background, copied to every row before the image is drawn on it.
  std::vector<uint8_t> backgroundRow(3 * static_cast<size_t>(gif->SWidth));
  for (int32_t x = 0; x < gif->SWidth; ++x) PutPixel(backgroundRow.data(), x, background[0], background[1], background[2]);
  for (int32_t y = 0; y < gif->SHeight; ++y) {
    uint8_t* row = result->Row(y);
    std::memcpy(row, backgroundRow.data(), backgroundRow.size());
    if (y < image.Top || y >= image.Top + image.Height) continue;
    const uint8_t* indices = image.Indices.data() + static_cast<size_t>(y - image.Top) * image.Width;
    uint8_t* out = row + 3 * static_cast<size_t>(image.Left);
    for (int32_t x = 0; x < image.Width; ++x, out += 3) std::memcpy(out, colours[indices[x]], 3);
  }
  return result;
}

}  // namespace

BitmapPtr LoadPicture(const std::string& fileName) {
  std::vector<uint8_t> file;
  if (!ReadWholeFile(fileName, file) || file.size() < 4) return nullptr;
  if (file[0] == 'B' && file[1] == 'M') return DecodeBmp(file);
  if (file[0] == 0xFF && file[1] == 0xD8 && file[2] == 0xFF) return DecodeJpeg(file);
  if (std::memcmp(file.data(), "GIF8", 4) == 0) return DecodeGif(file);
  return nullptr;
}
