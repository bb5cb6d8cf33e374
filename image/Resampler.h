#pragma once
// Separable windowed-sinc resampling, exact to the bit (single-precision storage,
// double evaluation, halves to even).
#include <cstdint>
#include <vector>

#include "image/Bitmap.h"

using FilterFunction = float (*)(float);

float NormalizedSinc(float x);
float Lanczos3Kernel(float x);
int32_t FloorToInt(double x);
int32_t CeilToInt(double x);

struct Tap {
  int32_t SourceIndex;
  float Weight;
};

struct TapList {
  int32_t Count = 0;
  std::vector<Tap> Taps;
};

// A point between rows where the caller may hold the resampler (cooperative pause).
// Called from the thread that called Resample only.
struct SafePoint {
  void (*Wait)(void* context) = nullptr;
  void* Context = nullptr;
  void operator()() const {
    if (Wait) Wait(Context);
  }
};

// Tap lists of one axis: source size, destination size.
std::vector<TapList> BuildTapLists(int32_t sourceSize, int32_t destSize, FilterFunction filter,
                                   float support);

// Fills `destination` (its size is the target size) from `source`; both end in Rgb24.
void Resample(Bitmap& source, Bitmap& destination, FilterFunction filter, float support,
              const SafePoint& safePoint = {});
