/*
 * Turns a HEIF file held in memory into an Rgb24 bitmap, with an alpha plane on request.
 * DecodeHeif checks size and depth on the image handle before libheif decodes, then asks for
 * interleaved RGB or RGBA, in bytes or 16-bit words. That layout decides which row function
 * converts the lines. A failure at any step returns nullptr, and the owning pointers release what
 * libheif had handed out by then.
 */
#include "codecs/HeifDecoder.h"

#include <algorithm>

#include "codecs/HeifContext.h"
#include "codecs/Rgb24Raster.h"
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

}  // namespace

BitmapPtr DecodeHeif(const uint8_t* data, size_t size, bool applyTransforms, bool keepAlpha) {
  HeifContextPtr context = MakeHeifContext();
  // libheif reads from `data` itself, so the bytes must stay in place until the context is freed
  // when this function returns.
  if (!context || heif_context_read_from_memory_without_copy(context.get(), data, size, nullptr).code != heif_error_Ok)
    return nullptr;
  HeifHandlePtr image = PrimaryHeifImage(context.get());
  if (!image) return nullptr;
  // This choice must agree with ignore_transformations below, because the decoded image is
  // compared with these sides.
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
  std::unique_ptr<heif_decoding_options, DecodingOptionsRelease> options(heif_decoding_options_alloc());
  if (!options) return nullptr;
  options->ignore_transformations = applyTransforms ? 0 : 1;
  // Damaged data is refused rather than shown in part.
  options->strict_decoding = 1;
  // The codec decodes on this thread (and a grid's tile threads): the read-ahead runs
  // loads in parallel already.
  options->num_codec_threads = 1;
  heif_image* decodedImage = nullptr;
  const heif_error error = heif_decode_image(image.get(), &decodedImage, heif_colorspace_RGB,
                                             alpha ? (deep ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RGBA)
                                                   : (deep ? heif_chroma_interleaved_RRGGBB_LE : heif_chroma_interleaved_RGB),
                                             options.get());
  // Owned before the error is looked at, so an image is released on either path.
  HeifImagePtr decoded(decodedImage);
  if (error.code != heif_error_Ok || !decoded) return nullptr;
  // The row loop reads by width and height; a smaller decoded image would be read past its end.
  if (heif_image_get_width(decoded.get(), heif_channel_interleaved) != width ||
      heif_image_get_height(decoded.get(), heif_channel_interleaved) != height)
    return nullptr;
  int stride = 0;
  const uint8_t* rows = heif_image_get_plane_readonly(decoded.get(), heif_channel_interleaved, &stride);
  // The significant bits of a sample, not the 16 it is stored in: the row functions scale by this.
  const int range = heif_image_get_bits_per_pixel_range(decoded.get(), heif_channel_interleaved);
  // RowWithAlpha takes 8 bits or fewer as single bytes, so such a range would make it step wrongly
  // through 16-bit words.
  if (!rows || stride <= 0 || (deep && (range <= 8 || range > 16))) return nullptr;
  BitmapPtr result = MakeRgb24Bitmap(width, height);
  if (!result || (alpha && !result->MakeAlpha(255))) return nullptr;
  for (int32_t y = 0; y < static_cast<int32_t>(height); ++y) {
    // Rows are found by the stride, as libheif may pad them beyond the pixels.
    const uint8_t* source = rows + static_cast<size_t>(y) * static_cast<size_t>(stride);
    if (alpha)
      RowWithAlpha(source, result->Row(y), result->AlphaRow(y), static_cast<int32_t>(width), deep ? range : 8,
                   premultiplied);
    else if (deep)
      RowOfDeepSamples(source, result->Row(y), static_cast<int32_t>(width), range);
    else
      RowOf8Bits(source, result->Row(y), static_cast<int32_t>(width));
  }
  return result;
}
