#include "convert/SizeLimit.h"

#include <algorithm>
#include <new>
#include <utility>
#include <vector>

#include "codecs/JpegEncoder.h"
#include "codecs/WebpEncoder.h"

namespace {

enum class Try { Fits, Over, Failed, NoMemory, Stopped };

// The stop of a WebP encoding from the work's control, which tells a stop from a failure.
struct EncodingStop {
  const RowControl* Control;
  bool Asked = false;

  static bool Stopped(const void* context) {
    auto& stop = *static_cast<EncodingStop*>(const_cast<void*>(context));
    stop.Asked = stop.Asked || !(*stop.Control)();
    return stop.Asked;
  }
};

uint64_t MetadataBytes(const PictureMetadata& metadata, int32_t width, int32_t height, const ProcessState& state) {
  return state.Format == OutputFormat::Jpeg ? JpegMetadataBytes(metadata, width, height)
                                            : WebpMetadataBytes(metadata, width, height);
}

// The most a fitting file can hold, whatever the limit: far more than any JPEG or lossy
// WebP file of the picture.
uint64_t EncodedBound(int32_t width, int32_t height, const PictureMetadata& metadata, const ProcessState& state) {
  return uint64_t(std::max(width, 0)) * uint64_t(std::max(height, 0)) * 4 +
         MetadataBytes(metadata, width, height, state) + (uint64_t(64) << 10);
}

// The candidates of one file: each encoded into memory and measured against the limit;
// the one that fits last is kept (each fits at a higher quality than those before it).
class Candidates {
 public:
  Candidates(const ProcessState& state, const FileWork& work, const PictureMetadata& metadata)
      : State(state), Work(work), Metadata(metadata) {}

  Try Encode(Bitmap& picture, int quality) {
    if (!Work.Control()) return Try::Stopped;
    const Try tried = State.Format == OutputFormat::Jpeg ? EncodeAsJpeg(picture, quality) : EncodeAsWebp(picture, quality);
    if (tried == Try::Fits) Best.swap(Candidate);
    Candidate = std::vector<uint8_t>();
    return tried;
  }

  std::vector<uint8_t> Best;

 private:
  Try EncodeAsJpeg(Bitmap& picture, int quality) {
    switch (EncodeJpeg(picture, JpegOptions{quality, State.JpegFullChroma}, Metadata, Candidate, State.MaxBytes)) {
      case JpegEncode::Encoded: return Try::Fits;
      case JpegEncode::OverLimit: return Try::Over;
      case JpegEncode::OutOfMemory: return Try::NoMemory;
      case JpegEncode::Failed: break;
    }
    return Try::Failed;
  }

  Try EncodeAsWebp(Bitmap& picture, int quality) {
    EncodingStop stop{&Work.Control};
    switch (EncodeWebp(picture, WebpOptions{quality, false}, Metadata, Candidate, WebpStop{&EncodingStop::Stopped, &stop})) {
      case WebpWrite::Written: return Candidate.size() <= State.MaxBytes ? Try::Fits : Try::Over;
      case WebpWrite::OutOfMemory: return Try::NoMemory;
      case WebpWrite::Failed: break;
    }
    return stop.Asked ? Try::Stopped : Try::Failed;
  }

  const ProcessState& State;
  const FileWork& Work;
  const PictureMetadata& Metadata;
  std::vector<uint8_t> Candidate;
};

// The highest quality in [floor, top] whose file fits, by bisection: top first, then the
// middle of what is left, the floor itself last when nothing above it fit. Fits with the
// quality in `quality`, Over when not even the floor fits, else why the search ended.
Try BisectQuality(Candidates& candidates, Bitmap& picture, int floor, int top, int& quality) {
  Try tried = candidates.Encode(picture, top);
  if (tried != Try::Over) {
    quality = top;
    return tried;
  }
  // `high` does not fit; `low` fits once `found`.
  int low = floor, high = top;
  bool found = false;
  while (high - low > 1) {
    const int middle = low + (high - low) / 2;
    tried = candidates.Encode(picture, middle);
    if (tried == Try::Fits) {
      low = middle;
      found = true;
    } else if (tried == Try::Over) {
      high = middle;
    } else {
      return tried;
    }
  }
  quality = low;
  if (found) return Try::Fits;
  return low < top ? candidates.Encode(picture, low) : Try::Over;
}

FileOutcome OutcomeOf(Try tried) { return tried == Try::NoMemory ? FileOutcome::TooLarge : FileOutcome::SaveFailed; }

// The search of FitSizeLimit: the outcome, and with Written the file in `out`.
FileOutcome Search(ConvertedFile::EncodedOutput& out, BitmapPtr picture, const PictureMetadata& metadata,
                   const std::string& path, const ProcessState& state, const FileWork& work) {
  int32_t width = picture->Width(), height = picture->Height();
  const int top = state.JpegQuality;
  const int floor = std::min(SizeLimitFloorQuality, top);
  Candidates candidates(state, work, metadata);
  const auto found = [&](int quality) {
    out.File = std::move(candidates.Best);
    out.Quality = quality;
    out.Width = width;
    out.Height = height;
    return FileOutcome::Written;
  };
  // No file of any quality and size is shorter than its metadata.
  if (MetadataBytes(metadata, width, height, state) > state.MaxBytes) return FileOutcome::OverSizeLimit;
  int quality = top;
  Try tried = BisectQuality(candidates, *picture, floor, top, quality);
  if (tried == Try::Fits) return found(quality);
  if (tried != Try::Over) return OutcomeOf(tried);
  // Smaller tries, each converted from the source as the first was; the picture of the
  // one before goes first.
  picture.reset();
  for (int step = 0; step < SizeLimitShrinkSteps; ++step) {
    const int32_t lastWidth = width, lastHeight = height;
    ShrinkForLimit(width, height);
    // A picture of 1 x 1 pixel that does not fit is the last try.
    if (width == lastWidth && height == lastHeight) break;
    FileWork smaller = work;
    smaller.TargetWidth = width;
    smaller.TargetHeight = height;
    ConvertedFile again = ConvertFile(path, state, smaller);
    if (again.Refusal != FileOutcome::Written || !again.Output)
      return again.Refusal == FileOutcome::TooLarge || again.ResizeFailed ? FileOutcome::TooLarge
                                                                          : FileOutcome::SaveFailed;
    tried = candidates.Encode(*again.Output, floor);
    if (tried == Try::Fits) return found(floor);
    if (tried != Try::Over) return OutcomeOf(tried);
  }
  return FileOutcome::OverSizeLimit;
}

std::string SizeText(uint64_t bytes) {
  return bytes < 10000 ? std::to_string(bytes) + " bytes" : std::to_string(bytes / 1000) + " KB";
}

}  // namespace

bool LimitsSize(const ProcessState& state) {
  return state.MaxBytes > 0 &&
         (state.Format == OutputFormat::Jpeg || (state.Format == OutputFormat::Webp && !state.WebpLossless));
}

void ShrinkForLimit(int32_t& width, int32_t& height) {
  width = std::max<int32_t>(1, static_cast<int32_t>(width * 0.9));
  height = std::max<int32_t>(1, static_cast<int32_t>(height * 0.9));
}

uint64_t SizeLimitSearchBytes(int32_t width, int32_t height, bool alpha, const PictureMetadata& metadata,
                              const ProcessState& state) {
  const uint64_t fitting = std::min(state.MaxBytes, EncodedBound(width, height, metadata, state));
  if (state.Format == OutputFormat::Jpeg) {
    // A candidate stops at the limit; it and the best so far each have room for up to
    // twice their bytes as they grow.
    return JpegEncodePeakBytes(width, height, JpegOptions{state.JpegQuality, state.JpegFullChroma}) + 4 * fitting;
  }
  // A WebP candidate is made whole (its bytes are in the encoder's count), beside the best.
  return WebpEncodePeakBytes(width, height, WebpOptions{state.JpegQuality, false}, alpha) +
         EncodedBound(width, height, metadata, state) + fitting;
}

void FitSizeLimit(ConvertedFile& converted, const std::string& path, const ProcessState& state, const FileWork& work) {
  ConvertedFile::EncodedOutput& out = converted.Encoded;
  out = ConvertedFile::EncodedOutput();
  out.Made = true;
  BitmapPtr picture = std::move(converted.Output);
  const PictureMetadata metadata = std::move(converted.Metadata);
  // On a helper thread nothing may escape: memory running out ends the file here.
  try {
    out.Outcome = Search(out, std::move(picture), metadata, path, state, work);
  } catch (const std::bad_alloc&) {
    out.File = std::vector<uint8_t>();
    out.Outcome = FileOutcome::TooLarge;
  }
}

std::string SizeLimitReport(const ConvertedFile::EncodedOutput& encoded, int32_t targetWidth, int32_t targetHeight) {
  std::string text = "quality " + std::to_string(encoded.Quality) + ", " + SizeText(encoded.File.size());
  if (encoded.Width != targetWidth || encoded.Height != targetHeight)
    text += ", made smaller to " + std::to_string(encoded.Width) + "x" + std::to_string(encoded.Height);
  return text;
}

std::string OverSizeLimitText(uint64_t limit) { return "can not be made as small as " + std::to_string(limit) + " bytes"; }
