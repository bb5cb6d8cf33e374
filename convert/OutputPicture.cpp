#include "convert/OutputPicture.h"

#include <algorithm>
#include <new>

#include "convert/SizeLimit.h"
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

bool EncodesAhead(const ProcessState& state) { return state.Format == OutputFormat::Webp || LimitsSize(state); }

void SetCover(const TargetSize& size, ResampleOptions& options) {
  options.CoverWidth = size.CoverWidth;
  options.CoverHeight = size.CoverHeight;
  options.WindowLeft = size.WindowLeft;
  options.WindowTop = size.WindowTop;
}

uint64_t EncodeAheadBytes(const ConvertedFile& converted, const ProcessState& state) {
  if (!EncodesAhead(state) || converted.Refusal != FileOutcome::Written || !converted.Output) return 0;
  const Bitmap& output = *converted.Output;
  const bool alpha = output.HasAlpha();
  const uint64_t picture = PictureBytes(output.Width(), output.Height(), alpha);
  if (!LimitsSize(state))
    return picture + WebpEncodePeakBytes(output.Width(), output.Height(), WebpOptionsOf(state), alpha);
  // A smaller try converts the file again once the first picture is gone.
  return std::max(picture + SizeLimitSearchBytes(output.Width(), output.Height(), alpha, converted.Metadata, state),
                  converted.Declared.WorkBytes);
}

uint64_t DeclaredEncodeAheadBytes(const DeclaredConversion& declared, const ProcessState& state) {
  const int32_t width = declared.TargetWidth, height = declared.TargetHeight;
  if (!EncodesAhead(state) || !declared.Fits || width <= 0 || height <= 0) return 0;
  const uint64_t picture = PictureBytes(width, height, false);
  if (!LimitsSize(state)) return picture + WebpEncodePeakBytes(width, height, WebpOptionsOf(state), false);
  return picture + SizeLimitSearchBytes(width, height, false, PictureMetadata(), state);
}

void EncodeAhead(ConvertedFile& converted, const std::string& path, const ProcessState& state, const FileWork& work,
                 const WebpStop& stop) {
  if (LimitsSize(state)) return FitSizeLimit(converted, path, state, work);
  ConvertedFile::EncodedOutput& encoded = converted.Encoded;
  encoded.Made = true;
  try {
    const WebpWrite written = EncodeWebp(*converted.Output, WebpOptionsOf(state), converted.Metadata, encoded.File, stop);
    converted.Metadata = PictureMetadata();  // it is in the file now
    encoded.Outcome = written == WebpWrite::Written      ? FileOutcome::Written
                      : written == WebpWrite::OutOfMemory ? FileOutcome::TooLarge
                                                          : FileOutcome::SaveFailed;
  } catch (const std::bad_alloc&) {
    encoded.Outcome = FileOutcome::TooLarge;
  }
  converted.Output.reset();
  if (encoded.Outcome != FileOutcome::Written) encoded.File = std::vector<uint8_t>();
}
