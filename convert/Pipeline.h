#pragma once
// The worker's per-file pipeline and its pure helpers.
#include <cstdint>
#include <string>

#include "convert/ProcessState.h"
#include "convert/ProgressView.h"
#include "image/Bitmap.h"

// The text from the last "." to the end, dot included; empty without a ".".
std::string FileExtension(const std::string& text);
// The text after the last path separator or colon; the whole text without one.
std::string FileNameOf(const std::string& path);
// The text up to and including the last path separator or colon; empty without one.
std::string FolderOf(const std::string& path);
std::string MakeOutputPath(const std::string& path, const ProcessState& state);
// The same with a folder of the file's own (when not empty) in place of DestFolder.
std::string MakeOutputPath(const std::string& path, const ProcessState& state, const std::string& folder);
// The target size, each side truncated toward zero. False when a side does not fit a
// signed 32-bit number (a huge zoom); the sides then hold the largest such number.
bool ComputeTargetSize(int32_t sourceWidth, int32_t sourceHeight, const ProcessState& state,
                       int32_t& newWidth, int32_t& newHeight);
// True when the first four characters of the extension are ".png", any letter case.
bool UsesPngDecoder(const std::string& path);

// Whether the rasters of one conversion fit the program's memory for pictures: the
// source, the resampler's work picture (target width x source height) and the target,
// all at 24 bits per pixel; a picture that is first turned by a quarter also needs a
// second copy of itself while it turns.
bool ConversionFits(int64_t sourceWidth, int64_t sourceHeight, int64_t targetWidth,
                    int64_t targetHeight, bool turned = false);

// The name under which an output is written until it is complete: the output's own
// with its last character replaced by "~", so it is as long as the output's and found
// again after a run that was stopped.
std::string TemporaryPathFor(const std::string& outputPath);

// What a picture file's header promises for its conversion, read before anything is
// decoded: the same rules as the conversion itself, on the declared size.
struct DeclaredConversion {
  // The header gives a size, in the format that the path's decoder takes; nothing below
  // holds otherwise (the decoder then has the last word).
  bool Declared = false;
  int Orientation = 1;            // the one to apply: 1 when the state says not to turn
  int64_t Width = 0, Height = 0;  // upright
  bool SizesKnown = false;        // the target size fits 32 bits
  int32_t TargetWidth = 0, TargetHeight = 0;
  bool Fits = false;              // the sizes are known and ConversionFits
};
DeclaredConversion ReadDeclaredConversion(const std::string& path, const ProcessState& state);

// The picture a conversion starts from, or why there is none: decoded by the decoder the
// path's extension chooses, in Rgb24 rows, and turned upright as its Exif orientation
// says (unless the state says not to). A picture whose declared size breaks the memory
// rule is not decoded at all; `Declared` gives the sizes of the refusal for its status text.
// Running out of memory ends here too: the load refusal before the picture is decoded,
// the "too large" one after.
struct SourcePicture {
  FileOutcome Refusal = FileOutcome::Written;  // Written: a picture came
  BitmapPtr Picture;
  DeclaredConversion Declared;
};
SourcePicture LoadSourcePicture(const std::string& path, const ProcessState& state);

// The final status text of a run that was not cancelled.
std::string FinishedText(int notConverted, int fileCount);

// Converts list entries 0 .. FileCount - 1; returns 0. The next files are decoded ahead
// on `readAheadThreads` helper threads (ReadAheadThreads() by default; 0 for none).
int ConvertFiles(ProgressView& view, FileSource& files, ProcessState& state);
int ConvertFiles(ProgressView& view, FileSource& files, ProcessState& state, int readAheadThreads);
