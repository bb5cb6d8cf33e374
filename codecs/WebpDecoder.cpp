#include "codecs/WebpDecoder.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <webp/decode.h>
#include <webp/demux.h>

#include "codecs/Rgb24Raster.h"
#include "platform/RasterLayout.h"

namespace {

struct AnimationDecoderDelete {
  void operator()(WebPAnimDecoder* decoder) const { WebPAnimDecoderDelete(decoder); }
};
using AnimationDecoder = std::unique_ptr<WebPAnimDecoder, AnimationDecoderDelete>;

// Decodes a still picture straight into the Bitmap's rows. They run bottom-up, and libwebp
// is given them as rows that run top-down (its row arithmetic wraps around with a stride
// that goes down in memory): the picture comes upside down and is turned over after.
BitmapPtr DecodeStill(const uint8_t* data, size_t size, int width, int height) {
  BitmapPtr result = MakeRgb24Bitmap(width, height);
  if (!result) return nullptr;
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return nullptr;
  config.options.use_threads = 0;
  config.output.colorspace = MODE_BGR;
  config.output.is_external_memory = 1;
  const int32_t stride = result->RowStride();
  const size_t rowBytes = 3 * static_cast<size_t>(width);
  config.output.u.RGBA.rgba = result->Row(height - 1);
  config.output.u.RGBA.stride = stride;
  config.output.u.RGBA.size = static_cast<size_t>(stride) * static_cast<size_t>(height - 1) + rowBytes;
  const VP8StatusCode status = WebPDecode(data, size, &config);
  WebPFreeDecBuffer(&config.output);
  if (status != VP8_STATUS_OK) return nullptr;
  for (int y = 0; y < height / 2; ++y) std::swap_ranges(result->Row(y), result->Row(y) + rowBytes, result->Row(height - 1 - y));
  return result;
}

// Blue, green, red and alpha rows, top-down, split into the picture's colours and opacity.
BitmapPtr SplitBgra(const uint8_t* bgra, int width, int height) {
  BitmapPtr result = MakeRgb24Bitmap(width, height);
  if (!result || !result->MakeAlpha(255)) return nullptr;
  for (int y = 0; y < height; ++y) {
    const uint8_t* in = bgra + 4 * static_cast<size_t>(width) * static_cast<size_t>(y);
    uint8_t* out = result->Row(y);
    uint8_t* alpha = result->AlphaRow(y);
    for (int x = 0; x < width; ++x, in += 4, out += 3) {
      std::memcpy(out, in, 3);
      alpha[x] = in[3];
    }
  }
  return result;
}

// A still with alpha, kept: decoded as blue, green, red, alpha (not premultiplied), then
// split.
BitmapPtr DecodeStillWithAlpha(const uint8_t* data, size_t size, int width, int height) {
  if (!platform::RasterFits(static_cast<uint64_t>(width), static_cast<uint64_t>(height), 32)) return nullptr;
  std::vector<uint8_t> bgra;
  try {
    bgra.resize(4 * static_cast<size_t>(width) * static_cast<size_t>(height));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return nullptr;
  config.options.use_threads = 0;
  config.output.colorspace = MODE_BGRA;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = bgra.data();
  config.output.u.RGBA.stride = 4 * width;
  config.output.u.RGBA.size = bgra.size();
  const VP8StatusCode status = WebPDecode(data, size, &config);
  WebPFreeDecBuffer(&config.output);
  if (status != VP8_STATUS_OK) return nullptr;
  return SplitBgra(bgra.data(), width, height);
}

// The first frame of an animation as libwebp's animation decoder composes it on the
// canvas, its alpha dropped.
BitmapPtr DecodeFirstFrame(const uint8_t* data, size_t size, int width, int height, bool keepAlpha) {
  // The decoder holds two canvases of four bytes a pixel.
  if (!platform::RasterFits(static_cast<uint64_t>(width), static_cast<uint64_t>(height), 32)) return nullptr;
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) return nullptr;
  options.color_mode = MODE_BGRA;
  options.use_threads = 0;
  const WebPData bytes = {data, size};
  AnimationDecoder decoder(WebPAnimDecoderNew(&bytes, &options));
  if (!decoder) return nullptr;
  WebPAnimInfo info;
  if (!WebPAnimDecoderGetInfo(decoder.get(), &info) || info.frame_count < 1 ||
      info.canvas_width != static_cast<uint32_t>(width) || info.canvas_height != static_cast<uint32_t>(height))
    return nullptr;
  uint8_t* canvas = nullptr;
  int timestamp = 0;
  if (!WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp) || !canvas) return nullptr;
  if (keepAlpha) return SplitBgra(canvas, width, height);
  BitmapPtr result = MakeRgb24Bitmap(width, height);
  if (!result) return nullptr;
  for (int y = 0; y < height; ++y) {
    const uint8_t* in = canvas + 4 * static_cast<size_t>(width) * static_cast<size_t>(y);
    uint8_t* out = result->Row(y);
    for (int x = 0; x < width; ++x, in += 4, out += 3) std::memcpy(out, in, 3);
  }
  return result;
}

}  // namespace

BitmapPtr DecodeWebp(const uint8_t* data, size_t size, bool keepAlpha) {
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(data, size, &features) != VP8_STATUS_OK || features.width <= 0 || features.height <= 0)
    return nullptr;
  if (features.has_animation) return DecodeFirstFrame(data, size, features.width, features.height, keepAlpha);
  if (keepAlpha && features.has_alpha) return DecodeStillWithAlpha(data, size, features.width, features.height);
  return DecodeStill(data, size, features.width, features.height);
}
