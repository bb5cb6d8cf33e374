#include "codecs/WebpEncoder.h"

#include <algorithm>
#include <limits>
#include <new>
#include <vector>

#include <webp/encode.h>
#include <webp/mux.h>

#include "codecs/WrittenMetadata.h"

namespace {

// libwebp's default effort for lossless files (its "quality" there), as cwebp's.
constexpr float LosslessEffort = 75;

int KeepEncoding(int, const WebPPicture* picture) {
  const WebpStop& stop = *static_cast<const WebpStop*>(picture->user_data);
  return !stop.Stopped || !stop.Stopped(stop.Context);
}

bool FileStopped(const void* context) { return static_cast<const platform::OutputFile*>(context)->Stopped(); }

struct PictureRelease {
  WebPPicture* Picture;
  ~PictureRelease() { WebPPictureFree(Picture); }
};

struct MemoryRelease {
  WebPMemoryWriter* Writer;
  ~MemoryRelease() { WebPMemoryWriterClear(Writer); }
};

struct MuxRelease {
  WebPMux* Mux;
  ~MuxRelease() { WebPMuxDelete(Mux); }
};

struct DataRelease {
  WebPData* Data;
  ~DataRelease() { WebPDataClear(Data); }
};

bool SetChunk(WebPMux* mux, const char* fourcc, const std::vector<uint8_t>& bytes) {
  if (bytes.empty()) return true;
  const WebPData data{bytes.data(), bytes.size()};
  return WebPMuxSetChunk(mux, fourcc, &data, 0) == WEBP_MUX_OK;
}

// The encoded image (a RIFF file of its own) with the metadata's chunks, assembled by
// libwebp's mux into the extended form; false when the mux fails.
bool WithMetadata(const uint8_t* image, size_t bytes, const std::vector<uint8_t>& profile,
                  const WrittenBlocks& blocks, WebPData& out) {
  WebPMux* mux = WebPMuxNew();
  if (!mux) return false;
  MuxRelease release{mux};
  const WebPData bitstream{image, bytes};
  return WebPMuxSetImage(mux, &bitstream, 0) == WEBP_MUX_OK && SetChunk(mux, "ICCP", profile) &&
         SetChunk(mux, "EXIF", blocks.Exif) && SetChunk(mux, "XMP ", blocks.Xmp) &&
         WebPMuxAssemble(mux, &out) == WEBP_MUX_OK;
}

// As JPEG's: the bitstream states the size, so the first IFD does not.
WrittenBlocks BlocksFor(const PictureMetadata& metadata, int32_t width, int32_t height) {
  return BlocksForWrittenPicture(metadata, static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                                 BlockRules{SIZE_MAX, FirstIfdSizes::TakenOut});
}

// A chunk's bytes in a RIFF file: its tag and length, its data padded to an even length.
uint64_t ChunkBytes(size_t dataBytes) { return dataBytes == 0 ? 0 : 8 + uint64_t(dataBytes) + (dataBytes & 1); }

}  // namespace

WebpWrite EncodeWebp(const WebpPixels& pixels, const WebpOptions& options, const PictureMetadata& metadata,
                     std::vector<uint8_t>& file, const WebpStop& stop) {
  file.clear();
  const int64_t rowBytes = int64_t(pixels.Width) * (pixels.Alpha ? 4 : 3);
  if (!pixels.Top || !WebpTakesSize(pixels.Width, pixels.Height) ||
      (pixels.Stride < 0 ? -pixels.Stride : pixels.Stride) < rowBytes ||
      pixels.Stride > std::numeric_limits<int>::max() || pixels.Stride < -std::numeric_limits<int>::max())
    return WebpWrite::Failed;
  WebPConfig config;
  if (!WebPConfigInit(&config)) return WebpWrite::Failed;
  config.lossless = options.Lossless ? 1 : 0;
  config.quality = options.Lossless ? LosslessEffort : static_cast<float>(options.Quality);
  config.method = 4;
  // Two threads where libwebp has work for them; the bytes are the same with one.
  config.thread_level = 1;
  if (!WebPValidateConfig(&config)) return WebpWrite::Failed;

  WebPPicture picture;
  if (!WebPPictureInit(&picture)) return WebpWrite::Failed;
  PictureRelease releasePicture{&picture};
  picture.width = pixels.Width;
  picture.height = pixels.Height;
  // Lossless files are made from the pixels as they are; lossy ones from YUV.
  picture.use_argb = options.Lossless ? 1 : 0;
  const int stride = static_cast<int>(pixels.Stride);
  const bool imported = pixels.Alpha ? WebPPictureImportBGRA(&picture, pixels.Top, stride)
                                     : WebPPictureImportBGR(&picture, pixels.Top, stride);
  if (!imported)
    return picture.error_code == VP8_ENC_ERROR_OUT_OF_MEMORY ? WebpWrite::OutOfMemory : WebpWrite::Failed;

  WebPMemoryWriter encoded;
  WebPMemoryWriterInit(&encoded);
  MemoryRelease releaseEncoded{&encoded};
  picture.writer = WebPMemoryWrite;
  picture.custom_ptr = &encoded;
  picture.progress_hook = KeepEncoding;
  picture.user_data = const_cast<WebpStop*>(&stop);
  if (!WebPEncode(&config, &picture))
    return picture.error_code == VP8_ENC_ERROR_OUT_OF_MEMORY ? WebpWrite::OutOfMemory : WebpWrite::Failed;
  WebPPictureFree(&picture);  // its memory goes before the file's is assembled

  const WrittenBlocks blocks = BlocksFor(metadata, pixels.Width, pixels.Height);
  try {
    if (blocks.Exif.empty() && metadata.IccProfile.empty() && blocks.Xmp.empty()) {
      file.assign(encoded.mem, encoded.mem + encoded.size);
      return WebpWrite::Written;
    }
    WebPData assembled;
    WebPDataInit(&assembled);
    DataRelease releaseAssembled{&assembled};
    if (!WithMetadata(encoded.mem, encoded.size, metadata.IccProfile, blocks, assembled)) return WebpWrite::Failed;
    file.assign(assembled.bytes, assembled.bytes + assembled.size);
  } catch (const std::bad_alloc&) {
    file.clear();
    return WebpWrite::OutOfMemory;
  }
  return WebpWrite::Written;
}

WebpWrite EncodeWebp(Bitmap& picture, const WebpOptions& options, const PictureMetadata& metadata,
                     std::vector<uint8_t>& file, const WebpStop& stop) {
  file.clear();
  picture.SetEncoding(PixelEncoding::Rgb24);
  if (picture.IsEmpty() || picture.Encoding() != PixelEncoding::Rgb24) return WebpWrite::Failed;
  const bool transparent =
      std::any_of(picture.Alpha.begin(), picture.Alpha.end(), [](uint8_t a) { return a != 255; });
  if (transparent) {
    // The colours and the opacity joined as libwebp takes them, top row first.
    const size_t rowBytes = 4 * static_cast<size_t>(picture.Width());
    std::vector<uint8_t> bgra;
    try {
      bgra.resize(rowBytes * static_cast<size_t>(picture.Height()));
    } catch (const std::bad_alloc&) {
      return WebpWrite::OutOfMemory;
    }
    for (int32_t y = 0; y < picture.Height(); ++y) {
      const uint8_t* bgr = picture.Row(y);
      const uint8_t* alpha = picture.AlphaRow(y);
      uint8_t* out = bgra.data() + rowBytes * static_cast<size_t>(y);
      for (int32_t x = 0; x < picture.Width(); ++x, bgr += 3, out += 4)
        out[0] = bgr[0], out[1] = bgr[1], out[2] = bgr[2], out[3] = alpha[x];
    }
    WebpPixels pixels;
    pixels.Top = bgra.data();
    pixels.Stride = static_cast<int64_t>(rowBytes);
    pixels.Width = picture.Width();
    pixels.Height = picture.Height();
    pixels.Alpha = true;
    return EncodeWebp(pixels, options, metadata, file, stop);
  }
  WebpPixels pixels;
  pixels.Top = picture.Row(0);
  // Rows are kept bottom-up: the next row down lies one stride before.
  pixels.Stride = -static_cast<int64_t>(picture.RowStride());
  pixels.Width = picture.Width();
  pixels.Height = picture.Height();
  return EncodeWebp(pixels, options, metadata, file, stop);
}

namespace {

// The encoded file into the output; a write that fails leaves the file where it was.
template <class Encode>
WebpWrite IntoFile(platform::OutputFile& file, Encode encode) {
  std::vector<uint8_t> bytes;
  const WebpWrite encoded = encode(bytes, WebpStop{&FileStopped, &file});
  if (encoded != WebpWrite::Written) return encoded;
  const uint64_t start = file.Position();
  if (!file.Write(bytes.data(), bytes.size())) {
    file.SeekTo(start);
    return WebpWrite::Failed;
  }
  return WebpWrite::Written;
}

}  // namespace

WebpWrite WriteWebp(const WebpPixels& pixels, const WebpOptions& options, const PictureMetadata& metadata,
                    platform::OutputFile& file) {
  return IntoFile(file, [&](std::vector<uint8_t>& bytes, const WebpStop& stop) {
    return EncodeWebp(pixels, options, metadata, bytes, stop);
  });
}

WebpWrite WriteWebp(Bitmap& picture, const WebpOptions& options, const PictureMetadata& metadata,
                    platform::OutputFile& file) {
  return IntoFile(file, [&](std::vector<uint8_t>& bytes, const WebpStop& stop) {
    return EncodeWebp(picture, options, metadata, bytes, stop);
  });
}

uint64_t WebpEncodePeakBytes(int32_t width, int32_t height, const WebpOptions& options, bool alpha) {
  const uint64_t pixels = uint64_t(std::max(width, 0)) * uint64_t(std::max(height, 0));
  // As measured (tests/webp's encode memory test), with a margin: lossy VP8 holds at most
  // about 23 bytes a pixel, for noise, whose tokens are the most. The lossless coder (of
  // the whole picture, or of a lossy file's opacity) holds up to about 52 bytes a pixel,
  // and histograms of up to about 20 MB whatever the size.
  if (!options.Lossless && !alpha) return pixels * 24 + (uint64_t(1) << 20);
  return pixels * 56 + (uint64_t(28) << 20);
}

uint64_t WebpMetadataBytes(const PictureMetadata& metadata, int32_t width, int32_t height) {
  const WrittenBlocks blocks = BlocksFor(metadata, width, height);
  const uint64_t chunks = ChunkBytes(metadata.IccProfile.size()) + ChunkBytes(blocks.Exif.size()) +
                          ChunkBytes(blocks.Xmp.size());
  // The extended form's VP8X chunk comes with them.
  return chunks == 0 ? 0 : chunks + ChunkBytes(10);
}
