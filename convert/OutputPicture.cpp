#include "convert/OutputPicture.h"

#include <algorithm>
#include <new>

#include "convert/ConversionSize.h"
#include "platform/RasterLayout.h"

namespace {

uint64_t PictureBytes(int64_t width, int64_t height, bool alpha) {
  return platform::RasterBytes(static_cast<uint64_t>(width), static_cast<uint64_t>(height), 24) +
         (alpha ? static_cast<uint64_t>(width) * static_cast<uint64_t>(height) : 0);
}

WebpOptions WebpOptionsOf(const ProcessState& state) { return WebpOptions{state.JpegQuality, state.WebpLossless}; }

}  // namespace

BitmapPtr ResizeForOutput(SourcePicture& loaded, const TargetSize& size, const ProcessState& state,
                          const SafePoint& safePoint, int threads) {
  BitmapPtr source = std::move(loaded.Picture);
  const std::shared_ptr<const SrgbConversion> colours = std::move(loaded.Colours);
  // A picture with transparency that the output cannot keep is flattened onto the
  // background as it is resized, from the premultiplied result (see Resample).
  ResampleOptions options;
  options.Threads = threads;
  options.FlattenOnto = source->HasAlpha() && !WritesAlpha(state);
  options.Background = {state.BackgroundBlue, state.BackgroundGreen, state.BackgroundRed};
  SetCover(size, options);
  // Colours go to sRGB on the smaller of the two pictures: the source when the cover
  // is as large or larger, else the output, so a photo made smaller costs the least (and
  // the output's bytes are those of the cover's cut out). A picture flattened onto the
  // background (an sRGB colour) is converted before.
  const bool coloursFirst =
      colours && (options.FlattenOnto || static_cast<int64_t>(size.CoverWidth) * size.CoverHeight >=
                                             static_cast<int64_t>(source->Width()) * source->Height());
  if (coloursFirst) colours->ConvertPicture(*source);
  BitmapPtr destination = Bitmap::Create(size.Width, size.Height);
  if (!Resample(*source, *destination, Lanczos3Kernel, 3.0f, safePoint, options)) return nullptr;
  source.reset();  // its memory goes back before the colours are converted and the file is written
  if (colours && !coloursFirst) colours->ConvertPicture(*destination);
  return destination;
}

void SetCover(const TargetSize& size, ResampleOptions& options) {
  options.CoverWidth = size.CoverWidth;
  options.CoverHeight = size.CoverHeight;
  options.WindowLeft = size.WindowLeft;
  options.WindowTop = size.WindowTop;
}

uint64_t EncodeAheadBytes(const SourcePicture& loaded, const ProcessState& state) {
  if (!EncodesAhead(state) || loaded.Refusal != FileOutcome::Written || !loaded.Picture) return 0;
  const Bitmap& source = *loaded.Picture;
  int32_t newWidth = 0, newHeight = 0;
  const bool alpha = source.HasAlpha();
  if (!ComputeTargetSize(source.Width(), source.Height(), state, newWidth, newHeight) || newWidth <= 0 ||
      newHeight <= 0 || !ConversionFits(source.Width(), source.Height(), newWidth, newHeight, false, alpha) ||
      !FormatTakesSize(state.Format, newWidth, newHeight))
    return 0;
  // The resize holds the source, its work rows and the result; the encoding the result
  // and the encoder's memory.
  const uint64_t work = alpha ? uint64_t(16) * uint64_t(newWidth) * uint64_t(source.Height())
                              : platform::RasterBytes(uint64_t(newWidth), uint64_t(source.Height()), 24);
  const uint64_t result = PictureBytes(newWidth, newHeight, alpha);
  const uint64_t resize = PictureBytes(source.Width(), source.Height(), alpha) + work + result;
  const uint64_t encode = result + WebpEncodePeakBytes(newWidth, newHeight, WebpOptionsOf(state), alpha);
  return std::max(resize, encode);
}

void EncodeAhead(SourcePicture& loaded, const ProcessState& state, const SafePoint& safePoint,
                 const WebpStop& stop) {
  SourcePicture::EncodedOutput& encoded = loaded.Encoded;
  encoded.Made = true;
  encoded.SourceWidth = loaded.Picture->Width();
  encoded.SourceHeight = loaded.Picture->Height();
  encoded.SourceAlpha = loaded.Picture->HasAlpha();
  try {
    TargetSize size;
    ComputeTargetSize(encoded.SourceWidth, encoded.SourceHeight, state, size);
    // One thread each: the helpers resize side by side.
    BitmapPtr destination = ResizeForOutput(loaded, size, state, safePoint, 1);
    if (!destination) return;
    encoded.Resized = true;
    const WebpWrite written = EncodeWebp(*destination, WebpOptionsOf(state), loaded.Metadata, encoded.File, stop);
    loaded.Metadata = PictureMetadata();  // it is in the file now
    encoded.Outcome = written == WebpWrite::Written      ? FileOutcome::Written
                      : written == WebpWrite::OutOfMemory ? FileOutcome::TooLarge
                                                          : FileOutcome::SaveFailed;
  } catch (const std::bad_alloc&) {
    loaded.Picture.reset();
    encoded.File.clear();
    encoded.Outcome = FileOutcome::TooLarge;
  }
  if (encoded.Outcome != FileOutcome::Written) encoded.File = std::vector<uint8_t>();
}
