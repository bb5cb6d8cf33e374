#pragma once
// WebP files written through libwebp, the same library in both builds: lossy (VP8) at a
// quality or lossless (VP8L), method 4; the metadata in EXIF, XMP and ICCP chunks of the
// extended form (VP8X).
#include <cstdint>
#include <vector>

#include "codecs/PictureMetadata.h"
#include "image/Bitmap.h"
#include "platform/Files.h"

// WebP stores each side in 14 bits.
constexpr int32_t WebpMaxSide = 16383;

inline bool WebpTakesSize(int64_t width, int64_t height) {
  return width >= 1 && height >= 1 && width <= WebpMaxSide && height <= WebpMaxSide;
}

struct WebpOptions {
  int Quality = 90;       // 1 to 100, for lossy files
  bool Lossless = false;  // the pixels exactly; Quality is not used
};

enum class WebpWrite {
  Written,
  Failed,       // no rows, a side beyond WebpMaxSide, the encoder or a write failed, stopped
  OutOfMemory,  // the encoder could not have the memory it needs
};

// Rows of a picture to be written, top row first: B, G, R bytes a pixel, or B, G, R, A
// with Alpha. Stride is from one row to the next below it, and may be negative.
struct WebpPixels {
  const uint8_t* Top = nullptr;
  int64_t Stride = 0;
  int32_t Width = 0, Height = 0;
  bool Alpha = false;
};

// Asked during the encoding; true ends it early (WebpWrite::Failed). A null Stopped never
// stops.
struct WebpStop {
  bool (*Stopped)(const void* context) = nullptr;
  const void* Context = nullptr;
};

// The file's bytes for the pixels, with the metadata's colour profile and its Exif block
// (in TIFF form) and XMP packet made right for the picture by BlocksForWrittenPicture, by
// JPEG's rules; comments have no place in a WebP file. `file` is left empty unless Written.
WebpWrite EncodeWebp(const WebpPixels& pixels, const WebpOptions& options, const PictureMetadata& metadata,
                     std::vector<uint8_t>& file, const WebpStop& stop = {});
// The picture made Rgb24, with its opacity when it has one that is not 255 everywhere
// (Bitmap::Alpha), else opaque.
WebpWrite EncodeWebp(Bitmap& picture, const WebpOptions& options, const PictureMetadata& metadata,
                     std::vector<uint8_t>& file, const WebpStop& stop = {});

// The same written into the file, whose stop flag is looked at during the encoding too.
WebpWrite WriteWebp(const WebpPixels& pixels, const WebpOptions& options, const PictureMetadata& metadata,
                    platform::OutputFile& file);
WebpWrite WriteWebp(Bitmap& picture, const WebpOptions& options, const PictureMetadata& metadata,
                    platform::OutputFile& file);

// The most heap that EncodeWebp of a picture of the size holds at once, beyond the
// picture: libwebp's picture and encoder, and the BGRA rows of one with opacity.
uint64_t WebpEncodePeakBytes(int32_t width, int32_t height, const WebpOptions& options, bool alpha);

// The bytes the metadata's chunks take in the file of a picture of the size, the extended
// form's header chunk included.
uint64_t WebpMetadataBytes(const PictureMetadata& metadata, int32_t width, int32_t height);
