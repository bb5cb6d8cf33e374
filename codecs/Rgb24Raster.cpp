#include "codecs/Rgb24Raster.h"

#include "platform/RasterLayout.h"

BitmapPtr MakeRgb24Bitmap(int64_t width, int64_t height) {
  if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX ||
      !platform::RasterFits(static_cast<uint64_t>(width), static_cast<uint64_t>(height), 24))
    return nullptr;
  platform::BitmapInfo info{};
  info.Header = platform::InfoHeaderFor(static_cast<int32_t>(width), static_cast<int32_t>(height), 24);
  void* bits = nullptr;
  BitmapPtr b = Bitmap::Create(0, 0);
  // A new section's memory is zeros: pixels a reader leaves unset are black.
  b->AdoptHandle(platform::CreateDibSection(info, &bits));
  if (b->IsEmpty() || b->Encoding() != PixelEncoding::Rgb24) return nullptr;
  return b;
}
