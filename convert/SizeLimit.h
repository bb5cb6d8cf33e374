#pragma once
// Outputs made to fit a file size limit ("at most 500 KB" for a web form): the highest
// quality q from the run's own Q down to the floor F = min(40, Q) whose file, metadata
// included, is within the limit, found by bisection over [F, Q], so that q fits and, when
// q < Q, q + 1 was tried and did not. Where even F does not fit, the file is converted
// again from its source at a smaller size, both sides 0.9 times the previous try's, and
// tried at F alone, at most 40 times. Every candidate is encoded in memory; only the one
// chosen is written, by the pipeline, as any output is.
#include <cstdint>
#include <string>

#include "codecs/PictureMetadata.h"
#include "convert/FileConversion.h"
#include "convert/ProcessState.h"

// The smallest limit taken. A 1 x 1 picture at the floor without metadata is at most this
// long as a JPEG (283 to 289 bytes, whatever its colour, quality and sampling) and far
// less as a WebP (42 to 76 bytes), so below it lies what no picture meets.
constexpr uint64_t SmallestSizeLimit = 300;
// The quality the search goes no lower than, unless the run's own is lower.
constexpr int SizeLimitFloorQuality = 40;
// The most times a picture is made smaller.
constexpr int SizeLimitShrinkSteps = 40;

// Whether the run's outputs are made to fit a limit: JPEG and lossy WebP, with MaxBytes.
bool LimitsSize(const ProcessState& state);

// The size of the next smaller try: each side 0.9 times the previous try's, truncated,
// at least 1 pixel.
void ShrinkForLimit(int32_t& width, int32_t& height);

// The most memory the search for a picture of the size holds beside the picture: the
// encoder's, the candidate being made and the best one so far.
uint64_t SizeLimitSearchBytes(int32_t width, int32_t height, bool alpha, const PictureMetadata& metadata,
                              const ProcessState& state);

// Makes the converted file's output to fit the limit (LimitsSize) from converted.Output,
// which is used up: converted.Encoded then holds the file's bytes with their quality and
// size, or OverSizeLimit when nothing tried fits (the metadata alone may be over the
// limit), TooLarge when memory ran out, SaveFailed when an encoding failed or `work` was
// stopped. A smaller try converts `path` again as ConvertFile does, with `work`.
void FitSizeLimit(ConvertedFile& converted, const std::string& path, const ProcessState& state, const FileWork& work);

// The line on a file made to fit (the console runner's): "quality 72, 487 KB", with ", made
// smaller to 1296x972" where its size is not the target's.
std::string SizeLimitReport(const ConvertedFile::EncodedOutput& encoded, int32_t targetWidth, int32_t targetHeight);
// The status of a file that nothing tried makes as small as the limit.
std::string OverSizeLimitText(uint64_t limit);
