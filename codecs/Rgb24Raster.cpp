#include "codecs/Rgb24Raster.h"

#include "platform/RasterLayout.h"

BitmapPtr MakeRgb24Bitmap(int64_t width, int64_t height) {
  if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX ||
      !platform::RasterFits(static_cast<uint64_t>(width), static_cast<uint64_t>(height), 24))
    return nullptr;
  // Rows of the Bitmap's own, which start as zeros: pixels a reader leaves unset are
  // black. No platform bitmap is made; nothing in a conversion needs one.
  BitmapPtr b = Bitmap::Create(static_cast<int32_t>(width), static_cast<int32_t>(height));
  b->SetEncoding(PixelEncoding::Rgb24);
  if (b->Encoding() != PixelEncoding::Rgb24) return nullptr;
  return b;
}
