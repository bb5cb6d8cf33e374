#include "SpngReference.h"

#include <spng.h>

#include <memory>

namespace pngtest {

bool ReferenceDecode(const Bytes& png, ReferencePicture& out, std::string& error) {
  std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(0), spng_ctx_free);
  spng_ihdr ihdr{};
  size_t size = 0;
  int rc = spng_set_png_buffer(ctx.get(), png.data(), png.size());
  if (!rc) rc = spng_get_ihdr(ctx.get(), &ihdr);
  if (!rc) rc = spng_decoded_image_size(ctx.get(), SPNG_FMT_RAW, &size);
  // SPNG_FMT_RAW: the scanlines as stored (big-endian 16-bit, packed sub-byte samples).
  Bytes raw(size);
  if (!rc) rc = spng_decode_image(ctx.get(), raw.data(), raw.size(), SPNG_FMT_RAW, 0);
  if (rc) {
    error = spng_strerror(rc);
    return false;
  }
  spng_plte plte{};
  if (ihdr.color_type == SPNG_COLOR_TYPE_INDEXED && spng_get_plte(ctx.get(), &plte)) {
    error = "no palette";
    return false;
  }

  out.Width = ihdr.width, out.Height = ihdr.height;
  const int type = ihdr.color_type, depth = ihdr.bit_depth;
  out.Indexed = type == 0 || type == 3 || type == 4;
  const int channels = type == 2 ? 3 : type == 4 ? 2 : type == 6 ? 4 : 1;
  const size_t rowBytes = size / ihdr.height;
  out.Rgb.clear();
  for (uint32_t y = 0; y < ihdr.height; ++y) {
    const uint8_t* row = raw.data() + rowBytes * y;
    for (uint32_t x = 0; x < ihdr.width; ++x) {
      // Sample k of pixel x: the high byte of 16-bit ones, sub-byte ones unpacked.
      auto sample = [&](int k) -> unsigned {
        if (depth >= 8) return row[(size_t(x) * channels + k) * (depth / 8)];
        const size_t bit = size_t(x) * depth;
        return (row[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
      };
      if (type == 3) {
        const unsigned i = sample(0);
        const spng_plte_entry e = i < plte.n_entries ? plte.entries[i] : spng_plte_entry{};
        out.Rgb.insert(out.Rgb.end(), {e.red, e.green, e.blue});
      } else if (type == 0 || type == 4) {
        // Sub-byte grey through the grey colour table: value * (255 / (2^depth - 1)).
        const unsigned g = depth < 8 ? sample(0) * (255 / ((1u << depth) - 1)) : sample(0);
        out.Rgb.insert(out.Rgb.end(), 3, uint8_t(g));
      } else {
        out.Rgb.insert(out.Rgb.end(), {uint8_t(sample(0)), uint8_t(sample(1)), uint8_t(sample(2))});
      }
    }
  }
  return true;
}

}  // namespace pngtest
