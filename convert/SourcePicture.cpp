#include "convert/SourcePicture.h"

#include <limits>
#include <new>

#include "codecs/ExifOrientation.h"
#include "codecs/PictureHeader.h"
#include "codecs/PictureLoader.h"
#include "colour/CodePointProfile.h"
#include "convert/ConversionSize.h"
#include "image/Orientation.h"
#include "platform/FileBytes.h"
#include "platform/ReadStream.h"

namespace {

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
                 ComputeTargetSize(static_cast<int32_t>(d.Width), static_cast<int32_t>(d.Height), state,
                                   d.TargetWidth, d.TargetHeight);
  // Alpha samples are known from the header; a PNG's tRNS or a GIF's transparent index
  // only once decoded, and the pipeline checks that picture again.
  const bool alpha = KeepsAlpha(state) && header.Format == PictureFormat::Png &&
                     (header.PngColourType == 4 || header.PngColourType == 6);
  d.Fits = d.SizesKnown && ConversionFits(d.Width, d.Height, d.TargetWidth, d.TargetHeight, turned, alpha);
  d.LoadBytes = LoadPeakBytes(header, fileBytes, turned, KeepsAlpha(state));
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
  PictureHeader header;
  const bool keepsMetadata = state.Format != OutputFormat::Bmp && !state.StripMetadata;
  const bool convertsColours = state.ConvertColours && !state.KeepProfile;
  PictureMetadata metadata;
  bool headerRead = false;
  if (ReadPictureHeader(bytes, header, keepsMetadata || convertsColours ? &metadata : nullptr)) {
    headerRead = true;
    source.Declared = Declare(header, file.Size(), state);
    if (!source.Declared.Fits) {
      source.Refusal = FileOutcome::TooLarge;
      return source;
    }
  }
  // Colours stated by code points are converted as a profile of them; a profile, where
  // the file gives both, wins.
  const bool statesCodePoints = header.ColourPrimaries != 0 || header.TransferCharacteristics != 0;
  if (statesCodePoints && metadata.IccProfile.empty() && !metadata.IccProfileBroken &&
      (convertsColours || state.KeepProfile))
    metadata.IccProfile = ProfileOfCodePoints(header.ColourPrimaries, header.TransferCharacteristics);
  source.Hdr = headerRead && IsHdrTransfer(header.TransferCharacteristics);
  const std::vector<uint8_t> profile = convertsColours ? std::move(metadata.IccProfile) : std::vector<uint8_t>{};
  const bool profileBroken = metadata.IccProfileBroken;
  // A converted picture is sRGB, which needs no profile.
  if (keepsMetadata) source.Metadata = std::move(metadata);
  ProfileConversion colours;
  auto findColours = [&] {
    if (!convertsColours || !headerRead) return;
    colours = ConversionToSrgb(profile, ColoursOf(header));
    colours.Unusable = colours.Unusable || profileBroken;
  };
  // Inks are converted as they are decoded; other pictures after, so that the first file
  // of a profile decodes while its transform is made, and the read-ahead's other files
  // too.
  InkConversion inks;
  const bool cmyk = headerRead && ColoursOf(header) == PictureColours::Cmyk;
  if (cmyk) findColours();
  if (colours.Conversion) {
    const SrgbConversion& conversion = *colours.Conversion;
    inks = [&conversion](const uint8_t* stored, uint8_t* bgr, int32_t count) { conversion.ConvertInks(stored, bgr, count); };
  }
  source.Picture =
      DecodePicture(file.Data(), file.Size(), inks ? &inks : nullptr, state.ApplyOrientation, KeepsAlpha(state));
  file.Close();
  if (!source.Picture) return source;
  if (!cmyk) {
    findColours();
    source.Colours = colours.Conversion;
  }
  source.ProfileIgnored = colours.Unusable;
  source.Pages = header.Pages;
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

DeclaredConversion ReadDeclaredConversion(const std::string& path, const ProcessState& state) {
  std::unique_ptr<ReadStream> stream = OpenFileStream(path);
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
