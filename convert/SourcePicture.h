#pragma once
// The load of one file, the first step of its conversion: the size its header declares
// checked against the memory rule, the picture decoded (by the decoder its first bytes
// call for), made Rgb24 and turned upright. The pipeline and the read-ahead both call it.
#include <cstdint>
#include <string>
#include <vector>

#include "codecs/PictureMetadata.h"
#include "colour/SrgbConversion.h"
#include "convert/ProcessState.h"
#include "convert/ProgressView.h"
#include "image/Bitmap.h"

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
  bool Fits = false;              // the sizes are known and ConversionFits
  // The most memory the load holds at once (LoadPeakBytes).
  uint64_t LoadBytes = 0;
};
DeclaredConversion ReadDeclaredConversion(const std::string& path, const ProcessState& state);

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
  // The output made ahead by the read-ahead (EncodesAhead), in place of the picture: what
  // the pipeline needs of the picture, and the file's bytes or why there are none.
  struct EncodedOutput {
    bool Made = false;
    int32_t SourceWidth = 0, SourceHeight = 0;
    bool SourceAlpha = false;
    // The resize had its memory; else the file is refused as too large.
    bool Resized = false;
    // Written when File holds the output's bytes; TooLarge (the encoder could not have
    // its memory) or SaveFailed (the encoder failed or was stopped).
    FileOutcome Outcome = FileOutcome::SaveFailed;
    std::vector<uint8_t> File;
  };
  EncodedOutput Encoded;
};
SourcePicture LoadSourcePicture(const std::string& path, const ProcessState& state);
