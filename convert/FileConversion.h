#pragma once
// The work of one file that shows nothing and asks nothing: the size its header declares
// checked against the size rule, the picture decoded and resized to its target, its
// colours made sRGB and its transparency flattened where the output cannot keep it; for
// the outputs encoded ahead, the output file's bytes too. A format whose decoder gives
// rows is resized row by row as it is decoded (the file read through a window), so
// neither the file nor the source picture is held whole; the others are decoded whole
// and resized as whole pictures. The pipeline and the read-ahead's helpers both call it.
#include <cstdint>
#include <string>
#include <vector>

#include "codecs/PictureMetadata.h"
#include "convert/ProcessState.h"
#include "convert/ProgressView.h"
#include "convert/SourcePicture.h"
#include "image/Bitmap.h"
#include "image/Resampler.h"
#include "image/RowSink.h"

struct ConvertedFile {
  // Written: the steps after the load go on. LoadFailed: the file is no picture, or is
  // damaged (also when that is found late). TooLarge: refused on its declared size, or out
  // of memory before its resize. Interrupted: the run was stopped during its work.
  FileOutcome Refusal = FileOutcome::Written;
  DeclaredConversion Declared;
  // What the output carries of the source, and the notes on it (see SourcePicture).
  PictureMetadata Metadata;
  bool ProfileIgnored = false;
  int64_t Pages = 1;
  bool Hdr = false;
  // The upright source's size.
  int32_t SourceWidth = 0;
  int32_t SourceHeight = 0;
  // The conversion's memory fits the size rule (see DeclaredConversion::Fits): decided on
  // the declared size for a picture in rows, on the decoded picture for a whole one.
  bool Fits = false;
  // The resized picture for the output's writer. None where nothing is to be written
  // (a target side of 0 or beyond what the size rule or the format takes, found again by
  // the pipeline's steps), or when the resize could not have its memory (ResizeFailed).
  BitmapPtr Output;
  bool ResizeFailed = false;
  // The output made ahead (EncodesAhead), in place of Output: the file's bytes, or why
  // there are none.
  struct EncodedOutput {
    bool Made = false;
    // Written when File holds the output's bytes; TooLarge (the encoder could not have
    // its memory), SaveFailed (the encoder failed or was stopped) or, for a size limit,
    // OverSizeLimit (nothing tried fits it).
    FileOutcome Outcome = FileOutcome::SaveFailed;
    std::vector<uint8_t> File;
    // Made to fit a size limit (Written): the quality of File and the size of its
    // picture, the target's or a smaller one.
    int Quality = 0;
    int32_t Width = 0, Height = 0;
  };
  EncodedOutput Encoded;
};

// How the work of a file is done: the point between rows where it may be paused and told
// to stop (a stop ends the file as Interrupted), and the threads of its resize (as
// ResampleOptions::Threads). `Pause` is the safe point of the whole-picture resize.
struct FileWork {
  RowControl Control;
  SafePoint Pause;
  int Threads = 0;
  // When both are above 0, the size the picture is resized to in place of the one the
  // state gives it: a size limit's smaller tries (within the state's, so the size rule
  // holds for them too).
  int32_t TargetWidth = 0, TargetHeight = 0;
};

ConvertedFile ConvertFile(const std::string& path, const ProcessState& state, const FileWork& work);

// What a converted file holds while it waits for its turn: its output picture or bytes.
uint64_t ConvertedBytes(const ConvertedFile& converted);
