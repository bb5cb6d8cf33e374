#include "convert/Pipeline.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <new>
#include <vector>

#include "codecs/JpegEncoder.h"
#include "codecs/PngEncoder.h"
#include "codecs/WebpEncoder.h"
#include "convert/OutputPicture.h"
#include "convert/ReadAhead.h"
#include "convert/RunSources.h"
#include "convert/SizeLimit.h"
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
const char* const TooLargeForWebpText = "Image is too large for WebP (at most 16383 pixels a side).";
const char* const ProfileIgnoredText = "The colour profile cannot be used; the colours are kept as stored.";
const char* const HdrText = "an HDR picture, converted as if it were SDR";
const char* const ReplacesSourceText = "not written: it would replace a source picture";

bool IsSeparatorOrColon(char c) { return c == ':' || platform::IsPathSeparator(c); }

// The run's sources, identified the first time an output that exists is to be written
// while they are kept (most runs write no output over an existing file, and pay nothing).
// Until then every output written was a new file, so no source has been replaced.
class LazySources {
 public:
  LazySources(FileSource& files, std::vector<std::string>& paths, int32_t count)
      : Files(files), Paths(paths), Count(count) {}

  bool Hold(const std::string& outputPath) {
    if (!platform::FileExists(outputPath)) return false;
    if (!Known) {
      while (static_cast<int32_t>(Paths.size()) < Count) Paths.push_back(Files.Entry(static_cast<int>(Paths.size())));
      for (const std::string& path : Paths) Sources.Add(path);
      Known = true;
    }
    return Sources.Holds(outputPath);
  }

 private:
  FileSource& Files;
  std::vector<std::string>& Paths;  // the run's entries read so far, shared with the loop
  const int32_t Count;
  RunSources Sources;
  bool Known = false;
};

// Whether the current file is to end unwritten: the run was cancelled or interrupted.
bool FileStopped(const ProcessState& state) { return state.Terminated.load() || state.Interrupted.load(); }

void WaitAtSafePoint(void* context) { static_cast<ProgressView*>(context)->SafePoint(); }

void Tell(ProgressView& view, const ProcessState& state, const char* text) {
  if (!state.SilenceMode) view.Ask(text, MessageIcon::Information, MessageButtons::Ok);
}

FileOutcome TooLarge(ProgressView& view, const ProcessState& state) {
  Tell(view, state, TooLargeText);
  return FileOutcome::TooLarge;
}

void ShowResizing(ProgressView& view, int64_t sourceWidth, int64_t sourceHeight,
                  int32_t newWidth, int32_t newHeight) {
  view.SetLabel(ViewLabel::Status, "Resizing (" + std::to_string(sourceWidth) + "x" +
                                       std::to_string(sourceHeight) + ") -> (" +
                                       std::to_string(newWidth) + "x" +
                                       std::to_string(newHeight) + ").");
}

// The picture in the state's format, with the metadata for JPEG, PNG and WebP: Written,
// SaveFailed, or TooLarge when the encoder could not have its memory. A picture with
// transparency comes here only for a format that keeps it (WritesAlpha), its opacity in
// Bitmap::Alpha; the others get it flattened.
FileOutcome WriteOutput(Bitmap& picture, const ProcessState& state, const PictureMetadata& metadata,
                        platform::OutputFile& file) {
  bool written = false;
  switch (state.Format) {
    case OutputFormat::Jpeg:
      written = WriteJpeg(picture, JpegOptions{state.JpegQuality, state.JpegFullChroma}, metadata, file);
      break;
    case OutputFormat::Png: written = WritePng(picture, metadata, file); break;
    case OutputFormat::Webp: {
      const WebpWrite webp = WriteWebp(picture, WebpOptions{state.JpegQuality, state.WebpLossless}, metadata, file);
      if (webp == WebpWrite::OutOfMemory) return FileOutcome::TooLarge;
      written = webp == WebpWrite::Written;
      break;
    }
    case OutputFormat::Bmp: written = picture.WriteBmp(file); break;
  }
  return written ? FileOutcome::Written : FileOutcome::SaveFailed;
}

// An output made ahead: its bytes, or the encoder's failure as the writer would give it.
FileOutcome WriteEncoded(const ConvertedFile::EncodedOutput& encoded, platform::OutputFile& file) {
  if (encoded.Outcome != FileOutcome::Written) return encoded.Outcome;
  return file.Write(encoded.File.data(), encoded.File.size()) ? FileOutcome::Written : FileOutcome::SaveFailed;
}

// Writes the output into the file it is given (WriteOutput or WriteEncoded).
using OutputWriter = std::function<FileOutcome(platform::OutputFile&)>;

// Writes the new picture completely under its temporary name, then puts it in the
// place of the output in one step, so the old file stays until its replacement is
// whole on disk.
FileOutcome SaveReplacing(ProgressView& view, const ProcessState& state, const OutputWriter& write,
                          const std::string& source, const std::string& outputPath) {
  const bool exists = platform::FileExists(outputPath);
  if (exists && !state.SilenceMode &&
      view.Ask(OverwriteQuestion, MessageIcon::Question, MessageButtons::YesNo) !=
          MessageAnswer::Yes)
    return FileOutcome::Skipped;
  // Checked first: a replacing move would overwrite a read-only file on some systems.
  if (exists && platform::IsReadOnly(outputPath)) {
    Tell(view, state, DeleteErrorText);
    return FileOutcome::DeleteFailed;
  }

  // A stopped run leaves a file at the temporary name; what cannot be removed there
  // without touching another file (a link) stays, and the next name is taken.
  std::string temporary;
  bool created = false;
  FileOutcome written = FileOutcome::SaveFailed;
  {
    platform::OutputFile file;
    file.StopWhen(&state.Interrupted, &state.Terminated);
    for (int attempt = 0; attempt < TemporaryNames && !created; ++attempt) {
      temporary = TemporaryPathFor(outputPath, attempt);
      created = platform::ClearLeftover(temporary) && file.CreateNew(temporary);
    }
    if (created) written = write(file);
    if (written == FileOutcome::Written && !file.Flush()) written = FileOutcome::SaveFailed;
  }
  // Stopped now: the new picture goes, whatever was written of it, and the old file stays.
  if (FileStopped(state)) {
    if (created) platform::DeleteFileAt(temporary);
    return FileOutcome::Interrupted;
  }
  if (written != FileOutcome::Written) {
    if (created) platform::DeleteFileAt(temporary);
    if (written == FileOutcome::TooLarge) return TooLarge(view, state);
    Tell(view, state, SaveErrorText);
    return FileOutcome::SaveFailed;
  }
  view.SafePoint();

  if (!platform::MoveReplacing(temporary, outputPath)) {
    platform::DeleteFileAt(temporary);
    const bool blocked = exists && platform::FileExists(outputPath);
    Tell(view, state, blocked ? DeleteErrorText : SaveErrorText);
    return blocked ? FileOutcome::DeleteFailed : FileOutcome::SaveFailed;
  }
  // Set after the replace, which would give the new file a time of its own. A time that
  // cannot be set leaves the picture as it was written.
  if (state.KeepDates) platform::CopyFileTimes(source, outputPath);
  return FileOutcome::Written;
}

FileOutcome LoadFailed(ProgressView& view, const ProcessState& state) {
  if (!state.SilenceMode) view.Ask(LoadErrorText, MessageIcon::Error, MessageButtons::Ok);
  return FileOutcome::LoadFailed;
}

// The worker's own work on a file the read-ahead did not convert: paused at its safe
// point, stopped by Cancel and Ctrl+C.
struct WorkerWork {
  ProgressView& View;
  const ProcessState& State;

  static bool GoesOn(void* context) {
    WorkerWork& work = *static_cast<WorkerWork*>(context);
    work.View.SafePoint();
    return !FileStopped(work.State);
  }
};

// One file from its path to its output; its conversion comes from the read-ahead.
FileOutcome ConvertOne(ProgressView& view, const ProcessState& state, int index, const std::string& path,
                       const std::string& outputFolder, ReadAhead& ahead, LazySources& sources) {
  WorkerWork worker{view, state};
  const FileWork work{RowControl{&WorkerWork::GoesOn, &worker}, SafePoint{&WaitAtSafePoint, &view}, 0};
  ConvertedFile converted = ahead.Take(index, path, work);
  view.SafePoint();
  if (converted.Refusal == FileOutcome::Interrupted || FileStopped(state)) return FileOutcome::Interrupted;
  if (converted.Refusal == FileOutcome::LoadFailed) return LoadFailed(view, state);
  if (converted.Refusal == FileOutcome::TooLarge) {
    // Refused on its declared size: the sizes are shown as a conversion would show them.
    const DeclaredConversion& d = converted.Declared;
    if (d.SizesKnown && !d.Fits) ShowResizing(view, d.Width, d.Height, d.TargetWidth, d.TargetHeight);
    return TooLarge(view, state);
  }
  if (converted.ProfileIgnored) view.Note(ProfileIgnoredText);
  if (converted.Pages > 1) view.Note("Only the first of its " + std::to_string(converted.Pages) + " pages was converted.");
  if (converted.Hdr) view.Note(HdrText);

  const int32_t sourceWidth = converted.SourceWidth, sourceHeight = converted.SourceHeight;
  const std::string outputPath = MakeOutputPath(path, state, outputFolder);
  TargetSize size;
  if (!ComputeTargetSize(sourceWidth, sourceHeight, state, size)) return TooLarge(view, state);
  const int32_t newWidth = size.Width, newHeight = size.Height;
  ShowResizing(view, sourceWidth, sourceHeight, newWidth, newHeight);
  view.SafePoint();

  // Nothing to write: an existing output file is kept as it is.
  if (newWidth == 0 || newHeight == 0) return FileOutcome::NothingToWrite;
  if (!converted.Fits) return TooLarge(view, state);
  if (!FormatTakesSize(state.Format, newWidth, newHeight)) {
    Tell(view, state, TooLargeForWebpText);
    return FileOutcome::TooLargeForWebp;
  }
  if (KeepsSources(state) && sources.Hold(outputPath)) {
    view.SetLabel(ViewLabel::Status, ReplacesSourceText);
    return FileOutcome::ReplacesSource;
  }
  if (FileStopped(state)) return FileOutcome::Interrupted;

  // A file the read-ahead did not search is searched here.
  if (LimitsSize(state) && !converted.Encoded.Made && converted.Output) {
    FitSizeLimit(converted, path, state, work);
    if (FileStopped(state)) return FileOutcome::Interrupted;
  }
  const ConvertedFile::EncodedOutput& encoded = converted.Encoded;
  if (encoded.Made && encoded.Outcome == FileOutcome::OverSizeLimit) {
    view.SetLabel(ViewLabel::Status, OverSizeLimitText(state.MaxBytes));
    return FileOutcome::OverSizeLimit;
  }
  if (encoded.Made) {
    const FileOutcome saved = SaveReplacing(
        view, state, [&](platform::OutputFile& file) { return WriteEncoded(encoded, file); }, path, outputPath);
    if (saved == FileOutcome::Written && LimitsSize(state)) view.Report(SizeLimitReport(encoded, newWidth, newHeight));
    return saved;
  }
  // No picture when the memory for the resize could not be had: nothing is written.
  if (converted.ResizeFailed || !converted.Output) return TooLarge(view, state);
  const PictureMetadata metadata = std::move(converted.Metadata);
  BitmapPtr output = std::move(converted.Output);
  return SaveReplacing(view, state, [&](platform::OutputFile& file) { return WriteOutput(*output, state, metadata, file); },
                       path, outputPath);
}

// The per-file edge of the conversion, where running out of memory after the picture
// was loaded is answered with the "too large" message; the run goes on.
FileOutcome ConvertOrRefuse(ProgressView& view, const ProcessState& state, int index, const std::string& path,
                            const std::string& outputFolder, ReadAhead& ahead, LazySources& sources) {
  try {
    return ConvertOne(view, state, index, path, outputFolder, ahead, sources);
  } catch (const std::bad_alloc&) {
    return TooLarge(view, state);
  }
}

}  // namespace

const char* OutcomeName(FileOutcome outcome) {
  switch (outcome) {
    case FileOutcome::Written: return "written";
    case FileOutcome::LoadFailed: return "cannot be read";
    case FileOutcome::TooLarge: return "too large";
    case FileOutcome::Skipped: return "not overwritten";
    case FileOutcome::DeleteFailed: return "the old file cannot be replaced";
    case FileOutcome::SaveFailed: return "cannot be saved";
    case FileOutcome::NothingToWrite: return "the target size has a side of 0";
    case FileOutcome::Interrupted: return "interrupted";
    case FileOutcome::ReplacesSource: return "it would replace a source picture";
    case FileOutcome::TooLargeForWebp: return "too large for WebP";
    case FileOutcome::OverSizeLimit: return "can not be made as small as the size limit";
  }
  return "not written";
}

std::string FileExtension(const std::string& text) {
  const size_t dot = text.rfind('.');
  return dot == std::string::npos ? std::string() : text.substr(dot);
}

std::string FileNameOf(const std::string& path) { return path.substr(FolderOf(path).size()); }

std::string FolderOf(const std::string& path) {
  for (size_t i = path.size(); i > 0; --i)
    if (IsSeparatorOrColon(path[i - 1])) return path.substr(0, i);
  return std::string();
}

std::string MakeOutputPath(const std::string& path, const ProcessState& state) {
  return MakeOutputPath(path, state, std::string());
}

std::string MakeOutputPath(const std::string& path, const ProcessState& state, const std::string& folder) {
  const std::string ending = state.NameEnding + OutputExtension(state.Format);
  if (state.SameAsOriginal) return path.substr(0, path.size() - FileExtension(path).size()) + ending;
  const std::string name = FileNameOf(path);
  return (folder.empty() ? state.DestFolder : folder) + name.substr(0, name.size() - FileExtension(name).size()) +
         ending;
}

std::string TemporaryPathFor(const std::string& outputPath) { return TemporaryPathFor(outputPath, 0); }

std::string TemporaryPathFor(const std::string& outputPath, int attempt) {
  if (attempt == 0 || outputPath.size() < 2) return outputPath.empty() ? "~" : outputPath.substr(0, outputPath.size() - 1) + "~";
  return outputPath.substr(0, outputPath.size() - 2) + "~" + std::to_string(attempt);
}

std::string FinishedText(int notConverted, int fileCount) {
  if (notConverted == 0) return "Operation complite succesful. All files was converted.";
  return "Finished with errors: " + std::to_string(notConverted) + " of " +
         std::to_string(fileCount) + (fileCount == 1 ? " file " : " files ") +
         (notConverted == 1 ? "was" : "were") + " not converted.";
}

int ConvertFiles(ProgressView& view, FileSource& files, ProcessState& state) {
  return ConvertFiles(view, files, state, ReadAheadThreads());
}

int ConvertFiles(ProgressView& view, FileSource& files, ProcessState& state, int readAheadThreads) {
  return ConvertFiles(view, files, state, readAheadThreads, ReadAheadBudgetBytes);
}

int ConvertFiles(ProgressView& view, FileSource& files, ProcessState& state, int readAheadThreads,
                 uint64_t readAheadBudget) {
  const int32_t count = state.FileCount;
  int notConverted = 0;
  ReadAhead ahead(state, view, readAheadThreads, readAheadBudget);
  // Paths of the files read so far: the current one, those offered to the read-ahead and,
  // once the sources are identified, all.
  std::vector<std::string> paths;
  int32_t offered = 0;  // entries handed to the read-ahead or converted, from the first
  LazySources sources(files, paths, count);
  for (int32_t i = 0; i < count; ++i) {
    view.SafePoint();
    if (state.Terminated.load(std::memory_order_relaxed)) {
      ahead.Stop();
      continue;
    }
    const int32_t last = std::min<int32_t>(count - 1, i + ahead.Helpers());
    for (; offered <= last; ++offered) {
      if (static_cast<int32_t>(paths.size()) <= offered) paths.push_back(files.Entry(offered));
      if (offered > i) ahead.Offer(offered, paths[offered]);
    }
    const std::string path = paths[i];
    view.SetLabel(ViewLabel::Count,
                  std::to_string(i + 1) + " of " + std::to_string(count) + " files");
    view.SetLabel(ViewLabel::File, path);
    view.SetLabel(ViewLabel::Status, "Loading image...");
    const FileOutcome outcome = ConvertOrRefuse(view, state, i, path, files.OutputFolder(i), ahead, sources);
    if (outcome != FileOutcome::Written) ++notConverted;
    view.SetBarPosition(view.BarPosition() + 1);
    view.FileFinished(i, path, outcome);
  }

  if (state.Terminated.load(std::memory_order_relaxed)) {
    view.Enable(ViewControl::CancelButton, true);
    view.SetLabel(ViewLabel::Status, "Terminated succesful. " + view.CountText() + " was converted");
  } else {
    view.SetLabel(ViewLabel::Status, FinishedText(notConverted, count));
  }
  view.SetCancelCaption("Close");
  view.SetLabel(ViewLabel::File, "");
  view.HideBar();
  view.Enable(ViewControl::PauseBox, false);
  view.Enable(ViewControl::AutoCloseBox, false);
  return 0;
}
