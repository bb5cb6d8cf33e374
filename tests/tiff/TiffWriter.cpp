/*
 * Encodes a synthetic picture as a TIFF wholly in memory. WriteTiff gives libtiff callbacks over a
 * growable byte vector with a position, sets the tags, feeds it the rows or tiles that Packed
 * builds from PatternSample, and returns the vector. Samples depend on the form and the
 * coordinates alone, so a caller can work out what a decode should give. Tags go in before the
 * first pixels, and the handle is closed before the bytes are taken.
 */
#include "tests/tiff/TiffWriter.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace tifftest {

namespace {

struct MemoryFile {
  std::vector<uint8_t> Bytes;
  uint64_t Offset = 0;
};

MemoryFile& FileOf(thandle_t handle) { return *static_cast<MemoryFile*>(handle); }

tmsize_t ReadMemory(thandle_t handle, void* buffer, tmsize_t size) {
  MemoryFile& file = FileOf(handle);
  // A position at or past the end leaves 0 bytes, so the subtraction cannot wrap; with 10 bytes
  // and Offset 8, a request for 4 gives 2.
  const uint64_t left = file.Offset < file.Bytes.size() ? file.Bytes.size() - file.Offset : 0;
  const size_t count = static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(size), left));
  if (count > 0) std::memcpy(buffer, file.Bytes.data() + file.Offset, count);
  file.Offset += count;
  return static_cast<tmsize_t>(count);
}

tmsize_t WriteMemory(thandle_t handle, void* buffer, tmsize_t size) {
  MemoryFile& file = FileOf(handle);
  const uint64_t end = file.Offset + static_cast<uint64_t>(size);
  // Writing past the end grows the vector, with zeros in any gap left by a seek; rewriting earlier
  // bytes keeps the length.
  if (end > file.Bytes.size()) file.Bytes.resize(static_cast<size_t>(end));
  std::memcpy(file.Bytes.data() + file.Offset, buffer, static_cast<size_t>(size));
  file.Offset = end;
  return size;
}

toff_t SeekMemory(thandle_t handle, toff_t offset, int whence) {
  MemoryFile& file = FileOf(handle);
  // A negative offset arrives as a huge unsigned value and the sum wraps to the right place:
  // SEEK_CUR at 10 with -4 gives 6.
  const uint64_t base = whence == SEEK_CUR ? file.Offset : whence == SEEK_END ? file.Bytes.size() : 0;
  return file.Offset = base + offset;
}

int CloseMemory(thandle_t) { return 0; }
toff_t SizeOfMemory(thandle_t handle) { return FileOf(handle).Bytes.size(); }

struct Closer {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

// Packs samples [first, first + count) of `width` pixels of row y, from x0 on.
std::vector<uint8_t> Packed(const TiffForm& form, uint32_t y, uint32_t x0, uint32_t width, unsigned first,
                            unsigned count) {
  std::vector<uint8_t> row((uint64_t(width) * count * form.Bits + 7) / 8, 0);
  for (uint32_t x = 0; x < width; ++x)
    for (unsigned c = 0; c < count; ++c) {
      // Edge tiles reach beyond the picture; they keep their full size, and the samples outside
      // are 0.
      const bool inside = x0 + x < form.Width && y < form.Height;
      const uint32_t v = inside ? PatternSample(form, x0 + x, y, first + c) : 0;
      const uint64_t i = uint64_t(x) * count + c;
      if (form.Bits == 16) {
        const uint16_t s = static_cast<uint16_t>(v);
        std::memcpy(&row[2 * i], &s, 2);
      } else if (form.Bits == 8) {
        row[i] = static_cast<uint8_t>(v);
      } else {
        // The first sample takes the high bits: with 2 bits, sample 5 starts at bit 10, so it goes
        // into byte 1 shifted left by 8 - 2 - 2 = 4. This needs depths that divide 8, or a sample
        // would straddle two bytes.
        const uint64_t bit = i * form.Bits;
        row[bit / 8] |= static_cast<uint8_t>(v << (8 - form.Bits - bit % 8));
      }
    }
  return row;
}

}  // namespace

uint32_t PatternSample(const TiffForm& form, uint32_t x, uint32_t y, unsigned c) {
  const uint32_t max = (1u << form.Bits) - 1;
  // At 8 bits, alpha is 0 at (0, 0), 255 at (5, 0) and 127 at (6, 0), so clear, opaque and
  // half-clear pixels all occur.
  if (form.Alpha && c + 1 == form.Samples) return (x / 5 + y / 3) % 4 == 0 ? 0 : (x * 3 + y) % 2 ? max : max / 2;
  // Bands of gradients, a block of another colour, and for narrow samples stripes.
  if (form.Bits < 8) return ((x / 7 + y / 5 + c) % 3 == 0) ? max : ((x + y) / 13) % (max + 1);
  const uint32_t level = c % 3 == 0 ? x * 255 / std::max<uint32_t>(form.Width - 1, 1)
                         : c % 3 == 1 ? y * 255 / std::max<uint32_t>(form.Height - 1, 1)
                                      : ((x / 32 + y / 24) % 2 ? 210 : 40);
  // The middle third both ways, limits excluded: in a 64 x 48 picture, x from 22 to 42 and y from
  // 17 to 31.
  const bool block = x * 3 > form.Width && x * 3 < 2 * form.Width && y * 3 > form.Height && y * 3 < 2 * form.Height;
  const uint32_t high = block ? 255 - level : level;
  return form.Bits == 16 ? high << 8 | ((x * 37 + y * 11 + c * 101) & 255) : high;
}

std::vector<uint8_t> WriteTiff(const TiffForm& form) {
  MemoryFile file;
  // Declared after file and so destroyed before it: an early return still closes the handle while
  // the callbacks have a vector to write to.
  std::unique_ptr<TIFF, Closer> out(TIFFClientOpen("memory", "w", &file, ReadMemory, WriteMemory, SeekMemory,
                                                   CloseMemory, SizeOfMemory, nullptr, nullptr));
  if (!out) return {};
  TIFF* t = out.get();
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, form.Width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, form.Height);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, form.Bits);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, form.Samples);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, form.Planar);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, form.Photometric);
  if (form.Alpha) {
    const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
  }
  // The codec brings its own tags, such as predictor and JPEG quality, so it is chosen before
  // those are set.
  if (!TIFFSetField(t, TIFFTAG_COMPRESSION, form.Compression)) return {};
  if (form.Predictor != 1) TIFFSetField(t, TIFFTAG_PREDICTOR, form.Predictor);
  if (form.Compression == COMPRESSION_JPEG) TIFFSetField(t, TIFFTAG_JPEGQUALITY, 90);
  const bool separate = form.Planar == PLANARCONFIG_SEPARATE;
  // Three separate samples make three passes of one sample per pixel; contiguous ones make a
  // single pass of three.
  const unsigned planes = separate ? form.Samples : 1, perPixel = separate ? 1 : form.Samples;
  if (form.TileSide) {
    TIFFSetField(t, TIFFTAG_TILEWIDTH, form.TileSide);
    TIFFSetField(t, TIFFTAG_TILELENGTH, form.TileSide);
    const uint32_t side = form.TileSide;
    std::vector<uint8_t> tile;
    for (unsigned p = 0; p < planes; ++p)
      for (uint32_t ty = 0; ty < form.Height; ty += side)
        for (uint32_t tx = 0; tx < form.Width; tx += side) {
          tile.clear();
          for (uint32_t y = ty; y < ty + side; ++y) {
            const std::vector<uint8_t> row = Packed(form, y, tx, side, separate ? p : 0, perPixel);
            tile.insert(tile.end(), row.begin(), row.end());
          }
          if (TIFFWriteTile(t, tile.data(), tx, ty, 0, static_cast<uint16_t>(p)) < 0) return {};
        }
  } else {
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, form.RowsPerStrip ? form.RowsPerStrip : form.Height);
    for (unsigned p = 0; p < planes; ++p)
      for (uint32_t y = 0; y < form.Height; ++y) {
        std::vector<uint8_t> row = Packed(form, y, 0, form.Width, separate ? p : 0, perPixel);
        if (TIFFWriteScanline(t, row.data(), y, static_cast<uint16_t>(p)) < 0) return {};
      }
  }
  if (!TIFFWriteDirectory(t)) return {};
  // Closing may still write through the callbacks, so it comes before the bytes are moved out.
  out.reset();
  return std::move(file.Bytes);
}

}  // namespace tifftest
