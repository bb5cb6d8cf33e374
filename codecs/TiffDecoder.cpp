#include "codecs/TiffDecoder.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include <tiffio.h>

#include "codecs/Rgb24Raster.h"
#include "codecs/TiffFile.h"
#include "platform/RasterLayout.h"

namespace {

// What libtiff may allocate for one file beyond the blocks it converts itself: its
// directory, the codec's state and tables.
constexpr uint64_t LibraryStateBytes = uint64_t(16) << 20;

// The file's bytes as libtiff reads them: mapped, so that no block is copied.
struct MemoryFile {
  const uint8_t* Data;
  uint64_t Size;
  uint64_t Position = 0;
  // An error that libtiff reported: the picture is damaged or refused.
  bool Failed = false;
};

MemoryFile& FileOf(thandle_t handle) { return *static_cast<MemoryFile*>(handle); }

tmsize_t ReadFile(thandle_t handle, void* buffer, tmsize_t count) {
  MemoryFile& file = FileOf(handle);
  if (count < 0) return -1;
  const uint64_t left = file.Position < file.Size ? file.Size - file.Position : 0;
  const uint64_t n = static_cast<uint64_t>(count) < left ? static_cast<uint64_t>(count) : left;
  if (n == 0) return 0;
  std::memcpy(buffer, file.Data + file.Position, static_cast<size_t>(n));
  file.Position += n;
  return static_cast<tmsize_t>(n);
}

tmsize_t WriteFile(thandle_t, void*, tmsize_t) { return -1; }

// Offsets from the current position or the end may be negative; no position is before
// the start. Positions beyond the end read nothing.
toff_t SeekFile(thandle_t handle, toff_t offset, int whence) {
  MemoryFile& file = FileOf(handle);
  if (whence == SEEK_SET) return file.Position = offset;
  const uint64_t base = whence == SEEK_CUR ? file.Position : file.Size;
  const int64_t delta = static_cast<int64_t>(offset);
  if (delta < 0 ? uint64_t(-(delta + 1)) >= base : uint64_t(delta) > UINT64_MAX - base) return static_cast<toff_t>(-1);
  return file.Position = delta < 0 ? base - uint64_t(-(delta + 1)) - 1 : base + uint64_t(delta);
}

int CloseFile(thandle_t) { return 0; }
toff_t SizeOfFile(thandle_t handle) { return FileOf(handle).Size; }

int MapFile(thandle_t handle, void** base, toff_t* size) {
  *base = const_cast<uint8_t*>(FileOf(handle).Data);
  *size = FileOf(handle).Size;
  return 1;
}

void UnmapFile(thandle_t, void*, toff_t) {}

// Errors mark the decode failed. Nothing is printed: 1 keeps libtiff's global handlers out.
int OnError(TIFF*, void* file, const char*, const char*, va_list) {
  static_cast<MemoryFile*>(file)->Failed = true;
  return 1;
}

// Warnings (unknown tags and the like) are passed over, but for libjpeg's that mean pixels
// are missing or wrong, as the JPEG decoder takes them: the data ends early, a code or a
// marker is out of place. libjpeg fills such a picture's rest with grey. Bytes left over
// before a marker leave the pixels whole.
int OnWarning(TIFF*, void* file, const char* module, const char* format, va_list arguments) {
  if (!module || std::strcmp(module, "JPEGLib") != 0) return 1;
  char text[256];
  std::vsnprintf(text, sizeof text, format, arguments);
  const bool damage = std::strncmp(text, "Premature end of JPEG file", 26) == 0 ||
                      (std::strncmp(text, "Corrupt JPEG data: ", 19) == 0 && !std::strstr(text, "extraneous bytes"));
  if (damage) static_cast<MemoryFile*>(file)->Failed = true;
  return 1;
}

// The global handlers print to stderr; libtiff calls them where it has no handle's.
void SilenceLibrary() {
  static std::once_flag once;
  std::call_once(once, [] {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
  });
}

struct TiffCloser {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

struct OptionsFreer {
  void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

// The compressions built in: none, CCITT (RLE, Group 3, Group 4, RLE of words), LZW,
// old- and new-style JPEG, Deflate (both codes), PackBits. Anything else is refused, the
// same in every build of libtiff.
bool CompressionRead(uint16_t compression) {
  switch (compression) {
    case COMPRESSION_NONE: case COMPRESSION_CCITTRLE: case COMPRESSION_CCITTFAX3: case COMPRESSION_CCITTFAX4:
    case COMPRESSION_CCITTRLEW: case COMPRESSION_LZW: case COMPRESSION_OJPEG: case COMPRESSION_JPEG:
    case COMPRESSION_ADOBE_DEFLATE: case COMPRESSION_DEFLATE: case COMPRESSION_PACKBITS:
      return true;
    default:
      return false;
  }
}

// The page's form as the decode reads it.
struct Form {
  uint32_t Width = 0, Height = 0;
  uint16_t Photometric = 0, Bits = 0, Samples = 0, Planar = PLANARCONFIG_CONTIG;
  // Palette entries, 16 bits each, or 8 bits in files that store them so.
  const uint16_t* Red = nullptr;
  const uint16_t* Green = nullptr;
  const uint16_t* Blue = nullptr;
  bool EightBitPalette = false;
  const InkConversion* Inks = nullptr;
  // The extra sample that holds alpha when it is kept (-1: none), and whether the colours
  // are stored multiplied by it (associated alpha).
  int AlphaSample = -1;
  bool Associated = false;
};

// Sample `i` of a row of `bits`-bit samples (1, 2, 4, 8 or 16 bits), as 8 bits: narrow
// samples scaled to the full range, 16-bit ones by their high byte.
inline unsigned Level(const uint8_t* row, uint64_t i, unsigned bits) {
  switch (bits) {
    case 8: return row[i];
    case 16: {
      uint16_t v;
      std::memcpy(&v, row + 2 * i, 2);
      return v >> 8;
    }
    default: {
      const uint64_t bit = i * bits;
      const unsigned v = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
      return v * 255 / ((1u << bits) - 1);
    }
  }
}

// Palette index `i` of a row, not scaled.
inline unsigned Index(const uint8_t* row, uint64_t i, unsigned bits) {
  if (bits == 8) return row[i];
  const uint64_t bit = i * bits;
  return (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
}

// One row of chunky samples to blue, green, red; `inks` holds a row of CMYK inks.
void ConvertColours(const Form& form, const uint8_t* samples, uint8_t* bgr, std::vector<uint8_t>& inks) {
  const uint32_t width = form.Width;
  const unsigned bits = form.Bits, step = form.Samples;
  switch (form.Photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK: {
      const bool inverted = form.Photometric == PHOTOMETRIC_MINISWHITE;
      for (uint32_t x = 0; x < width; ++x) {
        const unsigned v = Level(samples, uint64_t(x) * step, bits);
        const uint8_t grey = static_cast<uint8_t>(inverted ? 255 - v : v);
        PutPixel(bgr, static_cast<int32_t>(x), grey, grey, grey);
      }
      return;
    }
    case PHOTOMETRIC_PALETTE: {
      const unsigned shift = form.EightBitPalette ? 0 : 8;
      for (uint32_t x = 0; x < width; ++x) {
        const unsigned i = Index(samples, x, bits);
        PutPixel(bgr, static_cast<int32_t>(x), static_cast<uint8_t>(form.Red[i] >> shift),
                 static_cast<uint8_t>(form.Green[i] >> shift), static_cast<uint8_t>(form.Blue[i] >> shift));
      }
      return;
    }
    case PHOTOMETRIC_RGB:
    case PHOTOMETRIC_YCBCR:  // new-style JPEG, which libjpeg gives as RGB
      for (uint32_t x = 0; x < width; ++x) {
        const uint64_t i = uint64_t(x) * step;
        PutPixel(bgr, static_cast<int32_t>(x), static_cast<uint8_t>(Level(samples, i, bits)),
                 static_cast<uint8_t>(Level(samples, i + 1, bits)), static_cast<uint8_t>(Level(samples, i + 2, bits)));
      }
      return;
    case PHOTOMETRIC_SEPARATED: {
      for (uint32_t x = 0; x < width; ++x)
        for (unsigned k = 0; k < 4; ++k) inks[4 * x + k] = static_cast<uint8_t>(Level(samples, uint64_t(x) * step + k, bits));
      if (form.Inks) {
        (*form.Inks)(inks.data(), bgr, static_cast<int32_t>(width));
        return;
      }
      InksToBgrPlain(inks.data(), bgr, static_cast<int32_t>(width), false);
      return;
    }
    default: return;
  }
}

// The colours, and the opacity into `alpha` when the form keeps it. Colours stored
// multiplied by their opacity are divided back (rounded, at most 255), since a picture's
// colour rows hold them as they are; where the opacity is 0 they stay as stored.
void ConvertRow(const Form& form, const uint8_t* samples, uint8_t* bgr, uint8_t* alpha, std::vector<uint8_t>& inks) {
  ConvertColours(form, samples, bgr, inks);
  if (!alpha || form.AlphaSample < 0) return;
  for (uint32_t x = 0; x < form.Width; ++x) {
    const unsigned a = Level(samples, uint64_t(x) * form.Samples + unsigned(form.AlphaSample), form.Bits);
    alpha[x] = static_cast<uint8_t>(a);
    if (!form.Associated || a == 0 || a == 255) continue;
    for (int c = 0; c < 3; ++c) {
      uint8_t& v = bgr[3 * size_t(x) + c];
      v = static_cast<uint8_t>(std::min(255u, (v * 255u + a / 2) / a));
    }
  }
}

// The extra sample of the page that holds alpha, associated or not; colour samples come
// first (grey 1, RGB 3, CMYK 4).
void FindAlpha(TIFF* tiff, Form& form) {
  const unsigned colourSamples = form.Photometric == PHOTOMETRIC_RGB         ? 3
                                 : form.Photometric == PHOTOMETRIC_SEPARATED ? 4
                                 : form.Photometric == PHOTOMETRIC_PALETTE   ? 1
                                                                             : 1;
  uint16_t count = 0;
  const uint16_t* types = nullptr;
  if (!TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &count, &types) || !types || (form.Bits != 8 && form.Bits != 16)) return;
  for (uint16_t k = 0; k < count && colourSamples + k < form.Samples; ++k)
    if (types[k] == EXTRASAMPLE_ASSOCALPHA || types[k] == EXTRASAMPLE_UNASSALPHA) {
      form.AlphaSample = static_cast<int>(colourSamples + k);
      // Premultiplied inks have no straight form here: CMYK's alpha is taken as it is.
      form.Associated = types[k] == EXTRASAMPLE_ASSOCALPHA && form.Photometric != PHOTOMETRIC_SEPARATED;
      return;
    }
}

// Reads the page's form; false for what this decoder does not read.
bool ReadForm(TIFF* tiff, Form& form, const InkConversion* inks) {
  uint16_t compression = COMPRESSION_NONE, format = SAMPLEFORMAT_UINT, inkSet = INKSET_CMYK;
  if (!TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &form.Width) || !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &form.Height) ||
      !TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &form.Photometric))
    return false;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &form.Bits);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &form.Samples);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &form.Planar);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_INKSET, &inkSet);
  if (form.Width == 0 || form.Height == 0 || !platform::RasterFits(form.Width, form.Height, 24)) return false;
  if (!CompressionRead(compression) || format != SAMPLEFORMAT_UINT || form.Samples == 0) return false;
  const unsigned bits = form.Bits;
  const bool wide = bits == 8 || bits == 16;
  // Planes of sub-byte samples are not read; one sample a pixel has no planes to join.
  if (form.Planar == PLANARCONFIG_SEPARATE && form.Samples > 1 && !wide) return false;
  if (form.Planar != PLANARCONFIG_CONTIG && form.Planar != PLANARCONFIG_SEPARATE) return false;
  switch (form.Photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
      return wide || ((bits == 1 || bits == 2 || bits == 4) && form.Samples == 1);
    case PHOTOMETRIC_PALETTE: {
      if ((bits != 1 && bits != 2 && bits != 4 && bits != 8) || form.Samples != 1 ||
          !TIFFGetField(tiff, TIFFTAG_COLORMAP, &form.Red, &form.Green, &form.Blue))
        return false;
      // Some writers store 8-bit entries; libtiff's own conversion takes a map whose
      // entries are all below 256 for one of them, and so does this.
      form.EightBitPalette = true;
      for (unsigned i = 0; i < (1u << bits); ++i)
        if (form.Red[i] > 255 || form.Green[i] > 255 || form.Blue[i] > 255) form.EightBitPalette = false;
      return true;
    }
    case PHOTOMETRIC_RGB: return wide && form.Samples >= 3;
    case PHOTOMETRIC_SEPARATED:
      form.Inks = inks;
      return wide && form.Samples >= 4 && inkSet == INKSET_CMYK;
    case PHOTOMETRIC_YCBCR:
      // New-style JPEG: libjpeg converts to RGB and undoes the subsampling.
      if (compression != COMPRESSION_JPEG || bits != 8 || form.Samples != 3 || form.Planar != PLANARCONFIG_CONTIG)
        return false;
      return TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB) == 1;
    default: return false;
  }
}

// Memory of our own whose allocation failure is an answer.
bool Allocate(std::vector<uint8_t>& buffer, uint64_t bytes) {
  if (bytes > platform::RasterBudgetBytes) return false;
  buffer.resize(static_cast<size_t>(bytes));
  return true;
}

// Copies plane `plane` of `rows` rows of `width` samples into chunky rows.
void JoinPlane(const Form& form, const uint8_t* plane, size_t planeRow, uint8_t* chunky, size_t chunkyRow,
               uint32_t rows, uint32_t width, unsigned sample) {
  const size_t bytes = form.Bits / 8;
  for (uint32_t r = 0; r < rows; ++r) {
    const uint8_t* from = plane + r * planeRow;
    uint8_t* to = chunky + r * chunkyRow + sample * bytes;
    for (uint32_t x = 0; x < width; ++x, from += bytes, to += form.Samples * bytes) std::memcpy(to, from, bytes);
  }
}

// The page from its strips or tiles, decoded by libtiff and converted here.
bool ReadSamples(TIFF* tiff, const MemoryFile& file, const Form& form, Bitmap& picture) {
  const bool separate = form.Planar == PLANARCONFIG_SEPARATE && form.Samples > 1;
  const uint64_t pixelBits = uint64_t(form.Bits) * form.Samples;
  std::vector<uint8_t> band, block, inks(size_t(form.Width) * 4);
  auto convert = [&](const uint8_t* rows, size_t rowBytes, uint32_t y, uint32_t count) {
    for (uint32_t r = 0; r < count; ++r)
      ConvertRow(form, rows + r * rowBytes, picture.Row(static_cast<int32_t>(y + r)),
                 picture.HasAlpha() ? picture.AlphaRow(static_cast<int32_t>(y + r)) : nullptr, inks);
  };
  if (!TIFFIsTiled(tiff)) {
    uint32_t rowsPerStrip = form.Height;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    if (rowsPerStrip == 0 || rowsPerStrip > form.Height) rowsPerStrip = form.Height;
    const size_t rowBytes = static_cast<size_t>((uint64_t(form.Width) * pixelBits + 7) / 8);
    const size_t planeRow = size_t(form.Width) * (form.Bits / 8);
    const uint32_t strips = (form.Height - 1) / rowsPerStrip + 1;
    if (!Allocate(band, uint64_t(rowBytes) * rowsPerStrip) || (separate && !Allocate(block, uint64_t(planeRow) * rowsPerStrip)))
      return false;
    for (uint32_t s = 0; s < strips; ++s) {
      const uint32_t y = s * rowsPerStrip, rows = std::min(rowsPerStrip, form.Height - y);
      if (!separate) {
        const tmsize_t want = static_cast<tmsize_t>(rowBytes * rows);
        if (TIFFReadEncodedStrip(tiff, s, band.data(), want) != want || file.Failed) return false;
      } else {
        for (unsigned p = 0; p < form.Samples; ++p) {
          const tmsize_t want = static_cast<tmsize_t>(planeRow * rows);
          if (TIFFReadEncodedStrip(tiff, p * strips + s, block.data(), want) != want || file.Failed) return false;
          JoinPlane(form, block.data(), planeRow, band.data(), rowBytes, rows, form.Width, p);
        }
      }
      convert(band.data(), rowBytes, y, rows);
    }
    return true;
  }
  uint32_t tileWidth = 0, tileLength = 0;
  if (!TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth) || !TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tileLength) ||
      tileWidth == 0 || tileLength == 0 || (uint64_t(tileWidth) * form.Bits) % 8 != 0)
    return false;
  const uint32_t across = (form.Width - 1) / tileWidth + 1;
  const uint64_t bandWidth = uint64_t(across) * tileWidth;
  const size_t rowBytes = static_cast<size_t>(bandWidth * pixelBits / 8);
  const size_t tileRow = static_cast<size_t>(uint64_t(tileWidth) * (separate ? form.Bits : pixelBits) / 8);
  if (!Allocate(band, uint64_t(rowBytes) * tileLength) || !Allocate(block, uint64_t(tileRow) * tileLength)) return false;
  const tmsize_t want = static_cast<tmsize_t>(block.size());
  for (uint32_t y = 0; y < form.Height; y += tileLength) {
    const uint32_t rows = std::min(tileLength, form.Height - y);
    for (uint32_t t = 0; t < across; ++t) {
      const uint32_t x = t * tileWidth;
      for (unsigned p = 0; p < (separate ? form.Samples : 1u); ++p) {
        if (TIFFReadEncodedTile(tiff, TIFFComputeTile(tiff, x, y, 0, static_cast<uint16_t>(p)), block.data(), want) != want ||
            file.Failed)
          return false;
        if (separate) {
          JoinPlane(form, block.data(), tileRow, band.data() + size_t(x) * form.Samples * (form.Bits / 8), rowBytes, rows,
                    tileWidth, p);
        } else {
          for (uint32_t r = 0; r < rows; ++r)
            std::memcpy(band.data() + r * rowBytes + t * tileRow, block.data() + r * tileRow, tileRow);
        }
      }
    }
    convert(band.data(), rowBytes, y, rows);
  }
  return true;
}

// Forms libtiff converts itself: YCbCr of other compressions (subsampled samples), and
// old-style JPEG. The page's orientation is the caller's, so libtiff is told the rows are
// stored upright.
bool ReadRgba(TIFF* tiff, const MemoryFile& file, Bitmap& picture) {
  char message[1024] = {};
  if (!TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) || !TIFFRGBAImageOK(tiff, message)) return false;
  TIFFRGBAImage image;
  if (!TIFFRGBAImageBegin(&image, tiff, 1, message)) return false;
  image.req_orientation = ORIENTATION_TOPLEFT;
  const uint32_t width = image.width, height = image.height;
  std::vector<uint32_t> raster;
  bool ok = uint64_t(width) == uint64_t(picture.Width()) && uint64_t(height) == uint64_t(picture.Height());
  if (ok) {
    raster.resize(size_t(width) * height);
    ok = TIFFRGBAImageGet(&image, raster.data(), width, height) == 1 && !file.Failed;
  }
  TIFFRGBAImageEnd(&image);
  if (!ok) return false;
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* row = picture.Row(static_cast<int32_t>(y));
    const uint32_t* from = raster.data() + size_t(y) * width;
    for (uint32_t x = 0; x < width; ++x)
      PutPixel(row, static_cast<int32_t>(x), static_cast<uint8_t>(TIFFGetR(from[x])),
               static_cast<uint8_t>(TIFFGetG(from[x])), static_cast<uint8_t>(TIFFGetB(from[x])));
  }
  return true;
}

}  // namespace

BitmapPtr DecodeTiff(const uint8_t* data, size_t size, const InkConversion* inks, bool keepAlpha) {
  SilenceLibrary();
  // libtiff may hold what a load is counted for: its tables of blocks and, for the forms
  // it converts itself, its strip; a hostile directory asks for no more.
  TiffLayout layout;
  ByteViewStream stream(data, size);
  if (!ReadTiffLayout(stream, layout, nullptr)) return nullptr;
  const uint64_t limit = TiffDecodeBytes(layout) + LibraryStateBytes;
  std::unique_ptr<TIFFOpenOptions, OptionsFreer> options(TIFFOpenOptionsAlloc());
  if (!options) return nullptr;
  MemoryFile file{data, size};
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(std::min(limit, platform::RasterBudgetBytes)));
  TIFFOpenOptionsSetMaxCumulatedMemAlloc(options.get(), static_cast<tmsize_t>(std::min(limit, platform::RasterBudgetBytes)));
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), OnError, &file);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), OnWarning, &file);
  TiffHandle tiff(TIFFClientOpenExt("picture", "r", &file, ReadFile, WriteFile, SeekFile, CloseFile, SizeOfFile, MapFile,
                                    UnmapFile, options.get()));
  if (!tiff || file.Failed) return nullptr;
  uint16_t photometric = 0, compression = COMPRESSION_NONE, format = SAMPLEFORMAT_UINT;
  TIFFGetField(tiff.get(), TIFFTAG_PHOTOMETRIC, &photometric);
  TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_COMPRESSION, &compression);
  TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLEFORMAT, &format);
  Form form;
  BitmapPtr picture;
  if (TiffConvertsToRgba(photometric, compression)) {
    uint32_t width = 0, height = 0;
    if (!CompressionRead(compression) || format != SAMPLEFORMAT_UINT ||
        !TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height))
      return nullptr;
    if (width != layout.Width || height != layout.Height) return nullptr;
    picture = MakeRgb24Bitmap(width, height);
    if (!picture || !ReadRgba(tiff.get(), file, *picture)) return nullptr;
    return picture;
  }
  // The header reader's size, which the size rule was applied to, is the one decoded.
  if (!ReadForm(tiff.get(), form, inks) || form.Width != layout.Width || form.Height != layout.Height) return nullptr;
  if (keepAlpha) FindAlpha(tiff.get(), form);
  picture = MakeRgb24Bitmap(form.Width, form.Height);
  if (!picture || (form.AlphaSample >= 0 && !picture->MakeAlpha(255))) return nullptr;
  if (!ReadSamples(tiff.get(), file, form, *picture)) return nullptr;
  return picture;
}
