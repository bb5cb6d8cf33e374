#include "convert/Pipeline.h"

#include <limits>

#include "codecs/PictureLoader.h"
#include "codecs/PngDecoder.h"
#include "codecs/ReadStream.h"
#include "image/Bitmap.h"
#include "image/Resampler.h"
#include "platform/Files.h"

namespace {

const char* const LoadErrorText =
    "Can not load image. File may not exist or have unsuported format. ";
const char* const OverwriteQuestion = "File is already exist. Do you want to overwrite";
const char* const DeleteErrorText = "Can not delete file.";
const char* const SaveErrorText = "Can not save file.";
const char* const TooLargeText = "Image is too large to resize.";

// Rows of a destination larger than this are refused: the 32-bit process cannot
// hold them next to the source picture.
constexpr uint64_t MaxTargetBytes = uint64_t(1) << 30;

// Truncates toward zero; values beyond the 32-bit range (a huge zoom) saturate so
// that the size check refuses them instead of the conversion being undefined.
int32_t TruncToInt(double value) {
  if (!(value < 2147483648.0)) return std::numeric_limits<int32_t>::max();
  if (!(value > -2147483649.0)) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

bool FitsInMemory(int32_t width, int32_t height) {
  if (width < 0 || height < 0) return false;
  const uint64_t stride = ((static_cast<uint64_t>(width) * 24 + 31) / 32) * 4;
  if (stride > MaxTargetBytes) return false;
  return height == 0 || stride <= MaxTargetBytes / static_cast<uint64_t>(height);
}

bool IsSeparatorOrColon(char c) { return c == ':' || platform::IsPathSeparator(c); }

BitmapPtr LoadSource(const std::string& path) {
  if (!UsesPngDecoder(path)) return LoadPicture(path);
  BitmapPtr result;
  std::unique_ptr<ReadStream> stream = OpenFileStream(path);
  if (stream) DecodePng(*stream, result);
  return result;
}

void WaitAtSafePoint(void* context) { static_cast<ProgressView*>(context)->SafePoint(); }

void Tell(ProgressView& view, const ProcessState& state, const char* text) {
  if (!state.SilenceMode) view.Ask(text, MessageIcon::Information, MessageButtons::Ok);
}

// Writes the new picture under a temporary name first, so that the old file goes
// only once its replacement is complete on disk.
FileOutcome SaveReplacing(ProgressView& view, const ProcessState& state, Bitmap& picture,
                          const std::string& outputPath) {
  const bool exists = platform::FileExists(outputPath);
  if (exists && !state.SilenceMode &&
      view.Ask(OverwriteQuestion, MessageIcon::Question, MessageButtons::YesNo) !=
          MessageAnswer::Yes)
    return FileOutcome::Skipped;

  const std::string temporary = platform::UnusedNameNextTo(outputPath);
  if (!picture.SaveBmp(temporary)) {
    platform::DeleteFileAt(temporary);
    Tell(view, state, SaveErrorText);
    return FileOutcome::SaveFailed;
  }
  view.SafePoint();

  bool oldDeleted = false;
  if (exists && platform::FileExists(outputPath)) {
    if (!platform::DeleteFileAt(outputPath)) {
      platform::DeleteFileAt(temporary);
      Tell(view, state, DeleteErrorText);
      return FileOutcome::DeleteFailed;
    }
    oldDeleted = true;
  }
  if (!platform::MoveFileTo(temporary, outputPath)) {
    // Once the old file is gone the temporary file holds the only copy of the
    // picture, so it stays.
    if (!oldDeleted) platform::DeleteFileAt(temporary);
    Tell(view, state, SaveErrorText);
    return FileOutcome::SaveFailed;
  }
  return FileOutcome::Written;
}

FileOutcome ConvertOne(ProgressView& view, const ProcessState& state, const std::string& path) {
  BitmapPtr source = LoadSource(path);
  view.SafePoint();
  if (!source) {
    if (!state.SilenceMode) view.Ask(LoadErrorText, MessageIcon::Error, MessageButtons::Ok);
    return FileOutcome::LoadFailed;
  }

  const std::string outputPath = MakeOutputPath(path, state);
  int32_t newWidth = 0, newHeight = 0;
  ComputeTargetSize(source->Width(), source->Height(), state, newWidth, newHeight);
  view.SetLabel(ViewLabel::Status, "Resizing (" + std::to_string(source->Width()) + "x" +
                                       std::to_string(source->Height()) + ") -> (" +
                                       std::to_string(newWidth) + "x" +
                                       std::to_string(newHeight) + ").");
  view.SafePoint();

  // Nothing to write: an existing output file is kept as it is.
  if (newWidth == 0 || newHeight == 0) return FileOutcome::NothingToWrite;
  // The resampler also holds a work picture of the target width and the source height.
  if (!FitsInMemory(newWidth, newHeight) || !FitsInMemory(newWidth, source->Height())) {
    Tell(view, state, TooLargeText);
    return FileOutcome::SaveFailed;
  }

  BitmapPtr destination = Bitmap::Create(newWidth, newHeight);
  const SafePoint safePoint{&WaitAtSafePoint, &view};
  if (!Resample(*source, *destination, Lanczos3Kernel, 3.0f, safePoint)) {
    // The memory for the pictures could not be had: nothing is written.
    Tell(view, state, TooLargeText);
    return FileOutcome::SaveFailed;
  }
  view.SafePoint();

  const FileOutcome outcome = SaveReplacing(view, state, *destination, outputPath);
  destination.reset();
  source.reset();
  return outcome;
}

}  // namespace

std::string FileExtension(const std::string& text) {
  const size_t dot = text.rfind('.');
  return dot == std::string::npos ? std::string() : text.substr(dot);
}

std::string FileNameOf(const std::string& path) {
  for (size_t i = path.size(); i > 0; --i)
    if (IsSeparatorOrColon(path[i - 1])) return path.substr(i);
  return path;
}

std::string MakeOutputPath(const std::string& path, const ProcessState& state) {
  if (state.SameAsOriginal) return path.substr(0, path.size() - FileExtension(path).size()) + ".bmp";
  const std::string name = FileNameOf(path);
  return state.DestFolder + name.substr(0, name.size() - FileExtension(name).size()) + ".bmp";
}

void ComputeTargetSize(int32_t sourceWidth, int32_t sourceHeight, const ProcessState& state,
                       int32_t& newWidth, int32_t& newHeight) {
  if (state.ZoomMode) {
    newWidth = TruncToInt(static_cast<double>(sourceWidth) * state.Zoom);
    newHeight = TruncToInt(static_cast<double>(sourceHeight) * state.Zoom);
    return;
  }
  if (!state.SaveRatio) {
    newWidth = state.Width;
    newHeight = state.Height;
    return;
  }
  const double ratio = static_cast<double>(sourceWidth) / static_cast<double>(sourceHeight);
  if (static_cast<double>(state.Width) / static_cast<double>(state.Height) >= ratio) {
    newWidth = TruncToInt(static_cast<double>(state.Height) * ratio);
    newHeight = state.Height;
  } else {
    newWidth = state.Width;
    newHeight = TruncToInt(static_cast<double>(state.Width) / ratio);
  }
}

bool UsesPngDecoder(const std::string& path) {
  const std::string e = FileExtension(path);
  if (e.size() < 4) return false;
  const char* png = ".png";
  for (size_t i = 0; i < 4; ++i) {
    char c = e[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != png[i]) return false;
  }
  return true;
}

int ConvertFiles(ProgressView& view, FileSource& files, ProcessState& state) {
  const int32_t count = state.FileCount;
  for (int32_t i = 0; i < count; ++i) {
    view.SafePoint();
    if (state.Terminated.load(std::memory_order_relaxed)) continue;
    const std::string path = files.Entry(i);
    view.SetLabel(ViewLabel::Count,
                  std::to_string(i + 1) + " of " + std::to_string(count) + " files");
    view.SetLabel(ViewLabel::File, path);
    view.SetLabel(ViewLabel::Status, "Loading image...");
    const FileOutcome outcome = ConvertOne(view, state, path);
    view.SetBarPosition(view.BarPosition() + 1);
    view.FileFinished(i, path, outcome);
  }

  if (state.Terminated.load(std::memory_order_relaxed)) {
    view.Enable(ViewControl::CancelButton, true);
    view.SetLabel(ViewLabel::Status, "Terminated succesful. " + view.CountText() + " was converted");
  } else {
    view.SetLabel(ViewLabel::Status, "Operation complite succesful. All files was converted.");
  }
  view.SetCancelCaption("Close");
  view.SetLabel(ViewLabel::File, "");
  view.HideBar();
  view.Enable(ViewControl::PauseBox, false);
  view.Enable(ViewControl::AutoCloseBox, false);
  return 0;
}
