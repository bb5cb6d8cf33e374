#pragma once
// The sizes of one conversion: the target a picture is resized to, and whether the
// rasters of the conversion fit the program's memory for pictures.
#include <cstdint>

#include "convert/ProcessState.h"

// The target size, each side truncated toward zero. False when a side does not fit a
// signed 32-bit number (a huge zoom); the sides then hold the largest such number.
bool ComputeTargetSize(int32_t sourceWidth, int32_t sourceHeight, const ProcessState& state,
                       int32_t& newWidth, int32_t& newHeight);

// Whether the rasters of one conversion fit the program's memory for pictures: the
// source, the resampler's work picture (target width x source height) and the target,
// all at 24 bits per pixel; a picture that is first turned by a quarter also needs a
// second copy of itself while it turns. A picture with transparency (`alpha`) has its
// opacity beside each of them, a byte a pixel, and its work picture holds four singles a
// pixel (see Resample).
bool ConversionFits(int64_t sourceWidth, int64_t sourceHeight, int64_t targetWidth,
                    int64_t targetHeight, bool turned = false, bool alpha = false);

// What the whole-picture resize holds at once (the rasters ConversionFits sums, without
// the turn's copy).
uint64_t WholeResizeBytes(int64_t sourceWidth, int64_t sourceHeight, int64_t targetWidth, int64_t targetHeight,
                          bool alpha);

// Whether a file of the format holds a picture of the target size: WebP's sides have 14
// bits; the other formats take any size that fits.
bool FormatTakesSize(OutputFormat format, int32_t targetWidth, int32_t targetHeight);
