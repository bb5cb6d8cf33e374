#pragma once
// The sizes of one conversion: the target a picture is resized to, and whether the
// rasters of the conversion fit the program's memory for pictures.
#include <cstdint>

#include "convert/ProcessState.h"

// What a picture is resized to. The output is Width x Height; with Fill it is the window
// at (WindowLeft, WindowTop) of the picture resized to CoverWidth x CoverHeight, which
// covers the box. Otherwise the cover is the output itself, at 0, 0.
struct TargetSize {
  int32_t Width = 0, Height = 0;
  int32_t CoverWidth = 0, CoverHeight = 0;
  int32_t WindowLeft = 0, WindowTop = 0;
};

// The target size of an upright picture, each side truncated toward zero. False when a
// side (of the output or of Fill's cover) does not fit a signed 32-bit number (a huge
// zoom, a picture of a huge ratio filling a box); the output's sides then hold the
// largest such number.
bool ComputeTargetSize(int32_t sourceWidth, int32_t sourceHeight, const ProcessState& state, TargetSize& size);
// The output's sides alone (what the size rule, the WebP side limit and the status text
// use).
bool ComputeTargetSize(int32_t sourceWidth, int32_t sourceHeight, const ProcessState& state,
                       int32_t& newWidth, int32_t& newHeight);

// A smaller try of a file size limit, within `target` (the state's): an output of width x
// height, the picture resized to it; where `target` is cut from a larger cover (Fill), the
// box of that size filled, so the output shows the same part of the picture.
TargetSize SmallerTarget(const TargetSize& target, int32_t sourceWidth, int32_t sourceHeight, const ProcessState& state,
                         int32_t width, int32_t height);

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
