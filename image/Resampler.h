#pragma once
// Separable windowed-sinc resampling, exact to the bit: every kept value is a single,
// every expression is evaluated in double, sums become bytes with halves to even.
#include <cstdint>
#include <vector>

#include "image/Bitmap.h"

using FilterFunction = float (*)(float);

// sin(pi x) / (pi x), and 1 at 0; pi x is rounded to single before the sine.
float NormalizedSinc(float x);
// NormalizedSinc(x) * NormalizedSinc(x / 3) for |x| < 3, else 0.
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
// Called from the thread that called Resample only; while it waits, helper threads
// stop at their next row too.
struct SafePoint {
  void (*Wait)(void* context) = nullptr;
  void* Context = nullptr;
  void operator()() const {
    if (Wait) Wait(Context);
  }
};

// The tap lists of one axis, one per output index, with folded and edge-clamped source
// indices. An axis reduced to one pixel from a longer one is averaged instead of
// filtered (see Resample) and gets no lists; so does an axis with a zero size.
std::vector<TapList> BuildTapLists(int32_t sourceSize, int32_t destSize, FilterFunction filter,
                                   float support);

enum class ResamplePath : uint8_t {
  Fastest,    // the widest vector code the processor runs (the product's choice)
  Reference,  // plain scalar code, one tap at a time, in the described order
  Sse2,       // double lanes of 128 bits
  Avx2,       // double lanes of 256 bits with fused multiply-add; needs AVX2 and FMA
  // Taps worked out and applied a chunk at a time, so memory does not grow with the
  // source: what the fastest path does on its own for an axis reduced so far that its
  // tap lists would not fit. Chosen here for both axes (tests).
  Streamed,
};

// True when this processor (and build) can run the path; a path it cannot run falls back
// to the fastest one it can.
bool ResamplePathAvailable(ResamplePath path);

struct ResampleBackground {
  uint8_t Blue = 255, Green = 255, Red = 255;
};

struct ResampleOptions {
  ResamplePath Path = ResamplePath::Fastest;
  // Threads a large picture may use, the calling thread included; 0 means one per
  // processor. The reference path always runs on the calling thread alone.
  int Threads = 0;
  // A source with opacity gives an opaque destination, flattened onto this colour,
  // instead of one with opacity (see Resample).
  bool FlattenOnto = false;
  ResampleBackground Background;
  // The size the picture is resized to, of which the destination is the window whose
  // left and top are given: only the window's taps are worked out, and its bytes are
  // those of resizing to the cover size and cutting the window out. A cover side of 0 is
  // the destination's (the whole picture, from 0).
  int32_t CoverWidth = 0;
  int32_t CoverHeight = 0;
  int32_t WindowLeft = 0;
  int32_t WindowTop = 0;
};

// Fills `destination` (its size is the target size, or the window's, see
// ResampleOptions) from `source`; both end in Rgb24.
// Every path and thread count gives the same bytes. An empty source or destination
// leaves the destination untouched. A destination side of 1 from a longer source side is
// not filtered: each channel gets the mean of that axis (of the source row in the
// horizontal pass, of the work column in the vertical one), computed in double and
// rounded halves to even. `safePoint` is called between rows of both passes:
// the reference path passes it before every source row and, in the vertical pass, which
// walks columns, before every column; the vector paths before every group of 4 source
// rows and every band of at most 32 destination rows; a streamed axis before every output
// column of a band of 64 source rows, or every destination row.
// Apart from the rasters, the vector and streamed paths hold memory of a bounded size
// whatever the source (tap lists of the reference path grow with it).
//
// A source with opacity (Bitmap::Alpha) is filtered as premultiplied values: each pixel's
// colours multiplied by its opacity (byte x byte) and the opacity itself, by the same taps
// and rule, with the rows between the passes held as singles (four a pixel: 16 bytes,
// neither rounded nor clamped); the vertical pass ends each pixel with its opacity sum as a
// byte and its colours as the colour sums divided by the opacity sum (in double, rounded
// to single), then as bytes; colours are 0 where the opacity byte is 0. The destination
// then has an opacity too, or, with FlattenOnto, none: its colours are that colour
// (clamped to 0 .. 255) over the background, (colour x a + background x (255 - a)) / 255
// with the opacity sum a clamped to 0 .. 255, as a byte. An axis reduced to one pixel
// takes the means of the four values, rounded to single. Every path gives the same bytes
// here too; the opaque rule above is untouched, and a source without opacity gives a
// destination without.
//
// The result says whether the destination was filled: false for an empty source or
// destination, a window that leaves the cover size, and when the rows of a bitmap could
// not be had (out of memory).
bool Resample(Bitmap& source, Bitmap& destination, FilterFunction filter, float support,
              const SafePoint& safePoint = {});
bool Resample(Bitmap& source, Bitmap& destination, FilterFunction filter, float support,
              const SafePoint& safePoint, const ResampleOptions& options);
