#include "convert/SourcePicture.h"

#include <algorithm>
#include <limits>
#include <new>

#include "codecs/ExifOrientation.h"
#include "codecs/PictureHeader.h"
#include "codecs/PictureLoader.h"
#include "colour/CodePointProfile.h"
#include "convert/ConversionSize.h"
#include "image/Orientation.h"
#include "image/RowResampler.h"
#include "platform/RasterLayout.h"
#include "platform/FileBytes.h"
#include "platform/ReadStream.h"

namespace {

// Enough of a file for its header and the blocks kept from it, read a piece at a time.
constexpr size_t HeaderWindowBytes = size_t(64) << 10;

// Formats that can carry an opacity in the rows of their row decoders.
bool RowsMayHaveAlpha(const PictureHeader& header, const ProcessState& state) {
  return KeepsAlpha(state) && (header.Format == PictureFormat::Png || header.Format == PictureFormat::Tiff);
}

DeclaredConversion Declare(const PictureHeader& header, uint64_t fileBytes, const ProcessState& state) {
  DeclaredConversion d;
  d.Declared = true;
  d.Orientation = state.ApplyOrientation ? header.Orientation : 1;
  const bool turned = SwapsSides(d.Orientation);
  // A decoder that applies the file's own transforms gives their size.
  const bool transformed = state.ApplyOrientation && header.TransformedWidth > 0;
  d.Width = transformed ? header.TransformedWidth : turned ? header.Height : header.Width;
  d.Height = transformed ? header.TransformedHeight : turned ? header.Width : header.Height;
  d.SizesKnown = d.Width <= std::numeric_limits<int32_t>::max() && d.Height <= std::numeric_limits<int32_t>::max() &&
                 ComputeTargetSize(static_cast<int32_t>(d.Width), static_cast<int32_t>(d.Height), state, d.Target);
  d.TargetWidth = d.Target.Width;
  d.TargetHeight = d.Target.Height;
  d.LoadBytes = LoadPeakBytes(header, fileBytes, turned, KeepsAlpha(state));
  d.Rows = GivesRows(header);
  if (d.Rows) {
    const uint64_t bytes = RowConversionBytes(header, d, state, 0);
    d.Fits = d.SizesKnown && bytes <= platform::RasterBudgetBytes;
    if (d.Fits) d.WorkBytes = RowConversionBytes(header, d, state, 1);
    return d;
  }
  // Alpha samples are known from the header; a PNG's tRNS or a GIF's transparent index
  // only once decoded, and the pipeline checks that picture again.
  const bool alpha = KeepsAlpha(state) && header.Format == PictureFormat::Png &&
                     (header.PngColourType == 4 || header.PngColourType == 6);
  d.Fits = d.SizesKnown && ConversionFits(d.Width, d.Height, d.TargetWidth, d.TargetHeight, turned, alpha);
  if (d.Fits)
    d.WorkBytes = std::max(d.LoadBytes, WholeResizeBytes(d.Width, d.Height, d.TargetWidth, d.TargetHeight, alpha));
  return d;
}

// LoadSourcePicture without its answer to running out of memory; `decoded` tells how
// far it got.
SourcePicture LoadOrThrow(const std::string& path, const ProcessState& state, bool& decoded) {
  SourcePicture source;
  source.Refusal = FileOutcome::LoadFailed;
  // Folders, pipes and devices are no pictures and are not opened as such.
  platform::FileBytes file;
  if (!file.Open(path, MaxPictureFileBytes())) return source;
  ByteViewStream bytes(file.Data(), file.Size());
  SourceHeader header = ReadSourceHeader(bytes, state);
  if (header.Read) {
    source.Declared = header.Declared;
    if (!source.Declared.Fits) {
      source.Refusal = FileOutcome::TooLarge;
      return source;
    }
  }
  source.Hdr = header.Hdr;
  source.Metadata = std::move(header.Metadata);
  ProfileConversion colours;
  // Inks are converted as they are decoded; other pictures after, so that the first file
  // of a profile decodes while its transform is made, and the read-ahead's other files
  // too.
  InkConversion inks;
  const bool cmyk = header.Read && ColoursOf(header.Header) == PictureColours::Cmyk;
  if (cmyk) colours = ColoursOfSource(header, state);
  if (colours.Conversion) {
    const SrgbConversion& conversion = *colours.Conversion;
    inks = [&conversion](const uint8_t* stored, uint8_t* bgr, int32_t count) { conversion.ConvertInks(stored, bgr, count); };
  }
  source.Picture =
      DecodePicture(file.Data(), file.Size(), inks ? &inks : nullptr, state.ApplyOrientation, KeepsAlpha(state));
  file.Close();
  if (!source.Picture) return source;
  if (!cmyk) {
    colours = ColoursOfSource(header, state);
    source.Colours = colours.Conversion;
  }
  source.ProfileIgnored = colours.Unusable;
  source.Pages = header.Header.Pages;
  decoded = true;
  source.Refusal = FileOutcome::TooLarge;
  source.Picture->SetEncoding(PixelEncoding::Rgb24);
  if (source.Picture->Encoding() != PixelEncoding::Rgb24 || !TurnUpright(source.Picture, source.Declared.Orientation)) {
    source.Picture.reset();
    return source;
  }
  source.Refusal = FileOutcome::Written;
  return source;
}

}  // namespace

SourceHeader ReadSourceHeader(ReadStream& file, const ProcessState& state) {
  SourceHeader source;
  const bool keepsMetadata = state.Format != OutputFormat::Bmp && !state.StripMetadata;
  const bool convertsColours = state.ConvertColours && !state.KeepProfile;
  PictureMetadata metadata;
  if (!ReadPictureHeader(file, source.Header, keepsMetadata || convertsColours ? &metadata : nullptr)) return source;
  source.Read = true;
  source.Declared = Declare(source.Header, file.Size(), state);
  // Colours stated by code points are converted as a profile of them; a profile, where
  // the file gives both, wins.
  const PictureHeader& header = source.Header;
  const bool statesCodePoints = header.ColourPrimaries != 0 || header.TransferCharacteristics != 0;
  if (statesCodePoints && metadata.IccProfile.empty() && !metadata.IccProfileBroken &&
      (convertsColours || state.KeepProfile))
    metadata.IccProfile = ProfileOfCodePoints(header.ColourPrimaries, header.TransferCharacteristics);
  source.Hdr = IsHdrTransfer(header.TransferCharacteristics);
  if (convertsColours) source.Profile = std::move(metadata.IccProfile);
  source.ProfileBroken = metadata.IccProfileBroken;
  // A converted picture is sRGB, which needs no profile.
  if (keepsMetadata) source.Metadata = std::move(metadata);
  return source;
}

ProfileConversion ColoursOfSource(const SourceHeader& source, const ProcessState& state) {
  ProfileConversion colours;
  if (!source.Read || !state.ConvertColours || state.KeepProfile) return colours;
  colours = ConversionToSrgb(source.Profile, ColoursOf(source.Header));
  colours.Unusable = colours.Unusable || source.ProfileBroken;
  return colours;
}

RowResize RowResizeOf(const PictureHeader& header, const DeclaredConversion& declared, const ProcessState& state,
                      int threads) {
  RowResize plan;
  plan.Stored.Width = static_cast<int32_t>(header.Width);
  plan.Stored.Height = static_cast<int32_t>(header.Height);
  plan.Stored.Alpha = RowsMayHaveAlpha(header, state);
  plan.Orientation = declared.Orientation;
  // Fill resizes to the cover and keeps the output's window of it.
  const TargetSize& target = declared.Target;
  plan.TargetWidth = target.CoverWidth;
  plan.TargetHeight = target.CoverHeight;
  plan.WindowLeft = target.WindowLeft;
  plan.WindowTop = target.WindowTop;
  plan.WindowWidth = target.Width;
  plan.WindowHeight = target.Height;
  plan.Options.Threads = threads;
  plan.Options.FlattenOnto = !WritesAlpha(state);
  plan.Options.Background = {state.BackgroundBlue, state.BackgroundGreen, state.BackgroundRed};
  return plan;
}

uint64_t RowConversionBytes(const PictureHeader& header, const DeclaredConversion& declared, const ProcessState& state,
                            int threads) {
  constexpr uint64_t Unknown = std::numeric_limits<uint64_t>::max();
  if (!GivesRows(header) || !declared.SizesKnown || header.Width > std::numeric_limits<int32_t>::max() ||
      header.Height > std::numeric_limits<int32_t>::max())
    return Unknown;
  const uint64_t decode = RowDecodeBytes(header);
  if (decode > Unknown - FileWindowBytes) return Unknown;
  // Nothing is resized for a target side of 0: the rows are only decoded.
  if (declared.TargetWidth <= 0 || declared.TargetHeight <= 0) return decode + FileWindowBytes;
  const uint64_t resize = RowResampler::PeakBytes(RowResizeOf(header, declared, state, threads));
  if (resize > Unknown - decode - FileWindowBytes) return Unknown;
  return resize + decode + FileWindowBytes;
}

DeclaredConversion ReadDeclaredConversion(const std::string& path, const ProcessState& state) {
  std::unique_ptr<ReadStream> stream = OpenFileWindow(path, HeaderWindowBytes);
  PictureHeader header;
  if (!stream || !ReadPictureHeader(*stream, header)) return DeclaredConversion{};
  return Declare(header, stream->Size(), state);
}

SourcePicture LoadSourcePicture(const std::string& path, const ProcessState& state) {
  bool decoded = false;
  try {
    return LoadOrThrow(path, state, decoded);
  } catch (const std::bad_alloc&) {
    SourcePicture refused;
    refused.Refusal = decoded ? FileOutcome::TooLarge : FileOutcome::LoadFailed;
    return refused;
  }
}
