#pragma once
// Settings of one conversion run, filled by Start and read by the worker.
#include <atomic>
#include <cstdint>
#include <string>

// The kinds of size the main window offers: a zoom factor, a box ("To size"), the long
// edge.
enum class SizeMode { Zoom, ToSize, LongEdge };

// What the outputs are written as.
enum class OutputFormat { Bmp, Jpeg, Png, Webp };

// The extension of an output of the format, dot included: ".bmp", ".jpg", ".png", ".webp".
inline const char* OutputExtension(OutputFormat format) {
  switch (format) {
    case OutputFormat::Jpeg: return ".jpg";
    case OutputFormat::Png: return ".png";
    case OutputFormat::Webp: return ".webp";
    case OutputFormat::Bmp: break;
  }
  return ".bmp";
}

struct ProcessState {
  double Zoom = 0;
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t FileCount = 0;
  std::string DestFolder;  // always ends with the path separator
  bool ZoomMode = false;
  bool SameAsOriginal = false;
  bool SilenceMode = false;
  bool SaveRatio = false;
  // Set by Cancel while the worker runs; relaxed ordering is enough.
  std::atomic<bool> Terminated{false};
  // Pictures are turned as their Exif orientation says before anything else; the
  // console runner can keep the stored order (--no-orient).
  bool ApplyOrientation = true;

  // Outside zoom mode, LongEdge > 0 makes the longer side that long, ratio kept (the box,
  // SaveRatio and Fill do not apply); ShrinkOnly keeps the size of a picture that the
  // sizing would not make smaller on any side.
  int32_t LongEdge = 0;
  bool ShrinkOnly = false;
  // In "To size" with SaveRatio: the picture covers the box and loses what lies outside
  // it, so every output is exactly Width x Height.
  bool Fill = false;
  // In "To size": a box wider than tall is turned for a picture taller than wide, and the
  // other way (fit, fill and stretch alike).
  bool AnyOrientation = false;
  // Stop now (the console runner's Ctrl+C): like Terminated, and the current file is not
  // written either; what was begun of it is removed.
  std::atomic<bool> Interrupted{false};

  // The outputs' format (BMP unless the user picks another) and the JPEG and WebP settings.
  OutputFormat Format = OutputFormat::Bmp;
  int JpegQuality = 90;         // 1 to 100, for WebP's lossy files too
  bool JpegFullChroma = false;  // 4:4:4 instead of 4:2:0
  bool WebpLossless = false;    // the console runner's --lossless
  // JPEG and lossy WebP outputs of at most this many bytes, metadata included, at the
  // highest quality up to JpegQuality that fits (see SizeLimit.h); 0 for no limit.
  uint64_t MaxBytes = 0;
  // JPEG, PNG and WebP outputs carry none of the source's metadata (Exif, profile, XMP,
  // comments).
  bool StripMetadata = false;
  // Each output gets its source's modification time (and on Windows its creation time).
  bool KeepDates = false;
  // A picture with a colour profile is converted to sRGB, unless the console runner is
  // told to write the stored numbers (--no-colour) or, for JPEG and PNG, to keep them with
  // their profile (--keep-profile); the window always converts. Converted outputs carry
  // no profile.
  bool ConvertColours = true;
  bool KeepProfile = false;

  // Output names: the source's name, then this text, then the format's extension
  // (photo.jpg -> photo_small.jpg); empty keeps the source's name as it is.
  std::string NameEnding;       // put after the source's name, before the extension
  // In silence mode a JPEG or PNG output that would replace a source of the run is not
  // written, unless the console runner is told it may (--replace-sources).
  bool ReplaceSources = false;  // the console runner's --replace-sources

  // Transparency: PNG and WebP outputs keep it; JPEG outputs, which cannot, are flattened onto the
  // background colour (white unless the console runner is given --background); BMP outputs
  // drop it as they are decoded, unless a background is given, which they are then
  // flattened onto like JPEG's.
  bool BackgroundGiven = false;
  uint8_t BackgroundRed = 255, BackgroundGreen = 255, BackgroundBlue = 255;
};

// Whether pictures are decoded with their transparency for this run's outputs.
inline bool KeepsAlpha(const ProcessState& state) {
  return state.Format != OutputFormat::Bmp || state.BackgroundGiven;
}
// Whether the outputs keep it (else they are flattened onto the background). A writer of
// a format that keeps it gets the picture with its opacity (Bitmap::Alpha).
inline bool WritesAlpha(const ProcessState& state) {
  return state.Format == OutputFormat::Png || state.Format == OutputFormat::Webp;
}
