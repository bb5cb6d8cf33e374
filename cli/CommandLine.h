#pragma once
// The console runner's arguments, read strictly: a number that is not exactly one of the
// accepted forms is refused with a message that names it, before any file is touched.
#include <cstdint>
#include <string>
#include <vector>

#include "convert/ProcessState.h"
#include "convert/StrictNumbers.h"

enum class SizeKind { None, Zoom, Size, LongEdge };

struct BatchOptions {
  SizeKind Sizing = SizeKind::None;
  double Zoom = 0;
  int32_t Width = 0, Height = 0;
  bool Fit = false;
  bool Fill = false;
  bool AnyOrientation = false;
  int32_t LongEdge = 0;
  bool ShrinkOnly = false;
  bool DestGiven = false;
  std::string Dest;
  bool Same = false;
  bool Silence = false;
  bool KeepOrientation = false;
  bool Recursive = false;
  bool DryRun = false;
  bool Quiet = false;
  OutputFormat Format = OutputFormat::Bmp;
  bool FormatGiven = false;
  int Quality = 90;
  bool QualityGiven = false;
  bool FullChroma = false;
  bool ChromaGiven = false;
  bool Lossless = false;
  uint64_t MaxSize = 0;  // bytes; 0 for no limit
  bool Strip = false;
  bool KeepDates = false;
  bool NoColour = false;
  bool KeepProfile = false;
  std::string Suffix;  // the name ending, checked by NameEndingValid
  bool ReplaceSources = false;
  bool BackgroundGiven = false;
  uint8_t Background[3] = {255, 255, 255};  // red, green, blue
  bool Help = false;
  bool Version = false;
  std::vector<std::string> Inputs;
};

// RRGGBB: six hexadecimal digits (either case), red, green and blue.
bool ParseColour(const std::string& text, uint8_t rgb[3]);

// The arguments after the program's name. False with `error` set to the message (without
// the program's name) for anything the runner does not take; --help and --version end the
// reading.
bool ParseCommandLine(const std::vector<std::string>& args, BatchOptions& options, std::string& error);
