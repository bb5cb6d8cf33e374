#pragma once
// The load of one file, the first step of its conversion: the size its header declares
// checked against the memory rule, the picture decoded (by the decoder its first bytes
// call for), made Rgb24 and turned upright. The pipeline and the read-ahead both call it.
#include <cstdint>
#include <string>
#include <vector>

#include "codecs/PictureHeader.h"
#include "codecs/PictureMetadata.h"
#include "colour/SrgbConversion.h"
#include "convert/ConversionSize.h"
#include "convert/ProcessState.h"
#include "convert/ProgressView.h"
#include "image/Bitmap.h"
#include "image/RowResampler.h"
#include "platform/ReadStream.h"

// What a picture file's header promises for its conversion, read before anything is
// decoded: the same rules as the conversion itself, on the declared size.
struct DeclaredConversion {
  // The header gives a size; nothing below holds otherwise (the decoder then has the
  // last word).
  bool Declared = false;
  int Orientation = 1;            // the one to apply: 1 when the state says not to turn
  int64_t Width = 0, Height = 0;  // upright
  bool SizesKnown = false;        // the target size fits 32 bits
  int32_t TargetWidth = 0, TargetHeight = 0;
  // The output's size with the cover it is cut from (Fill) and the window's place.
  TargetSize Target;
  // The sizes are known and the conversion's memory fits the size rule: for a picture
  // converted in rows, what the row decode and the resize hold (RowConversionBytes); for
  // one decoded whole, ConversionFits.
  bool Fits = false;
  // The picture is converted in rows as it is decoded (GivesRows).
  bool Rows = false;
  // The most memory the whole-picture load holds at once (LoadPeakBytes).
  uint64_t LoadBytes = 0;
  // The most memory the file's whole conversion holds at once, its decode and its resize
  // into the output picture, on a helper thread of the read-ahead (FileWork::Threads 1);
  // 0 when it does not fit.
  uint64_t WorkBytes = 0;
};
DeclaredConversion ReadDeclaredConversion(const std::string& path, const ProcessState& state);

// What the header and the state make of a file before any pixel is decoded: its declared
// conversion, the metadata its output keeps, the colour profile it is converted from.
// Both the whole-picture load and the conversion in rows start from it.
struct SourceHeader {
  bool Read = false;  // the bytes begin a picture of a known format and give its size
  PictureHeader Header;
  DeclaredConversion Declared;
  // For the output (when the state keeps metadata), with a profile of code points where
  // the file states its colours so and the output keeps the profile.
  PictureMetadata Metadata;
  // The profile the colours are converted from (when the state converts them).
  std::vector<uint8_t> Profile;
  bool ProfileBroken = false;
  bool Hdr = false;
};
SourceHeader ReadSourceHeader(ReadStream& file, const ProcessState& state);
// The conversion to sRGB that the source's profile asks for (none without a header).
ProfileConversion ColoursOfSource(const SourceHeader& source, const ProcessState& state);

// The resize in rows of a picture of this header to its declared target; the form's
// opacity is that of a format whose rows may carry one.
RowResize RowResizeOf(const PictureHeader& header, const DeclaredConversion& declared, const ProcessState& state,
                      int threads);
// What converting a picture of this header in rows holds at once: the row decode's own
// state, the file's window and the resize into the target (RowResampler::PeakBytes) with
// `threads` as ResampleOptions::Threads. The maximum of uint64_t when the picture does
// not come in rows or its target is not known.
uint64_t RowConversionBytes(const PictureHeader& header, const DeclaredConversion& declared, const ProcessState& state,
                            int threads);

// The picture a conversion starts from, or why there is none. A picture whose declared
// size breaks the memory rule is not decoded at all; `Declared` gives the sizes of the
// refusal for its status text. Running out of memory ends here too: the load refusal
// before the picture is decoded, the "too large" one after.
struct SourcePicture {
  FileOutcome Refusal = FileOutcome::Written;  // Written: a picture came
  BitmapPtr Picture;
  DeclaredConversion Declared;
  // What a JPEG or PNG output carries of the source, when the state writes one and does
  // not strip it: the Exif block and the XMP packet (which the writers make right for the
  // upright, resized picture), the profile (only where the colours are kept as stored),
  // the comments. Colours stated by code points (a HEIF's nclx) come as a profile made of
  // them.
  PictureMetadata Metadata;
  // The conversion of its colours to sRGB still to be done (CMYK inks are converted as
  // they are decoded), or none; the pipeline applies it before or after the resize.
  std::shared_ptr<const SrgbConversion> Colours;
  // It holds a colour profile that cannot be used: its colours are taken as stored.
  bool ProfileIgnored = false;
  // The pages of the file (a TIFF's), of which only the first is converted.
  int64_t Pages = 1;
  // Its colours are stated with an HDR transfer (PQ, HLG), which is taken as sRGB's.
  bool Hdr = false;
};
SourcePicture LoadSourcePicture(const std::string& path, const ProcessState& state);
