#include "convert/FileConversion.h"

#include <memory>
#include <new>

#include "codecs/BitmapRowSink.h"
#include "codecs/PictureLoader.h"
#include "colour/SrgbConversion.h"
#include "convert/ConversionSize.h"
#include "convert/OutputPicture.h"
#include "image/RowResampler.h"
#include "platform/RasterLayout.h"
#include "platform/ReadStream.h"

namespace {

// Tells a stop asked between rows apart from the decoder's other failures.
struct StopWatch {
  RowControl Inner;
  bool Stopped = false;

  static bool Go(void* context) {
    StopWatch& watch = *static_cast<StopWatch*>(context);
    if (watch.Inner()) return true;
    watch.Stopped = true;
    return false;
  }
  RowControl Control() { return RowControl{&Go, this}; }
};

// The rows of a file whose output is made: the resize is set up when the decoder tells its
// rows' form, on the plan its declared size gave (which the size rule counted).
class ResizeRows final : public RowSink {
 public:
  explicit ResizeRows(const RowResize& plan) : Plan(plan) {}

  bool Begin(const RowForm& form) override {
    // The header's size, which the rule was applied to, is the one decoded.
    if (form.Width != Plan.Stored.Width || form.Height != Plan.Stored.Height) return false;
    Plan.Stored = form;
    Resize = std::make_unique<RowResampler>(Plan);
    if (Resize->Begin(form)) return true;
    NoMemory = true;
    return false;
  }
  uint8_t* ColourRow() override { return Resize->ColourRow(); }
  uint8_t* OpacityRow() override { return Resize->OpacityRow(); }
  bool Commit() override { return Resize->Commit(); }
  bool KeepGoing() override { return Resize ? Resize->KeepGoing() : Plan.Control(); }

  BitmapPtr Finish() { return Resize ? Resize->Finish() : nullptr; }
  bool HasTransparency() const { return Resize && Resize->HasTransparency(); }

  // The resize could not have its memory.
  bool NoMemory = false;

 private:
  RowResize Plan;
  std::unique_ptr<RowResampler> Resize;
};

bool IsOutputMade(int32_t width, int32_t height, const ProcessState& state) {
  return width > 0 && height > 0 && FormatTakesSize(state.Format, width, height);
}

// A size limit's smaller try: the size of FileWork's target in place of the state's.
void TakeTarget(const FileWork& work, int32_t sourceWidth, int32_t sourceHeight, const ProcessState& state,
                TargetSize& size) {
  if (work.TargetWidth > 0 && work.TargetHeight > 0)
    size = SmallerTarget(size, sourceWidth, sourceHeight, state, work.TargetWidth, work.TargetHeight);
}

// A picture decoded whole (a format without rows): loaded, then resized as a whole picture.
ConvertedFile ConvertWhole(const std::string& path, const ProcessState& state, const FileWork& work) {
  ConvertedFile converted;
  SourcePicture loaded = LoadSourcePicture(path, state);
  converted.Refusal = loaded.Refusal;
  converted.Declared = loaded.Declared;
  if (loaded.Refusal != FileOutcome::Written) return converted;
  converted.Metadata = std::move(loaded.Metadata);
  converted.ProfileIgnored = loaded.ProfileIgnored;
  converted.Pages = loaded.Pages;
  converted.Hdr = loaded.Hdr;
  converted.SourceWidth = loaded.Picture->Width();
  converted.SourceHeight = loaded.Picture->Height();
  TargetSize size;
  if (!ComputeTargetSize(converted.SourceWidth, converted.SourceHeight, state, size)) return converted;
  TakeTarget(work, converted.SourceWidth, converted.SourceHeight, state, size);
  converted.Fits = ConversionFits(converted.SourceWidth, converted.SourceHeight, size.Width, size.Height, false,
                                  loaded.Picture->HasAlpha());
  if (!converted.Fits || !IsOutputMade(size.Width, size.Height, state)) return converted;
  if (!work.Control()) {
    converted.Refusal = FileOutcome::Interrupted;
    return converted;
  }
  try {
    converted.Output = ResizeForOutput(loaded, size, state, work.Pause, work.Threads);
  } catch (const std::bad_alloc&) {
    converted.Output.reset();
  }
  converted.ResizeFailed = converted.Output == nullptr;
  return converted;
}

// A picture whose decoder gives rows: resized as its rows come.
ConvertedFile ConvertRows(ReadStream& file, SourceHeader& source, const ProcessState& state, const FileWork& work) {
  ConvertedFile converted;
  converted.Declared = source.Declared;
  DeclaredConversion& smaller = converted.Declared;
  TakeTarget(work, static_cast<int32_t>(smaller.Width), static_cast<int32_t>(smaller.Height), state, smaller.Target);
  smaller.TargetWidth = smaller.Target.Width;
  smaller.TargetHeight = smaller.Target.Height;
  const DeclaredConversion& declared = converted.Declared;
  if (!declared.Fits) {
    converted.Refusal = FileOutcome::TooLarge;
    return converted;
  }
  converted.Fits = true;
  converted.SourceWidth = static_cast<int32_t>(declared.Width);
  converted.SourceHeight = static_cast<int32_t>(declared.Height);
  const int32_t newWidth = declared.TargetWidth, newHeight = declared.TargetHeight;
  const TargetSize& target = declared.Target;

  const ProfileConversion colours = ColoursOfSource(source, state);
  const bool cmyk = ColoursOf(source.Header) == PictureColours::Cmyk;
  InkConversion inks;
  if (cmyk && colours.Conversion) {
    const SrgbConversion& conversion = *colours.Conversion;
    inks = [&conversion](const uint8_t* stored, uint8_t* bgr, int32_t count) { conversion.ConvertInks(stored, bgr, count); };
  }
  const std::shared_ptr<const SrgbConversion> rowColours = cmyk ? nullptr : colours.Conversion;
  // Colours go to sRGB on the smaller of the two pictures, as for a whole picture: before
  // the resize when the cover is as large or larger, and for a picture flattened onto the
  // background (an sRGB colour); else on the output.
  const bool enlarging = static_cast<int64_t>(target.CoverWidth) * target.CoverHeight >=
                         static_cast<int64_t>(converted.SourceWidth) * converted.SourceHeight;
  const bool flattens = !WritesAlpha(state);

  StopWatch stop{work.Control};
  bool decoded = false;
  std::unique_ptr<ResizeRows> resize;
  if (IsOutputMade(newWidth, newHeight, state)) {
    RowResize plan = RowResizeOf(source.Header, declared, state, work.Threads);
    plan.Control = stop.Control();
    if (rowColours) {
      const RowColours convert = [rowColours](uint8_t* bgr, int32_t count) { rowColours->ConvertRow(bgr, count); };
      if (enlarging) plan.OpaqueColours = convert;
      if (enlarging || flattens) plan.AlphaColours = convert;
    }
    resize = std::make_unique<ResizeRows>(plan);
    try {
      decoded = DecodePictureRows(file, source.Header, *resize, inks ? &inks : nullptr, KeepsAlpha(state));
    } catch (const std::bad_alloc&) {
      // The resize, whose memory the rule counted, could not have it after all: too large,
      // at the resize's step.
      resize->NoMemory = true;
      decoded = false;
    }
  } else {
    // A file whose output is not made still gets the load message when it is damaged, as
    // it did when it was decoded whole.
    DroppedRowSink dropped(stop.Control());
    decoded = DecodePictureRows(file, source.Header, dropped, inks ? &inks : nullptr, KeepsAlpha(state));
  }
  if (stop.Stopped) {
    converted.Refusal = FileOutcome::Interrupted;
    return converted;
  }
  // Without the resize's memory nothing was decoded: the file is refused as too large at
  // the resize's step, as a whole picture is.
  if (!decoded && !(resize && resize->NoMemory)) {
    converted.Refusal = FileOutcome::LoadFailed;
    return converted;
  }
  converted.Metadata = std::move(source.Metadata);
  converted.ProfileIgnored = colours.Unusable;
  converted.Pages = source.Header.Pages;
  converted.Hdr = source.Hdr;
  if (!resize) return converted;
  converted.Output = decoded ? resize->Finish() : nullptr;
  converted.ResizeFailed = converted.Output == nullptr;
  if (!converted.Output) return converted;
  const bool coloursFirst = resize->HasTransparency() ? enlarging || flattens : enlarging;
  if (rowColours && !coloursFirst) rowColours->ConvertPicture(*converted.Output);
  return converted;
}

ConvertedFile ConvertOrThrow(const std::string& path, const ProcessState& state, const FileWork& work) {
  std::unique_ptr<ReadStream> file = OpenFileWindow(path);
  // Folders, pipes and devices are no pictures and are not opened as such.
  if (!file) {
    ConvertedFile refused;
    refused.Refusal = FileOutcome::LoadFailed;
    return refused;
  }
  SourceHeader source = ReadSourceHeader(*file, state);
  if (!source.Read || !source.Declared.Rows) {
    file.reset();
    return ConvertWhole(path, state, work);
  }
  return ConvertRows(*file, source, state, work);
}

}  // namespace

ConvertedFile ConvertFile(const std::string& path, const ProcessState& state, const FileWork& work) {
  try {
    return ConvertOrThrow(path, state, work);
  } catch (const std::bad_alloc&) {
    // Memory ran out while the picture was decoded and resized at once.
    ConvertedFile refused;
    refused.Refusal = FileOutcome::TooLarge;
    return refused;
  }
}

uint64_t ConvertedBytes(const ConvertedFile& converted) {
  if (converted.Encoded.Made) return converted.Encoded.File.size();
  if (!converted.Output) return 0;
  return platform::RasterBytes(static_cast<uint64_t>(converted.Output->Width()),
                               static_cast<uint64_t>(converted.Output->Height()), 24) +
         converted.Output->Alpha.size();
}
