#include "codecs/HeifDecoder.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <vector>

#include "codecs/BitmapRowSink.h"
#include "codecs/HeifContext.h"
#include "codecs/HeifFile.h"
#include "codecs/Rgb24Raster.h"
#include "image/ParallelUnits.h"
#include "platform/RasterLayout.h"

namespace {

struct DecodingOptionsRelease {
  void operator()(heif_decoding_options* options) const { heif_decoding_options_free(options); }
};

void RowOf8Bits(const uint8_t* rgb, uint8_t* row, int32_t width) {
  for (int32_t x = 0; x < width; ++x, rgb += 3) PutPixel(row, x, rgb[0], rgb[1], rgb[2]);
}

// Samples of `bits` in little-endian 16-bit words, rounded to the nearest of 256 levels.
void RowOfDeepSamples(const uint8_t* rgb, uint8_t* row, int32_t width, int bits) {
  // With 10 bits top is 1023, and a sample of 512 becomes (512 * 255 + 511) / 1023 = 128. Even
  // 16-bit samples keep the product within 32 bits.
  const uint32_t top = (uint32_t(1) << bits) - 1;
  auto level = [top](const uint8_t* word) {
    // Without the clamp a word above top would wrap in the cast: 1030 at 10 bits gives 257, stored
    // as 1.
    const uint32_t v = std::min<uint32_t>(uint32_t(word[0]) | uint32_t(word[1]) << 8, top);
    return static_cast<uint8_t>((v * 255 + top / 2) / top);
  };
  for (int32_t x = 0; x < width; ++x, rgb += 6) PutPixel(row, x, level(rgb), level(rgb + 2), level(rgb + 4));
}

// Red, green, blue and alpha samples (8 bits, or `bits` in 16-bit little-endian words) to
// a row of colours and one of opacity; premultiplied colours are divided back where the
// opacity is neither 0 nor full.
void RowWithAlpha(const uint8_t* rgba, uint8_t* row, uint8_t* alpha, int32_t width, int bits, bool premultiplied) {
  const uint32_t top = bits > 8 ? (uint32_t(1) << bits) - 1 : 255;
  auto level = [&](const uint8_t* at) {
    if (bits <= 8) return at[0];
    const uint32_t v = std::min<uint32_t>(uint32_t(at[0]) | uint32_t(at[1]) << 8, top);
    return static_cast<uint8_t>((v * 255 + top / 2) / top);
  };
  const int step = bits > 8 ? 2 : 1;
  for (int32_t x = 0; x < width; ++x, rgba += 4 * step) {
    uint8_t c[3] = {level(rgba), level(rgba + step), level(rgba + 2 * step)};
    const unsigned a = level(rgba + 3 * step);
    // A stored 100 under opacity 128 becomes (100 * 255 + 64) / 128 = 199. A colour above its
    // opacity would pass 255, hence the cap; opacity 0 would divide by zero.
    if (premultiplied && a > 0 && a < 255)
      for (uint8_t& v : c) v = static_cast<uint8_t>(std::min(255u, (v * 255u + a / 2) / a));
    PutPixel(row, x, c[0], c[1], c[2]);
    alpha[x] = static_cast<uint8_t>(a);
  }
}

using DecodingOptionsPtr = std::unique_ptr<heif_decoding_options, DecodingOptionsRelease>;

// The options of every decode: damaged data is refused rather than shown in part, and the
// codec decodes on the calling thread (and a grid's tile threads): the read-ahead runs
// loads in parallel already.
DecodingOptionsPtr DecodingOptions(bool applyTransforms) {
  DecodingOptionsPtr options(heif_decoding_options_alloc());
  if (!options) return nullptr;
  options->ignore_transformations = applyTransforms ? 0 : 1;
  options->strict_decoding = 1;
  options->num_codec_threads = 1;
  return options;
}

heif_chroma InterleavedChroma(bool deep, bool alpha) {
  return alpha ? (deep ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RGBA)
               : (deep ? heif_chroma_interleaved_RRGGBB_LE : heif_chroma_interleaved_RGB);
}

// Interleaved samples of `width` pixels to a row of colours (and opacity with alpha).
void ConvertRow(const uint8_t* source, uint8_t* row, uint8_t* opacity, int32_t width, int range, bool deep, bool alpha,
                bool premultiplied) {
  if (alpha)
    RowWithAlpha(source, row, opacity, width, deep ? range : 8, premultiplied);
  else if (deep)
    RowOfDeepSamples(source, row, width, range);
  else
    RowOf8Bits(source, row, width);
}

// What a tile in flight holds beside its converted copy, in samples a pixel: the codec's
// picture and libheif's copy of its planes (measured: at most 4.5 for 10-bit 4:4:4), and
// an alpha image's two more.
constexpr uint64_t TileFlightSamples = 5;
constexpr uint64_t AlphaFlightSamples = 2;
// A context: libheif's state and the structures it makes of the boxes it read.
constexpr uint64_t ContextBytes = uint64_t(256) << 10;
constexpr uint64_t ContextBytesPerBoxByte = 8;

enum class GridOutcome { NotRows, Decoded, Failed };

// A tile converted by libheif, with where its rows are.
struct DecodedTile {
  HeifImagePtr Image;
  const uint8_t* Rows = nullptr;
  int Stride = 0;
  int Range = 0;
};

GridOutcome DecodeGridRows(ReadStream& file, RowSink& sink, bool keepAlpha) {
  HeifSharedFile shared(file);
  const int tilesAtOnce = HeifTilesAtOnce();
  std::vector<std::unique_ptr<HeifStreamContext>> contexts(static_cast<size_t>(tilesAtOnce));
  std::vector<HeifHandlePtr> images(static_cast<size_t>(tilesAtOnce));
  contexts[0] = std::make_unique<HeifStreamContext>();
  if (!contexts[0]->Open(shared, 0)) return GridOutcome::NotRows;
  images[0] = PrimaryHeifImage(contexts[0]->Get());
  if (!images[0]) return GridOutcome::NotRows;
  const heif_image_handle* image = images[0].get();
  const HeifGridRows grid = GridRowsOf(contexts[0]->Get(), image);
  if (!grid.Rows) return GridOutcome::NotRows;

  const heif_image_tiling& tiling = grid.Tiling;
  const int bits = std::max(heif_image_handle_get_luma_bits_per_pixel(image),
                            heif_image_handle_get_chroma_bits_per_pixel(image));
  const bool deep = bits > 8;
  const bool alpha = keepAlpha && heif_image_handle_has_alpha_channel(image);
  const bool premultiplied = alpha && heif_image_handle_is_premultiplied_alpha(image);
  const uint64_t tileWidth = tiling.tile_width, tileHeight = tiling.tile_height;
  // The grid's tiles beyond its sides are not decoded, as libheif does not decode them.
  const uint32_t columns = static_cast<uint32_t>((tiling.image_width + tileWidth - 1) / tileWidth);
  const uint32_t rows = static_cast<uint32_t>((tiling.image_height + tileHeight - 1) / tileHeight);
  if (bits > 16 || tiling.image_width > uint32_t(std::numeric_limits<int32_t>::max()) ||
      tiling.image_height > uint32_t(std::numeric_limits<int32_t>::max()) ||
      !platform::RasterFits(uint64_t(columns) * tileWidth, tileHeight, (deep ? 16 : 8) * (alpha ? 4 : 3)))
    return GridOutcome::Failed;
  RowForm form;
  form.Width = static_cast<int32_t>(tiling.image_width);
  form.Height = static_cast<int32_t>(tiling.image_height);
  form.Alpha = alpha;
  const DecodingOptionsPtr options = DecodingOptions(false);
  if (!options) return GridOutcome::Failed;
  const heif_chroma chroma = InterleavedChroma(deep, alpha);
  const int threads = static_cast<int>(std::min<uint32_t>(static_cast<uint32_t>(tilesAtOnce), columns));

  std::vector<DecodedTile> tiles(columns);
  std::atomic<bool> failed{false}, stopped{false};
  uint32_t tileRow = 0;
  // Each thread decodes through a context of its own: libheif decodes one tile of a grid
  // at a time.
  auto decodeTile = [&](int32_t unit, int thread) {
    if (failed.load() || stopped.load()) return;
    const size_t t = static_cast<size_t>(thread);
    if (!images[t]) {
      contexts[t] = std::make_unique<HeifStreamContext>();
      if (contexts[t]->Open(shared, 0)) images[t] = PrimaryHeifImage(contexts[t]->Get());
      if (!images[t]) {
        failed.store(true);
        return;
      }
    }
    heif_image* decoded = nullptr;
    const heif_error error = heif_image_handle_decode_image_tile(images[t].get(), &decoded, heif_colorspace_RGB, chroma,
                                                                 options.get(), static_cast<uint32_t>(unit), tileRow);
    DecodedTile& tile = tiles[static_cast<size_t>(unit)];
    tile.Image.reset(decoded);
    if (error.code != heif_error_Ok || !decoded ||
        heif_image_get_width(decoded, heif_channel_interleaved) != static_cast<int>(tileWidth) ||
        heif_image_get_height(decoded, heif_channel_interleaved) != static_cast<int>(tileHeight)) {
      failed.store(true);
      return;
    }
    tile.Rows = heif_image_get_plane_readonly(decoded, heif_channel_interleaved, &tile.Stride);
    tile.Range = heif_image_get_bits_per_pixel_range(decoded, heif_channel_interleaved);
    if (!tile.Rows || tile.Stride <= 0 || (deep && (tile.Range <= 8 || tile.Range > 16))) failed.store(true);
  };
  struct Pause {
    RowSink& Sink;
    std::atomic<bool>& Stopped;
    static void Wait(void* context) {
      Pause& pause = *static_cast<Pause*>(context);
      if (!pause.Stopped.load() && !pause.Sink.KeepGoing()) pause.Stopped.store(true);
    }
  } pause{sink, stopped};
  const SafePoint point{&Pause::Wait, &pause};

  for (; tileRow < rows; ++tileRow) {
    RunUnits(threads, static_cast<int32_t>(columns), point, decodeTile);
    if (stopped.load() || failed.load()) return GridOutcome::Failed;
    // Every tile of the grid is rounded alike, as libheif converts the whole grid at once.
    for (const DecodedTile& tile : tiles)
      if (tile.Range != tiles[0].Range) return GridOutcome::Failed;
    if (tileRow == 0 && !sink.Begin(form)) return GridOutcome::Failed;
    const uint64_t top = uint64_t(tileRow) * tileHeight;
    const int32_t count = static_cast<int32_t>(std::min<uint64_t>(tileHeight, tiling.image_height - top));
    for (int32_t y = 0; y < count; ++y) {
      uint8_t* row = sink.ColourRow();
      uint8_t* opacity = alpha ? sink.OpacityRow() : nullptr;
      for (uint32_t tx = 0; tx < columns; ++tx) {
        const DecodedTile& tile = tiles[tx];
        const uint64_t left = uint64_t(tx) * tileWidth;
        const int32_t width = static_cast<int32_t>(std::min<uint64_t>(tileWidth, tiling.image_width - left));
        ConvertRow(tile.Rows + static_cast<size_t>(y) * static_cast<size_t>(tile.Stride), row + 3 * left,
                   opacity ? opacity + left : nullptr, width, tile.Range, deep, alpha, premultiplied);
      }
      if (!sink.Commit()) return GridOutcome::Failed;
    }
    for (DecodedTile& tile : tiles) tile = DecodedTile{};
  }
  return GridOutcome::Decoded;
}

}  // namespace

bool DecodeHeifRows(ReadStream& file, RowSink& sink, bool keepAlpha) {
  return DecodeGridRows(file, sink, keepAlpha) == GridOutcome::Decoded;
}

BitmapPtr DecodeHeif(const uint8_t* data, size_t size, bool applyTransforms, bool keepAlpha) {
  ByteViewStream stream(data, size);
  BitmapRowSink picture;
  switch (DecodeGridRows(stream, picture, keepAlpha)) {
    case GridOutcome::Decoded: return picture.Take();
    case GridOutcome::Failed: return nullptr;
    case GridOutcome::NotRows: break;
  }
  return DecodeHeifImage(data, size, applyTransforms, keepAlpha);
}

BitmapPtr DecodeHeifImage(const uint8_t* data, size_t size, bool applyTransforms, bool keepAlpha) {
  HeifContextPtr context = MakeHeifContext();
  if (!context || heif_context_read_from_memory_without_copy(context.get(), data, size, nullptr).code != heif_error_Ok)
    return nullptr;
  HeifHandlePtr image = PrimaryHeifImage(context.get());
  if (!image) return nullptr;
  if (TilesShareChroma(image.get())) heif_context_set_max_decoding_threads(context.get(), 0);
  const int64_t width = applyTransforms ? heif_image_handle_get_width(image.get())
                                        : heif_image_handle_get_ispe_width(image.get());
  const int64_t height = applyTransforms ? heif_image_handle_get_height(image.get())
                                         : heif_image_handle_get_ispe_height(image.get());
  const int bits = std::max(heif_image_handle_get_luma_bits_per_pixel(image.get()),
                            heif_image_handle_get_chroma_bits_per_pixel(image.get()));
  const bool deep = bits > 8;
  const bool alpha = keepAlpha && heif_image_handle_has_alpha_channel(image.get());
  const bool premultiplied = alpha && heif_image_handle_is_premultiplied_alpha(image.get());
  // The raster budget holds for libheif's interleaved rows as for ours.
  if (width <= 0 || height <= 0 || bits > 16 ||
      !platform::RasterFits(static_cast<uint64_t>(width), static_cast<uint64_t>(height),
                            (deep ? 16 : 8) * (alpha ? 4 : 3)))
    return nullptr;
  const DecodingOptionsPtr options = DecodingOptions(applyTransforms);
  if (!options) return nullptr;
  heif_image* decodedImage = nullptr;
  const heif_error error = heif_decode_image(image.get(), &decodedImage, heif_colorspace_RGB,
                                             InterleavedChroma(deep, alpha), options.get());
  HeifImagePtr decoded(decodedImage);
  if (error.code != heif_error_Ok || !decoded) return nullptr;
  if (heif_image_get_width(decoded.get(), heif_channel_interleaved) != width ||
      heif_image_get_height(decoded.get(), heif_channel_interleaved) != height)
    return nullptr;
  int stride = 0;
  const uint8_t* rows = heif_image_get_plane_readonly(decoded.get(), heif_channel_interleaved, &stride);
  const int range = heif_image_get_bits_per_pixel_range(decoded.get(), heif_channel_interleaved);
  if (!rows || stride <= 0 || (deep && (range <= 8 || range > 16))) return nullptr;
  BitmapPtr result = MakeRgb24Bitmap(width, height);
  if (!result || (alpha && !result->MakeAlpha(255))) return nullptr;
  for (int32_t y = 0; y < static_cast<int32_t>(height); ++y)
    ConvertRow(rows + static_cast<size_t>(y) * static_cast<size_t>(stride), result->Row(y),
               alpha ? result->AlphaRow(y) : nullptr, static_cast<int32_t>(width), range, deep, alpha, premultiplied);
  return result;
}

uint64_t HeifRowDecodeBytes(const PictureHeader& header) {
  if (!header.HeifRows || header.HeifTileWidth <= 0 || header.HeifTileHeight <= 0 || header.Width <= 0) return UINT64_MAX;
  const uint64_t tileWidth = static_cast<uint64_t>(header.HeifTileWidth);
  const uint64_t tileHeight = static_cast<uint64_t>(header.HeifTileHeight);
  const uint64_t columns = (static_cast<uint64_t>(header.Width) + tileWidth - 1) / tileWidth;
  if (tileWidth > (uint64_t(1) << 32) || tileHeight > (uint64_t(1) << 32) || columns > 256 ||
      header.HeifBoxBytes > (uint64_t(1) << 40))
    return UINT64_MAX;
  const uint64_t threads = std::min<uint64_t>(static_cast<uint64_t>(HeifTilesAtOnce()), columns);
  const uint64_t sampleBytes = header.HeifBitDepth > 8 ? 2 : 1;
  const uint64_t channels = header.HeifAlpha ? 4 : 3;
  const uint64_t tile = tileWidth * tileHeight * sampleBytes;
  // A row of tiles converted to interleaved samples, held until its rows are given.
  const uint64_t row = columns * tile * channels;
  // Each thread's tile in flight: the codec's pictures, libheif's planes and their
  // converted copy.
  const uint64_t flight = threads * tile * (TileFlightSamples + (header.HeifAlpha ? AlphaFlightSamples : 0) + channels);
  // Each thread's context: what libheif made of the boxes, and its own state.
  const uint64_t contexts = threads * (ContextBytes + ContextBytesPerBoxByte * header.HeifBoxBytes);
  return row + flight + contexts;
}
