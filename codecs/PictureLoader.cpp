#include "codecs/PictureLoader.h"

#include <algorithm>

#include "codecs/BmpDecoder.h"
#include "codecs/GifDecoder.h"
#include "codecs/HeifDecoder.h"
#include "codecs/HeifFile.h"
#include "codecs/JpegDecoder.h"
#include "codecs/PngDecoder.h"
#include "codecs/WebpDecoder.h"
#include "codecs/TiffDecoder.h"
#include "platform/FileBytes.h"
#include "platform/RasterLayout.h"
#include "platform/ReadStream.h"

namespace {

uint64_t Raster(const PictureHeader& header, unsigned bitsPerPixel) {
  return platform::RasterBytes(static_cast<uint64_t>(header.Width), static_cast<uint64_t>(header.Height),
                               bitsPerPixel);
}

// Adds without wrapping: a sum beyond 64 bits is as good as the largest number.
uint64_t Plus(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// What every decoder holds beside the bytes and rasters counted by format: its state and
// tables, zlib's window, row buffers of small pictures, the Bitmap's header block.
constexpr uint64_t DecoderStateBytes = uint64_t(1) << 20;

// The bytes and rasters a load of this format holds at its peak.
uint64_t FormatPeakBytes(const PictureHeader& header, uint64_t fileBytes) {
  const uint64_t rgb24 = Raster(header, 24);
  switch (header.Format) {
    case PictureFormat::Jpeg:
      // Beside the coefficients, row buffers of a few MCU rows for every component.
      return Plus(Plus(fileBytes, header.JpegCoefficientBytes),
                  Plus(rgb24, platform::RasterBytes(static_cast<uint64_t>(header.Width), 64, 32)));
    case PictureFormat::Png: {
      // Beside the file and the raster, the buffers of a row decode (the image data are read
      // in pieces); grey and palette pictures come as one byte a pixel and are widened
      // afterwards, when the file is gone.
      const bool oneByte = header.PngColourType != 2 && header.PngColourType != 6;
      const uint64_t decoding =
          Plus(Plus(fileBytes, PngRowDecodeBytes(header)), oneByte ? Raster(header, 8) : rgb24);
      return std::max(decoding, oneByte ? Plus(Raster(header, 8), rgb24) : 0);
    }
    case PictureFormat::Bmp:
    case PictureFormat::Gif:
      return Plus(fileBytes, rgb24);
    case PictureFormat::Webp: {
      // An animation: the demuxer's index (a record of some 32 bytes for every chunk of 8
      // bytes or more), two canvases of four bytes a pixel, and the first frame's own
      // buffers (at most the canvas's ARGB) while it is decoded, before the Rgb24 copy.
      const uint64_t argb = Raster(header, 32);
      if (header.WebpAnimated) {
        const uint64_t index = fileBytes > UINT64_MAX / 4 ? UINT64_MAX : 4 * fileBytes;
        return Plus(Plus(fileBytes, index), Plus(Plus(argb, argb), std::max(argb, rgb24)));
      }
      // Lossless: the whole picture's ARGB beside the rows. Lossy: rows of a few
      // macroblocks, and an alpha channel's plane and its decoder's one.
      const uint64_t rows = platform::RasterBytes(static_cast<uint64_t>(header.Width), 64, 32);
      const uint64_t buffers = header.WebpLossless ? argb : header.WebpAlpha ? Raster(header, 16) : 0;
      return Plus(Plus(fileBytes, rgb24), Plus(buffers, rows));
    }
    case PictureFormat::Tiff:
      return Plus(Plus(fileBytes, header.TiffDecodeBytes), rgb24);
    case PictureFormat::Heif: {
      // A grid in rows: its row decode's buffers beside the picture it fills.
      if (header.HeifRows) return Plus(Plus(fileBytes, HeifRowDecodeBytes(header)), rgb24);
      // libheif's planes at their depth (at most three whole ones, 4:4:4) are held twice
      // while they are copied out of the codec, turned, or put together from a grid's
      // tiles; then they are held beside its interleaved RGB rows (as many bytes), and
      // those beside our Rgb24 copy. No step holds more than two such rasters. A grid's
      // tiles in flight hold their decoder's picture and libheif's copy each.
      const unsigned sampleBits = header.HeifBitDepth > 8 ? 48 : 24;
      const uint64_t planes = Raster(header, sampleBits);
      const uint64_t tile = platform::RasterBytes(static_cast<uint64_t>(header.HeifTileWidth),
                                                  static_cast<uint64_t>(header.HeifTileHeight), sampleBits);
      uint64_t tiles = 0;
      for (int i = 0; i < 2 * HeifTilesAtOnce(); ++i) tiles = Plus(tiles, tile);
      return Plus(Plus(fileBytes, tiles), Plus(planes, planes));
    }
    case PictureFormat::Unknown: break;
  }
  return 0;
}

}  // namespace

uint64_t MaxPictureFileBytes() { return platform::RasterBudgetBytes; }

namespace {

BitmapPtr DecodeAnyFormat(const uint8_t* bytes, size_t size, const InkConversion* inks, bool applyTransforms,
                          bool keepAlpha) {
  switch (FormatOf(bytes, size)) {
    case PictureFormat::Heif: return DecodeHeif(bytes, size, applyTransforms, keepAlpha);
    case PictureFormat::Bmp: return DecodeBmp(bytes, size);
    case PictureFormat::Jpeg: return DecodeJpeg(bytes, size, inks);
    case PictureFormat::Gif: return DecodeGif(bytes, size, keepAlpha);
    case PictureFormat::Webp: return DecodeWebp(bytes, size, keepAlpha);
    case PictureFormat::Tiff: return DecodeTiff(bytes, size, inks, keepAlpha);
    case PictureFormat::Png: {
      ByteViewStream stream(bytes, size);
      BitmapPtr result;
      DecodePng(stream, result, keepAlpha);
      return result;
    }
    case PictureFormat::Unknown: break;
  }
  return nullptr;
}

}  // namespace

BitmapPtr DecodePicture(const uint8_t* bytes, size_t size, const InkConversion* inks, bool applyTransforms,
                        bool keepAlpha) {
  BitmapPtr picture = DecodeAnyFormat(bytes, size, inks, applyTransforms, keepAlpha);
  if (picture) picture->DropOpaqueAlpha();
  return picture;
}

BitmapPtr LoadPicture(const std::string& fileName) {
  platform::FileBytes file;
  if (!file.Open(fileName, MaxPictureFileBytes())) return nullptr;
  return DecodePicture(file.Data(), file.Size());
}

uint64_t LoadPeakBytes(const PictureHeader& header, uint64_t fileBytes, bool turned, bool keepsAlpha) {
  const bool alphaFormat = header.Format == PictureFormat::Png || header.Format == PictureFormat::Gif ||
                           header.Format == PictureFormat::Tiff || header.Format == PictureFormat::Heif ||
                           (header.Format == PictureFormat::Webp && (header.WebpAlpha || header.WebpAnimated));
  const uint64_t alpha = keepsAlpha && alphaFormat ? Raster(header, 8) : 0;
  // A WebP still with alpha is decoded to four bytes a pixel first, then split.
  const bool webpSplit = keepsAlpha && header.Format == PictureFormat::Webp && header.WebpAlpha && !header.WebpAnimated;
  // A HEIF image's alpha plane at its depth beside its colour planes, held twice as they are.
  const uint64_t heifAlpha = keepsAlpha && header.Format == PictureFormat::Heif && !header.HeifRows
                                 ? Plus(Raster(header, header.HeifBitDepth > 8 ? 16 : 8),
                                        Raster(header, header.HeifBitDepth > 8 ? 16 : 8))
                                 : 0;
  const uint64_t decoding =
      Plus(Plus(FormatPeakBytes(header, fileBytes), heifAlpha),
           Plus(alpha, webpSplit ? Plus(Raster(header, 32), Raster(header, 24)) : 0));
  // A quarter turn holds the picture twice, once the decoder is done.
  const uint64_t turning = turned ? Plus(Plus(Raster(header, 24), Raster(header, 24)), Plus(alpha, alpha)) : 0;
  return Plus(DecoderStateBytes, std::max(decoding, turning));
}

bool GivesRows(const PictureHeader& header) {
  switch (header.Format) {
    case PictureFormat::Bmp:
    case PictureFormat::Jpeg:
    case PictureFormat::Tiff:
      return true;
    case PictureFormat::Png: return !header.PngInterlaced;
    // A grid with alpha is decoded whole: the size rule counts no opacity in a HEIF's rows.
    case PictureFormat::Heif: return header.HeifRows;
    default: return false;
  }
}

bool DecodePictureRows(ReadStream& file, const PictureHeader& header, RowSink& sink, const InkConversion* inks,
                       bool keepAlpha) {
  switch (header.Format) {
    case PictureFormat::Bmp: return DecodeBmpRows(file, sink);
    case PictureFormat::Jpeg: return DecodeJpegRows(file, sink, inks);
    case PictureFormat::Tiff: return DecodeTiffRows(file, sink, inks, keepAlpha);
    case PictureFormat::Png: return !header.PngInterlaced && DecodePngRows(file, sink, keepAlpha) == PngOk;
    case PictureFormat::Heif: return GivesRows(header) && DecodeHeifRows(file, sink, keepAlpha);
    default: return false;
  }
}

uint64_t RowDecodeBytes(const PictureHeader& header) {
  if (!GivesRows(header)) return UINT64_MAX;
  switch (header.Format) {
    case PictureFormat::Bmp: return Plus(DecoderStateBytes, BmpRowDecodeBytes(header));
    case PictureFormat::Jpeg: return Plus(DecoderStateBytes, JpegRowDecodeBytes(header));
    case PictureFormat::Tiff: return Plus(DecoderStateBytes, header.TiffDecodeBytes);
    case PictureFormat::Png: return Plus(DecoderStateBytes, PngRowDecodeBytes(header));
    case PictureFormat::Heif: return Plus(DecoderStateBytes, HeifRowDecodeBytes(header));
    default: return UINT64_MAX;
  }
}
