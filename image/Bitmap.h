#pragma once
// The in-memory picture that decoders fill, the resampler reads and writes and the
// pipeline saves as a 24-bit BMP file.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/BitmapServices.h"
#include "platform/Files.h"

enum class PixelEncoding : uint8_t {
  Device = 0,
  Indexed1 = 1,
  Indexed4 = 2,
  Indexed8 = 3,
  Rgb555 = 4,
  Rgb565 = 5,
  Rgb24 = 6,
  Rgb32 = 7,
  Other = 8,
};

class Bitmap {
 public:
  virtual ~Bitmap();
  Bitmap(const Bitmap&) = delete;
  Bitmap& operator=(const Bitmap&) = delete;

  // Device form of the given size; empty (no handle) when a side is 0.
  static std::unique_ptr<Bitmap> Create(int32_t width, int32_t height);

  int32_t Width() const { return WidthValue; }
  int32_t Height() const { return HeightValue; }
  bool IsEmpty() const { return WidthValue == 0 || HeightValue == 0; }
  PixelEncoding Encoding() const;
  void SetEncoding(PixelEncoding encoding);

  // Address of row y (0 = top) in rows form: rows + RowStride * (height - 1 - y).
  // No bounds test; nullptr without a header.
  uint8_t* Row(int32_t y) const {
    if (!InfoBlock) return nullptr;
    return static_cast<uint8_t*>(Rows) + static_cast<ptrdiff_t>(Stride) * (HeightValue - 1 - y);
  }
  int32_t RowStride() const { return Stride; }

  void AdoptHandle(platform::BitmapHandle handle);
  // The platform handle. A new bitmap gets its device bitmap here, when it is first
  // asked for: until then its pixels are undefined and no platform memory is spent.
  platform::BitmapHandle Handle();
  bool OwnsHandle = false;

  // Header block of the rows form (nullptr in device form or when empty).
  const platform::BitmapInfo* Info() const { return InfoBlock.get(); }

  // Writes the picture as a BMP file, created anew or truncated. Nothing is written for
  // an empty bitmap. The result says whether the whole file was written.
  bool SaveBmp(const std::string& path);
  // The same into a file already open; on a short write its position goes back to
  // where writing began.
  bool WriteBmp(platform::OutputFile& file);

  // Releases handle (when owned), rows and header; width and height become 0.
  // Safe to call more than once.
  virtual void Destroy();

  // The opacity of a picture that has one: a byte a pixel (0 transparent, 255 opaque),
  // rows top first, Width() bytes each, beside the colour rows, which hold the colours as
  // they are (not multiplied by it). Empty for an opaque picture, which is the rule: a
  // picture's colour rows are the same with or without it, so dropping it gives the
  // opaque picture's bytes. Kept apart from the colour rows so that everything working on
  // colours alone (encodings, colour conversion, BMP files) stays as it is.
  std::vector<uint8_t> Alpha;
  bool HasAlpha() const { return !Alpha.empty(); }
  uint8_t* AlphaRow(int32_t y) { return Alpha.data() + static_cast<size_t>(WidthValue) * static_cast<size_t>(y); }
  const uint8_t* AlphaRow(int32_t y) const {
    return Alpha.data() + static_cast<size_t>(WidthValue) * static_cast<size_t>(y);
  }
  // Gives the picture an opacity plane of `value` everywhere; false (and none) when the
  // memory cannot be had or the picture is empty.
  bool MakeAlpha(uint8_t value);
  // Drops the opacity when it is 255 everywhere: such a picture is an opaque one.
  void DropOpaqueAlpha();

  // Bits per pixel of each encoding (0 for Device and Other).
  static uint16_t BitsOf(PixelEncoding encoding);
  static int32_t StrideFor(int32_t width, uint16_t bitsPerPixel) {
    return static_cast<int32_t>(platform::RowStride(static_cast<uint32_t>(width), bitsPerPixel));
  }

 protected:
  Bitmap() = default;

 private:
  void ReleaseContent();
  void MakeHeader(platform::BitmapInfo& info, uint16_t bits) const;
  bool GiveRowsAHandle();

  int32_t WidthValue = 0;
  int32_t HeightValue = 0;
  bool DeviceForm = false;
  // Device form whose device bitmap has not been made yet (see Handle).
  bool DevicePending = false;
  platform::BitmapHandle HandleValue = nullptr;
  std::unique_ptr<platform::BitmapInfo> InfoBlock;
  void* Rows = nullptr;
  bool RowsBelongToHandle = false;
  int32_t Stride = 0;

  friend class BitmapAccess;
};

using BitmapPtr = std::unique_ptr<Bitmap>;
