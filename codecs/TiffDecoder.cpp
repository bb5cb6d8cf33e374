#include "codecs/TiffDecoder.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include <tiffio.h>

#include "codecs/BitmapRowSink.h"
#include "codecs/Rgb24Raster.h"
#include "codecs/TiffFile.h"
#include "image/ParallelUnits.h"
#include "platform/RasterLayout.h"

namespace {

// The file as one libtiff handle reads it. Several handles may read one stream, each at
// a position of its own: every read seeks first.
struct StreamFile {
  ReadStream* Stream = nullptr;
  uint64_t Begin = 0;  // the file's first byte in the stream
  uint64_t Size = 0;
  uint64_t Position = 0;
  // An error that libtiff reported: the picture is damaged or refused.
  bool Failed = false;
};

StreamFile& FileOf(thandle_t handle) { return *static_cast<StreamFile*>(handle); }

tmsize_t ReadFile(thandle_t handle, void* buffer, tmsize_t count) {
  StreamFile& file = FileOf(handle);
  if (count < 0) return -1;
  const uint64_t left = file.Position < file.Size ? file.Size - file.Position : 0;
  const uint64_t n = static_cast<uint64_t>(count) < left ? static_cast<uint64_t>(count) : left;
  if (n == 0) return 0;
  if (!file.Stream->Seek(file.Begin + file.Position) || !file.Stream->Read(buffer, static_cast<size_t>(n))) return -1;
  file.Position += n;
  return static_cast<tmsize_t>(n);
}

tmsize_t WriteFile(thandle_t, void*, tmsize_t) { return -1; }

// Offsets from the current position or the end may be negative; no position is before
// the start. Positions beyond the end read nothing.
toff_t SeekFile(thandle_t handle, toff_t offset, int whence) {
  StreamFile& file = FileOf(handle);
  if (whence == SEEK_SET) return file.Position = offset;
  const uint64_t base = whence == SEEK_CUR ? file.Position : file.Size;
  const int64_t delta = static_cast<int64_t>(offset);
  if (delta < 0 ? uint64_t(-(delta + 1)) >= base : uint64_t(delta) > UINT64_MAX - base) return static_cast<toff_t>(-1);
  return file.Position = delta < 0 ? base - uint64_t(-(delta + 1)) - 1 : base + uint64_t(delta);
}

int CloseFile(thandle_t) { return 0; }
toff_t SizeOfFile(thandle_t handle) { return FileOf(handle).Size; }

// Errors mark the decode failed. Nothing is printed: 1 keeps libtiff's global handlers out.
int OnError(TIFF*, void* file, const char*, const char*, va_list) {
  static_cast<StreamFile*>(file)->Failed = true;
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
  if (damage) static_cast<StreamFile*>(file)->Failed = true;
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

struct OptionsFreer {
  void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

// A libtiff handle and the file it reads, which stays where the handle's procedures and
// handlers find it; and a buffer the handle reads blocks into when it is given one, which
// outlives the handle.
struct Handle {
  StreamFile File;
  std::vector<uint8_t> BlockData;
  std::unique_ptr<TIFF, TiffCloser> Tiff;
};

// Opens the file that starts at `begin`, never mapped; libtiff allocates at most `limit`
// bytes for it.
std::unique_ptr<Handle> OpenHandle(ReadStream& stream, uint64_t begin, uint64_t limit) {
  std::unique_ptr<TIFFOpenOptions, OptionsFreer> options(TIFFOpenOptionsAlloc());
  if (!options) return nullptr;
  auto handle = std::make_unique<Handle>();
  handle->File.Stream = &stream;
  handle->File.Begin = begin;
  handle->File.Size = stream.Size() - begin;
  const tmsize_t bytes = static_cast<tmsize_t>(std::min(limit, platform::RasterBudgetBytes));
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), bytes);
  TIFFOpenOptionsSetMaxCumulatedMemAlloc(options.get(), bytes);
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), OnError, &handle->File);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), OnWarning, &handle->File);
  handle->Tiff.reset(TIFFClientOpenExt("picture", "rm", &handle->File, ReadFile, WriteFile, SeekFile, CloseFile,
                                       SizeOfFile, nullptr, nullptr, options.get()));
  if (!handle->Tiff || handle->File.Failed) return nullptr;
  return handle;
}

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
  uint16_t Photometric = 0, Compression = COMPRESSION_NONE, Bits = 0, Samples = 0, Planar = PLANARCONFIG_CONTIG;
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

// `count` pixels of chunky samples to blue, green, red; `inks` holds as many CMYK inks.
void ConvertColours(const Form& form, const uint8_t* samples, uint8_t* bgr, uint32_t count, std::vector<uint8_t>& inks) {
  const unsigned bits = form.Bits, step = form.Samples;
  switch (form.Photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK: {
      const bool inverted = form.Photometric == PHOTOMETRIC_MINISWHITE;
      for (uint32_t x = 0; x < count; ++x) {
        const unsigned v = Level(samples, uint64_t(x) * step, bits);
        const uint8_t grey = static_cast<uint8_t>(inverted ? 255 - v : v);
        PutPixel(bgr, static_cast<int32_t>(x), grey, grey, grey);
      }
      return;
    }
    case PHOTOMETRIC_PALETTE: {
      const unsigned shift = form.EightBitPalette ? 0 : 8;
      for (uint32_t x = 0; x < count; ++x) {
        const unsigned i = Index(samples, x, bits);
        PutPixel(bgr, static_cast<int32_t>(x), static_cast<uint8_t>(form.Red[i] >> shift),
                 static_cast<uint8_t>(form.Green[i] >> shift), static_cast<uint8_t>(form.Blue[i] >> shift));
      }
      return;
    }
    case PHOTOMETRIC_RGB:
    case PHOTOMETRIC_YCBCR:  // new-style JPEG, which libjpeg gives as RGB
      for (uint32_t x = 0; x < count; ++x) {
        const uint64_t i = uint64_t(x) * step;
        PutPixel(bgr, static_cast<int32_t>(x), static_cast<uint8_t>(Level(samples, i, bits)),
                 static_cast<uint8_t>(Level(samples, i + 1, bits)), static_cast<uint8_t>(Level(samples, i + 2, bits)));
      }
      return;
    case PHOTOMETRIC_SEPARATED: {
      for (uint32_t x = 0; x < count; ++x)
        for (unsigned k = 0; k < 4; ++k) inks[4 * x + k] = static_cast<uint8_t>(Level(samples, uint64_t(x) * step + k, bits));
      if (form.Inks) {
        (*form.Inks)(inks.data(), bgr, static_cast<int32_t>(count));
        return;
      }
      InksToBgrPlain(inks.data(), bgr, static_cast<int32_t>(count), false);
      return;
    }
    default: return;
  }
}

// The colours, and the opacity into `alpha` when the form keeps it. Colours stored
// multiplied by their opacity are divided back (rounded, at most 255), since a picture's
// colour rows hold them as they are; where the opacity is 0 they stay as stored.
void ConvertPixels(const Form& form, const uint8_t* samples, uint8_t* bgr, uint8_t* alpha, uint32_t count,
                   std::vector<uint8_t>& inks) {
  ConvertColours(form, samples, bgr, count, inks);
  if (!alpha || form.AlphaSample < 0) return;
  for (uint32_t x = 0; x < count; ++x) {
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

// The fields every form has.
bool ReadFields(TIFF* tiff, Form& form) {
  uint16_t format = SAMPLEFORMAT_UINT;
  if (!TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &form.Width) || !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &form.Height) ||
      !TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &form.Photometric))
    return false;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &form.Compression);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &form.Bits);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &form.Samples);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &form.Planar);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &format);
  return CompressionRead(form.Compression) && format == SAMPLEFORMAT_UINT;
}

// Reads the page's form for the samples it decodes; false for what this decoder does not
// read.
bool ReadForm(TIFF* tiff, Form& form, const InkConversion* inks) {
  uint16_t inkSet = INKSET_CMYK;
  if (!ReadFields(tiff, form)) return false;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_INKSET, &inkSet);
  if (form.Width == 0 || form.Height == 0 || form.Samples == 0) return false;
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
      if (form.Compression != COMPRESSION_JPEG || bits != 8 || form.Samples != 3 || form.Planar != PLANARCONFIG_CONTIG)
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

// A row of `width` pixels' inks, for CMYK.
bool AllocateInks(const Form& form, std::vector<uint8_t>& inks, uint32_t width) {
  return form.Photometric != PHOTOMETRIC_SEPARATED || Allocate(inks, uint64_t(width) * 4);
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

// The rows as they go to the sink, which begins with the first of them, once it is
// decoded: a file that declares a huge picture and holds nothing has the sink make
// nothing.
class Rows {
 public:
  Rows(RowSink& sink, const Form& form) : Sink(sink) {
    Shape.Width = static_cast<int32_t>(form.Width);
    Shape.Height = static_cast<int32_t>(form.Height);
    Shape.Alpha = form.AlphaSample >= 0;
  }
  bool HasAlpha() const { return Shape.Alpha; }
  // The next row's colours and opacity (none without); false when the sink takes no rows.
  bool Next(uint8_t*& colour, uint8_t*& opacity) {
    if (!Begun && !Sink.Begin(Shape)) return false;
    Begun = true;
    colour = Sink.ColourRow();
    opacity = Shape.Alpha ? Sink.OpacityRow() : nullptr;
    return true;
  }
  bool Commit() { return Sink.Commit(); }
  bool KeepGoing() { return Sink.KeepGoing(); }

 private:
  RowSink& Sink;
  RowForm Shape;
  bool Begun = false;
};

// Whether libtiff may read block `index` as it reads a file in memory: a byte count, of
// data within the file, not above ten times the decoded block (`blockBytes`, libtiff's
// strip or tile size) and 4 KiB where it is above 1 MiB, and for uncompressed data at
// least the `decoded` bytes. From a stream libtiff would read uncompressed data that is
// too short as far as it reaches, and compressed data beyond the file as far as it is
// there, before it gives up.
bool Readable(TIFF* tiff, const StreamFile& file, uint32_t index, uint64_t decoded, uint64_t blockBytes,
              bool uncompressed) {
  const uint64_t bytes = TIFFGetStrileByteCount(tiff, index), offset = TIFFGetStrileOffset(tiff, index);
  if (bytes == 0 || offset > file.Size || bytes > file.Size - offset) return false;
  if (bytes > (uint64_t(1) << 20) && blockBytes != 0 && (bytes - 4096) / 10 > blockBytes) return false;
  return !uncompressed || bytes >= decoded;
}

// A page and the libtiff handle that reads it.
struct Page {
  Handle& First;
  ReadStream& Stream;
  uint64_t Begin;
  uint64_t Limit;  // what each handle may allocate
  Form Shape;
  TiffBlocks Blocks;
  bool Failed() const { return First.File.Failed; }
  // The planes read apart and joined: every sample's, or one of all samples.
  unsigned Planes() const { return Blocks.Separate ? Shape.Samples : 1u; }
};

// The page's strips: the rows of each (the last may have fewer), how many, and the bytes
// of a row of all samples and of one plane.
struct StripShape {
  uint32_t PerStrip, Count;
  size_t RowBytes, PlaneRow;
};

StripShape StripsOf(const Page& page) {
  const uint32_t perStrip = static_cast<uint32_t>(page.Blocks.BlockRows);
  return {perStrip, (page.Shape.Height - 1) / perStrip + 1,
          static_cast<size_t>(TiffRowBytes(page.Blocks, page.Shape.Width, false)),
          static_cast<size_t>(TiffRowBytes(page.Blocks, page.Shape.Width, true))};
}

// The page's strips or tiles, decoded one at a time through the page's handle as libtiff
// reads them, or side by side (TiffSideBySide): then the calling thread reads their data
// in the file's order, a batch at a time, and each thread decodes what it is given
// through a libtiff handle of its own (TIFFReadFromUserBuffer), as libtiff decodes a
// block of a file in memory.
class BlockDecoder {
 public:
  explicit BlockDecoder(Page& page) : Of(page), Handles{&page.First}, Apart(TiffSideBySide(page.Blocks)) {}

  bool SideBySide() const { return Apart; }
  unsigned Threads() const { return static_cast<unsigned>(Handles.size()); }
  // The blocks read and decoded at once.
  uint32_t Batch() const { return Apart ? static_cast<uint32_t>(TiffBatchBlocks(Of.Blocks)) : 1; }

  // The other threads' handles, of the same page: false when one cannot be had.
  bool Open() {
    for (unsigned t = 1; Apart && t < TiffDecodeThreads(); ++t) {
      Others.push_back(OpenHandle(Of.Stream, Of.Begin, Of.Limit));
      Form same;
      // ReadForm sets each handle up as the first (libjpeg's colours).
      if (!Others.back() || !ReadForm(Others.back()->Tiff.get(), same, nullptr) || same.Width != Of.Shape.Width ||
          same.Height != Of.Shape.Height)
        return false;
      Handles.push_back(Others.back().get());
    }
    return true;
  }

  // Block `index` is to be decoded from slot `slot`, when libtiff would read it (see
  // Readable), its data not more than the decode is counted for; read into the slot for
  // decoding side by side.
  bool Read(size_t slot, uint32_t index, uint64_t decoded, uint64_t blockBytes) {
    TIFF* tiff = Of.First.Tiff.get();
    if (!Readable(tiff, Of.First.File, index, decoded, blockBytes, Of.Shape.Compression == COMPRESSION_NONE)) return false;
    if (!Apart) return true;
    const uint64_t bytes = TIFFGetStrileByteCount(tiff, index);
    if (bytes > Of.Blocks.BlockData) return false;
    if (Data.size() <= slot) Data.resize(slot + 1);
    // A slot grows to the size of its block, not beyond (as a vector grows).
    if (bytes > Data[slot].capacity()) Data[slot] = std::vector<uint8_t>();
    Data[slot].resize(static_cast<size_t>(bytes));
    return Of.Stream.Seek(Of.Begin + TIFFGetStrileOffset(tiff, index)) && Of.Stream.Read(Data[slot].data(), Data[slot].size());
  }

  // Decodes block `index` (read into slot `slot`) into `bytes` bytes, on `thread`'s
  // handle.
  bool Decode(unsigned thread, size_t slot, uint32_t index, uint8_t* into, uint64_t bytes) {
    Handle& handle = *Handles[thread];
    TIFF* tiff = handle.Tiff.get();
    const tmsize_t want = static_cast<tmsize_t>(bytes);
    if (!Apart)
      return (Of.Blocks.Tiled ? TIFFReadEncodedTile(tiff, index, into, want) : TIFFReadEncodedStrip(tiff, index, into, want)) ==
                 want &&
             !handle.File.Failed;
    std::vector<uint8_t>& data = Data[slot];
    return TIFFReadFromUserBuffer(tiff, index, data.data(), static_cast<tmsize_t>(data.size()), into, want) == 1 &&
           !handle.File.Failed;
  }

  // Runs work(unit, thread) for units 0 .. count - 1 on the threads; false when one
  // failed.
  template <typename Work>
  bool Run(uint32_t count, Work work) {
    std::vector<char> done(count, 0);
    RunUnits(static_cast<int>(Threads()), static_cast<int32_t>(count), SafePoint{},
             [&](int32_t unit, int thread) { done[size_t(unit)] = work(uint32_t(unit), unsigned(thread)) ? 1 : 0; });
    return std::find(done.begin(), done.end(), 0) == done.end();
  }

 private:
  Page& Of;
  std::vector<std::unique_ptr<Handle>> Others;
  std::vector<Handle*> Handles;  // each thread's
  bool Apart;
  std::vector<std::vector<uint8_t>> Data;
};

// What each thread decodes a block into and converts it from: the block's chunky
// samples, a plane of it, a row of inks.
struct ThreadBuffers {
  std::vector<uint8_t> Chunky, Plane, Inks;
};

bool AllocateThreads(std::vector<ThreadBuffers>& threads, const Form& form, uint64_t chunky, uint64_t plane,
                     uint32_t width) {
  for (ThreadBuffers& t : threads)
    if (!Allocate(t.Chunky, chunky) || (plane && !Allocate(t.Plane, plane)) || !AllocateInks(form, t.Inks, width))
      return false;
  return true;
}

// Whole strips, each plane's joined into chunky rows, a batch at a time; strips decoded
// side by side are converted there too, into rows of their own until they are given.
bool ReadStrips(Page& page, Rows& rows, BlockDecoder& decoders) {
  const Form& form = page.Shape;
  TIFF* tiff = page.First.Tiff.get();
  const bool separate = page.Blocks.Separate;
  const unsigned planes = page.Planes();
  const StripShape shape = StripsOf(page);
  const uint32_t perStrip = shape.PerStrip, strips = shape.Count;
  const size_t rowBytes = shape.RowBytes, planeRow = shape.PlaneRow;
  const size_t colourRow = size_t(form.Width) * 3, opacityRow = rows.HasAlpha() ? form.Width : 0;
  const uint64_t stripBytes = static_cast<uint64_t>(TIFFStripSize(tiff));
  const uint32_t batch = decoders.Batch();
  std::vector<ThreadBuffers> threads(decoders.Threads());
  // Each converted strip of the batch: its rows' colours, then their opacity.
  std::vector<std::vector<uint8_t>> converted(decoders.SideBySide() ? batch : 0);
  for (std::vector<uint8_t>& strip : converted)
    if (!Allocate(strip, uint64_t(colourRow + opacityRow) * perStrip)) return false;
  if (!AllocateThreads(threads, form, uint64_t(rowBytes) * perStrip, separate ? uint64_t(planeRow) * perStrip : 0,
                       form.Width))
    return false;
  for (uint32_t first = 0; first < strips; first += batch) {
    const uint32_t count = std::min(batch, strips - first);
    auto rowsOf = [&](uint32_t i) { return std::min(perStrip, form.Height - (first + i) * perStrip); };
    auto bytesOf = [&](uint32_t i) { return uint64_t(separate ? planeRow : rowBytes) * rowsOf(i); };
    for (uint32_t i = 0; i < count; ++i)
      for (unsigned p = 0; p < planes; ++p)
        if (static_cast<uint64_t>(TIFFVStripSize(tiff, rowsOf(i))) != bytesOf(i) ||
            !decoders.Read(size_t(i) * planes + p, p * strips + first + i, bytesOf(i), stripBytes))
          return false;
    const bool decodedAll = decoders.Run(count, [&](uint32_t i, unsigned thread) {
      ThreadBuffers& own = threads[thread];
      const uint32_t n = rowsOf(i);
      for (unsigned p = 0; p < planes; ++p) {
        uint8_t* into = separate ? own.Plane.data() : own.Chunky.data();
        if (!decoders.Decode(thread, size_t(i) * planes + p, p * strips + first + i, into, bytesOf(i))) return false;
        if (separate) JoinPlane(form, into, planeRow, own.Chunky.data(), rowBytes, n, form.Width, p);
      }
      for (uint32_t r = 0; decoders.SideBySide() && r < n; ++r)
        ConvertPixels(form, own.Chunky.data() + r * rowBytes, converted[i].data() + r * colourRow,
                      opacityRow ? converted[i].data() + n * colourRow + r * opacityRow : nullptr, form.Width, own.Inks);
      return true;
    });
    if (!decodedAll) return false;
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t n = rowsOf(i);
      for (uint32_t r = 0; r < n; ++r) {
        uint8_t *colour = nullptr, *opacity = nullptr;
        if (!rows.Next(colour, opacity)) return false;
        if (decoders.SideBySide()) {
          std::memcpy(colour, converted[i].data() + r * colourRow, colourRow);
          if (opacity) std::memcpy(opacity, converted[i].data() + n * colourRow + r * opacityRow, opacityRow);
        } else {
          ConvertPixels(form, threads[0].Chunky.data() + r * rowBytes, colour, opacity, form.Width, threads[0].Inks);
        }
        if (!rows.Commit()) return false;
      }
    }
  }
  return true;
}

// A row at a time; separate planes through a handle for each, so that each reads its
// plane's strips in order.
bool ReadRows(Page& page, Rows& rows) {
  const Form& form = page.Shape;
  const bool separate = page.Blocks.Separate;
  const unsigned planes = page.Planes();
  std::vector<std::unique_ptr<Handle>> others;
  std::vector<Handle*> handles{&page.First};
  for (unsigned p = 1; p < planes; ++p) {
    others.push_back(OpenHandle(page.Stream, page.Begin, page.Limit));
    if (!others.back()) return false;
    handles.push_back(others.back().get());
  }
  const StripShape shape = StripsOf(page);
  const uint32_t perStrip = shape.PerStrip, strips = shape.Count;
  const size_t rowBytes = shape.RowBytes, planeRow = shape.PlaneRow;
  std::vector<uint8_t> chunky, plane, inks;
  if (!Allocate(chunky, rowBytes) || (separate && !Allocate(plane, planeRow)) || !AllocateInks(form, inks, form.Width))
    return false;
  for (uint32_t y = 0; y < form.Height; ++y) {
    for (unsigned p = 0; p < planes; ++p) {
      TIFF* tiff = handles[p]->Tiff.get();
      if (y % perStrip == 0) {
        const uint32_t count = std::min(perStrip, form.Height - y);
        const uint64_t want = uint64_t(separate ? planeRow : rowBytes) * count;
        if (static_cast<uint64_t>(TIFFVStripSize(tiff, count)) != want ||
            !Readable(tiff, handles[p]->File, p * strips + y / perStrip, want, static_cast<uint64_t>(TIFFStripSize(tiff)),
                      form.Compression == COMPRESSION_NONE))
          return false;
      }
      uint8_t* into = separate ? plane.data() : chunky.data();
      if (TIFFReadScanline(tiff, into, y, static_cast<uint16_t>(p)) != 1 || handles[p]->File.Failed) return false;
      if (separate) JoinPlane(form, plane.data(), planeRow, chunky.data(), rowBytes, 1, form.Width, p);
    }
    uint8_t *colour = nullptr, *opacity = nullptr;
    if (!rows.Next(colour, opacity)) return false;
    ConvertPixels(form, chunky.data(), colour, opacity, form.Width, inks);
    if (!rows.Commit()) return false;
  }
  return true;
}

// Gives the rows of a row of tiles put together (colours, and opacity).
bool GiveBand(Rows& rows, const std::vector<uint8_t>& colours, const std::vector<uint8_t>& opacities, uint32_t width,
              uint32_t count) {
  for (uint32_t r = 0; r < count; ++r) {
    uint8_t *colour = nullptr, *opacity = nullptr;
    if (!rows.Next(colour, opacity)) return false;
    std::memcpy(colour, colours.data() + size_t(r) * width * 3, size_t(width) * 3);
    if (opacity) std::memcpy(opacity, opacities.data() + size_t(r) * width, width);
    if (!rows.Commit()) return false;
  }
  return true;
}

// The sides of the page's tiles; false without them.
bool TileSides(TIFF* tiff, uint32_t& width, uint32_t& length) {
  return TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &width) && TIFFGetField(tiff, TIFFTAG_TILELENGTH, &length) && width != 0 &&
         length != 0;
}

// A row of tiles at a time, each tile's planes joined and converted into its place in
// the row's colours, a batch of tiles at a time; the row is made once its first tiles
// are decoded.
bool ReadTiles(Page& page, Rows& rows, BlockDecoder& decoders) {
  const Form& form = page.Shape;
  TIFF* tiff = page.First.Tiff.get();
  const bool separate = page.Blocks.Separate;
  uint32_t tileWidth = 0, tileLength = 0;
  if (!TileSides(tiff, tileWidth, tileLength) || (uint64_t(tileWidth) * form.Bits) % 8 != 0) return false;
  const uint32_t across = (form.Width - 1) / tileWidth + 1;
  const size_t tileRow = static_cast<size_t>(TiffRowBytes(page.Blocks, tileWidth, separate));
  const size_t chunkyRow = static_cast<size_t>(TiffRowBytes(page.Blocks, tileWidth, false));
  const uint64_t tileBytes = static_cast<uint64_t>(TIFFTileSize(tiff));
  if (tileBytes != uint64_t(tileRow) * tileLength) return false;
  const uint32_t batch = decoders.Batch();
  std::vector<ThreadBuffers> threads(decoders.Threads());
  std::vector<uint8_t> colours, opacities;
  if (!AllocateThreads(threads, form, uint64_t(chunkyRow) * tileLength, separate ? tileBytes : 0, tileWidth)) return false;
  for (uint32_t y = 0; y < form.Height; y += tileLength) {
    const uint32_t count = std::min(tileLength, form.Height - y);
    for (uint32_t first = 0; first < across; first += batch) {
      const uint32_t tiles = std::min(batch, across - first);
      auto indexOf = [&](uint32_t i, unsigned p) {
        return TIFFComputeTile(tiff, (first + i) * tileWidth, y, 0, static_cast<uint16_t>(p));
      };
      for (uint32_t i = 0; i < tiles; ++i)
        for (unsigned p = 0; p < page.Planes(); ++p)
          if (!decoders.Read(size_t(i) * page.Planes() + p, indexOf(i, p), tileBytes, tileBytes)) return false;
      auto decode = [&](uint32_t i, unsigned thread) {
        ThreadBuffers& own = threads[thread];
        for (unsigned p = 0; p < page.Planes(); ++p) {
          uint8_t* into = separate ? own.Plane.data() : own.Chunky.data();
          if (!decoders.Decode(thread, size_t(i) * page.Planes() + p, indexOf(i, p), into, tileBytes)) return false;
          if (separate) JoinPlane(form, into, tileRow, own.Chunky.data(), chunkyRow, count, tileWidth, p);
        }
        return true;
      };
      auto place = [&](uint32_t i, unsigned thread) {
        ThreadBuffers& own = threads[thread];
        const uint32_t x = (first + i) * tileWidth, columns = std::min(tileWidth, form.Width - x);
        for (uint32_t r = 0; r < count; ++r)
          ConvertPixels(form, own.Chunky.data() + r * chunkyRow, colours.data() + (size_t(r) * form.Width + x) * 3,
                        rows.HasAlpha() ? opacities.data() + size_t(r) * form.Width + x : nullptr, columns, own.Inks);
        return true;
      };
      // The row is made once the first tile is decoded: a file of nothing but a
      // directory makes none.
      uint32_t start = 0;
      if (colours.empty()) {
        if (!decode(0, 0) || !Allocate(colours, uint64_t(form.Width) * tileLength * 3) ||
            (rows.HasAlpha() && !Allocate(opacities, uint64_t(form.Width) * tileLength)))
          return false;
        place(0, 0);
        start = 1;
      }
      const bool decodedAll = decoders.Run(tiles - start, [&](uint32_t i, unsigned thread) {
        return decode(start + i, thread) && place(start + i, thread);
      });
      if (!decodedAll || !rows.KeepGoing()) return false;
    }
    if (!GiveBand(rows, colours, opacities, form.Width, count)) return false;
  }
  return true;
}

// RGBA pixels of libtiff's rows to blue, green, red.
void PutRgba(const uint32_t* from, uint8_t* row, uint32_t count) {
  for (uint32_t x = 0; x < count; ++x)
    PutPixel(row, static_cast<int32_t>(x), static_cast<uint8_t>(TIFFGetR(from[x])), static_cast<uint8_t>(TIFFGetG(from[x])),
             static_cast<uint8_t>(TIFFGetB(from[x])));
}

// libtiff's conversion of a form takes the page as stored upright: the orientation is
// the caller's. False for a form it does not convert.
bool RgbaReady(TIFF* tiff) {
  char message[1024] = {};
  return TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) && TIFFRGBAImageOK(tiff, message);
}

// A strip at a time through libtiff's RGBA, whose rows come last first.
bool ReadRgbaStrips(Page& page, Rows& rows) {
  const Form& form = page.Shape;
  TIFF* tiff = page.First.Tiff.get();
  if (!RgbaReady(tiff)) return false;
  const uint32_t perStrip = static_cast<uint32_t>(page.Blocks.BlockRows);
  const uint32_t strips = (form.Height - 1) / perStrip + 1;
  const bool separate = form.Planar == PLANARCONFIG_SEPARATE;
  std::vector<uint32_t> raster;
  if (uint64_t(form.Width) * perStrip * 4 > platform::RasterBudgetBytes) return false;
  raster.resize(size_t(form.Width) * perStrip);
  for (uint32_t s = 0; s < strips; ++s) {
    const uint32_t y = s * perStrip, count = std::min(perStrip, form.Height - y);
    // Old-style JPEG reads its data itself.
    for (unsigned p = 0; form.Compression != COMPRESSION_OJPEG && p < (separate ? form.Samples : 1u); ++p)
      if (!Readable(tiff, page.First.File, p * strips + s, static_cast<uint64_t>(TIFFVStripSize(tiff, count)),
                    static_cast<uint64_t>(TIFFStripSize(tiff)), form.Compression == COMPRESSION_NONE))
        return false;
    if (TIFFReadRGBAStripExt(tiff, y, raster.data(), 1) != 1 || page.Failed()) return false;
    for (uint32_t r = 0; r < count; ++r) {
      uint8_t *colour = nullptr, *opacity = nullptr;
      if (!rows.Next(colour, opacity)) return false;
      PutRgba(raster.data() + size_t(count - 1 - r) * form.Width, colour, form.Width);
      if (!rows.Commit()) return false;
    }
  }
  return true;
}

// A row of tiles at a time through libtiff's RGBA of each tile, whose rows come last
// first. libtiff takes an uncompressed tile for such a tile only when its byte count is
// the tile's size and its data buffer is as large (as the file's own bytes are, mapped):
// it reads them into a buffer of that size.
bool ReadRgbaTiles(Page& page, Rows& rows) {
  const Form& form = page.Shape;
  TIFF* tiff = page.First.Tiff.get();
  uint32_t tileWidth = 0, tileLength = 0;
  if (!RgbaReady(tiff) || !TileSides(tiff, tileWidth, tileLength)) return false;
  const uint32_t across = (form.Width - 1) / tileWidth + 1;
  const bool uncompressed = form.Compression == COMPRESSION_NONE, separate = form.Planar == PLANARCONFIG_SEPARATE;
  const uint64_t tileBytes = static_cast<uint64_t>(TIFFTileSize(tiff));
  if (uint64_t(tileWidth) * tileLength * 4 > platform::RasterBudgetBytes) return false;
  std::vector<uint32_t> raster(size_t(tileWidth) * tileLength);
  std::vector<uint8_t> colours, opacities;
  if (uncompressed && (!Allocate(page.First.BlockData, tileBytes) ||
                       !TIFFReadBufferSetup(tiff, page.First.BlockData.data(), static_cast<tmsize_t>(tileBytes))))
    return false;
  for (uint32_t y = 0; y < form.Height; y += tileLength) {
    const uint32_t count = std::min(tileLength, form.Height - y);
    for (uint32_t t = 0; t < across; ++t) {
      const uint32_t x = t * tileWidth, columns = std::min(tileWidth, form.Width - x);
      for (unsigned p = 0; form.Compression != COMPRESSION_OJPEG && p < (separate ? form.Samples : 1u); ++p) {
        const uint32_t index = TIFFComputeTile(tiff, x, y, 0, static_cast<uint16_t>(p));
        const uint64_t bytes = TIFFGetStrileByteCount(tiff, index);
        // libtiff's guard against a tile's buffer of more than 100 MB for a byte count
        // a thousand times smaller.
        const bool implausible = !uncompressed && tileBytes > 100000000 && bytes < tileBytes / 1000;
        if (!Readable(tiff, page.First.File, index, tileBytes, tileBytes, uncompressed) || implausible ||
            (uncompressed && bytes != tileBytes))
          return false;
      }
      if (TIFFReadRGBATileExt(tiff, x, y, raster.data(), 1) != 1 || page.Failed()) return false;
      if (colours.empty() && !Allocate(colours, uint64_t(form.Width) * tileLength * 3)) return false;
      for (uint32_t r = 0; r < count; ++r)
        PutRgba(raster.data() + size_t(tileLength - 1 - r) * tileWidth, colours.data() + (size_t(r) * form.Width + x) * 3,
                columns);
      if (!rows.KeepGoing()) return false;
    }
    if (!GiveBand(rows, colours, opacities, form.Width, count)) return false;
  }
  return true;
}

// The page's blocks as libtiff reads them.
TiffBlocks BlocksOf(TIFF* tiff, const Form& form) {
  TiffBlocks blocks;
  blocks.Width = form.Width;
  blocks.Height = form.Height;
  blocks.Samples = std::max<uint64_t>(form.Samples, 1);
  blocks.Bits = std::max<uint64_t>(form.Bits, 1);
  blocks.Separate = form.Planar == PLANARCONFIG_SEPARATE && form.Samples > 1;
  blocks.Tiled = TIFFIsTiled(tiff);
  blocks.Photometric = form.Photometric;
  blocks.Compression = form.Compression;
  blocks.Alpha = form.AlphaSample >= 0;
  uint32_t width = 0, length = 0;
  if (blocks.Tiled) {
    TileSides(tiff, width, length);
  } else {
    width = form.Width;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &length);
    if (length == 0 || length > form.Height) length = form.Height;
  }
  blocks.BlockWidth = width;
  blocks.BlockRows = length;
  return blocks;
}

}  // namespace

bool DecodeTiffRows(ReadStream& file, RowSink& sink, const InkConversion* inks, bool keepAlpha) {
  SilenceLibrary();
  // What libtiff may allocate, and the buffers of ours, are what the row decode of the
  // page the directory declares is counted for; a hostile directory asks for no more.
  const uint64_t begin = file.Position();
  TiffLayout layout;
  if (!ReadTiffLayout(file, layout, nullptr)) return false;
  const TiffBlocks counted = TiffBlocksOf(layout);
  const uint64_t limit = TiffLibraryBytes(layout);
  std::unique_ptr<Handle> first = OpenHandle(file, begin, limit);
  if (!first) return false;
  TIFF* tiff = first->Tiff.get();
  uint16_t photometric = 0, compression = COMPRESSION_NONE;
  TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
  Form form;
  const bool rgba = TiffConvertsToRgba(photometric, compression);
  if (rgba ? !ReadFields(tiff, form) : !ReadForm(tiff, form, inks)) return false;
  // The header reader's size, which the size rule was applied to, is the one decoded.
  if (form.Width != layout.Width || form.Height != layout.Height || form.Width > INT32_MAX || form.Height > INT32_MAX)
    return false;
  if (keepAlpha && !rgba) FindAlpha(tiff, form);
  Page page{*first, file, begin, limit, form, BlocksOf(tiff, form)};
  page.Blocks.BlockData = counted.BlockData;
  const uint64_t own = TiffOwnBytes(page.Blocks);
  if (page.Blocks.BlockWidth == 0 || page.Blocks.BlockRows == 0 || own > platform::RasterBudgetBytes ||
      own > TiffOwnBytes(counted) || TiffHandles(page.Blocks) > TiffHandles(counted))
    return false;
  Rows rows(sink, form);
  BlockDecoder decoders(page);
  switch (TiffReadingOf(page.Blocks)) {
    case TiffReading::Strips: return decoders.Open() && ReadStrips(page, rows, decoders);
    case TiffReading::Rows: return ReadRows(page, rows);
    case TiffReading::Tiles: return decoders.Open() && ReadTiles(page, rows, decoders);
    case TiffReading::RgbaStrips: return ReadRgbaStrips(page, rows);
    case TiffReading::RgbaTiles: return ReadRgbaTiles(page, rows);
  }
  return false;
}

BitmapPtr DecodeTiff(const uint8_t* data, size_t size, const InkConversion* inks, bool keepAlpha) {
  ByteViewStream stream(data, size);
  BitmapRowSink picture;
  if (!DecodeTiffRows(stream, picture, inks, keepAlpha)) return nullptr;
  return picture.Take();
}
