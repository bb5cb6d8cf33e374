#include "convert/ConversionSize.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "codecs/WebpEncoder.h"
#include "platform/RasterLayout.h"

namespace {

// Truncates toward zero; values beyond the 32-bit range (a huge zoom) saturate, and
// the caller is told.
int32_t TruncToInt(double value, bool& fits) {
  if (!(value < 2147483648.0)) {
    fits = false;
    return std::numeric_limits<int32_t>::max();
  }
  if (!(value > -2147483649.0)) {
    fits = false;
    return std::numeric_limits<int32_t>::min();
  }
  return static_cast<int32_t>(value);
}

uint64_t RasterOf(int64_t width, int64_t height, unsigned bits) {
  if (width <= 0 || height <= 0) return 0;
  return platform::RasterBytes(static_cast<uint64_t>(width), static_cast<uint64_t>(height), bits);
}

uint64_t Raster24(int64_t width, int64_t height) { return RasterOf(width, height, 24); }

// The box of "To size", turned for a picture whose upright sides run the other way
// (a square picture or a square box never turns it).
void BoxFor(int32_t sourceWidth, int32_t sourceHeight, const ProcessState& state, int32_t& width, int32_t& height) {
  width = state.Width;
  height = state.Height;
  const bool turns = (sourceWidth < sourceHeight && width > height) || (sourceWidth > sourceHeight && width < height);
  if (state.AnyOrientation && turns) std::swap(width, height);
}

bool Fills(const ProcessState& state) { return !state.ZoomMode && state.LongEdge <= 0 && state.SaveRatio && state.Fill; }

// Fill's cover of the box for a picture of the ratio: the box's width and at least its
// height, or the other way.
void CoverBox(double ratio, int32_t boxWidth, int32_t boxHeight, TargetSize& size, bool& fits) {
  if (static_cast<double>(boxWidth) / static_cast<double>(boxHeight) >= ratio) {
    size.CoverWidth = boxWidth;
    size.CoverHeight = std::max(boxHeight, TruncToInt(static_cast<double>(boxWidth) / ratio, fits));
  } else {
    size.CoverWidth = std::max(boxWidth, TruncToInt(static_cast<double>(boxHeight) * ratio, fits));
    size.CoverHeight = boxHeight;
  }
}

void CentreWindow(TargetSize& size) {
  size.WindowLeft = (size.CoverWidth - size.Width) / 2;
  size.WindowTop = (size.CoverHeight - size.Height) / 2;
}

}  // namespace

bool ComputeTargetSize(int32_t sourceWidth, int32_t sourceHeight, const ProcessState& state, TargetSize& size) {
  bool fits = true;
  int32_t& newWidth = size.Width;
  int32_t& newHeight = size.Height;
  int32_t boxWidth = 0, boxHeight = 0;
  BoxFor(sourceWidth, sourceHeight, state, boxWidth, boxHeight);
  const bool fill = Fills(state);
  if (state.ZoomMode) {
    newWidth = TruncToInt(static_cast<double>(sourceWidth) * state.Zoom, fits);
    newHeight = TruncToInt(static_cast<double>(sourceHeight) * state.Zoom, fits);
  } else if (state.LongEdge > 0) {
    const double edge = state.LongEdge;
    if (sourceWidth >= sourceHeight) {
      newWidth = state.LongEdge;
      newHeight = TruncToInt(static_cast<double>(sourceHeight) * edge / sourceWidth, fits);
    } else {
      newWidth = TruncToInt(static_cast<double>(sourceWidth) * edge / sourceHeight, fits);
      newHeight = state.LongEdge;
    }
  } else if (!state.SaveRatio) {
    newWidth = boxWidth;
    newHeight = boxHeight;
  } else {
    const double ratio = static_cast<double>(sourceWidth) / static_cast<double>(sourceHeight);
    const bool wider = static_cast<double>(boxWidth) / static_cast<double>(boxHeight) >= ratio;
    if (fill) {
      newWidth = boxWidth;
      newHeight = boxHeight;
      CoverBox(ratio, boxWidth, boxHeight, size, fits);
    } else if (wider) {
      newWidth = TruncToInt(static_cast<double>(boxHeight) * ratio, fits);
      newHeight = boxHeight;
    } else {
      newWidth = boxWidth;
      newHeight = TruncToInt(static_cast<double>(boxWidth) / ratio, fits);
    }
  }
  if (!fill) {
    size.CoverWidth = newWidth;
    size.CoverHeight = newHeight;
  }
  // A size beyond 32 bits is larger than the picture too: it keeps its own. Fill keeps
  // it when its cover is no smaller than the picture, which is then not cut either.
  if (state.ShrinkOnly && size.CoverWidth >= sourceWidth && size.CoverHeight >= sourceHeight) {
    newWidth = size.CoverWidth = sourceWidth;
    newHeight = size.CoverHeight = sourceHeight;
    fits = true;
  }
  CentreWindow(size);
  return fits;
}

TargetSize SmallerTarget(const TargetSize& target, int32_t sourceWidth, int32_t sourceHeight, const ProcessState& state,
                         int32_t width, int32_t height) {
  TargetSize smaller;
  smaller.Width = smaller.CoverWidth = width;
  smaller.Height = smaller.CoverHeight = height;
  // A cover larger than the output: Fill's, for the smaller box (the picture's own ratio
  // covers it, so nothing goes beyond 32 bits).
  if (Fills(state) && (target.CoverWidth != target.Width || target.CoverHeight != target.Height)) {
    bool fits = true;
    CoverBox(static_cast<double>(sourceWidth) / static_cast<double>(sourceHeight), width, height, smaller, fits);
  }
  CentreWindow(smaller);
  return smaller;
}

bool ComputeTargetSize(int32_t sourceWidth, int32_t sourceHeight, const ProcessState& state,
                       int32_t& newWidth, int32_t& newHeight) {
  TargetSize size;
  const bool fits = ComputeTargetSize(sourceWidth, sourceHeight, state, size);
  newWidth = size.Width;
  newHeight = size.Height;
  return fits;
}

namespace {

// The three rasters of the whole-picture resize.
struct ResizeRasters {
  uint64_t Source, Work, Target;
};

ResizeRasters RastersOf(int64_t sourceWidth, int64_t sourceHeight, int64_t targetWidth, int64_t targetHeight,
                        bool alpha) {
  // RasterOf at 32 bits is at least the colour rows and the opacity together.
  const unsigned pictureBits = alpha ? 32 : 24;
  return {RasterOf(sourceWidth, sourceHeight, pictureBits),
          alpha ? RasterOf(targetWidth, sourceHeight, 128) : Raster24(targetWidth, sourceHeight),
          RasterOf(targetWidth, targetHeight, pictureBits)};
}

}  // namespace

bool ConversionFits(int64_t sourceWidth, int64_t sourceHeight, int64_t targetWidth,
                    int64_t targetHeight, bool turned, bool alpha) {
  const uint64_t budget = platform::RasterBudgetBytes;
  const ResizeRasters r = RastersOf(sourceWidth, sourceHeight, targetWidth, targetHeight, alpha);
  // Each is checked alone first, so the sums cannot overflow.
  if (r.Source > budget || r.Work > budget || r.Target > budget) return false;
  if (turned && r.Source > budget / 2) return false;
  return r.Source + r.Work + r.Target <= budget;
}

uint64_t WholeResizeBytes(int64_t sourceWidth, int64_t sourceHeight, int64_t targetWidth, int64_t targetHeight,
                          bool alpha) {
  const ResizeRasters r = RastersOf(sourceWidth, sourceHeight, targetWidth, targetHeight, alpha);
  const uint64_t most = std::numeric_limits<uint64_t>::max() / 4;
  if (r.Source > most || r.Work > most || r.Target > most) return std::numeric_limits<uint64_t>::max();
  return r.Source + r.Work + r.Target;
}


bool FormatTakesSize(OutputFormat format, int32_t targetWidth, int32_t targetHeight) {
  return format != OutputFormat::Webp || WebpTakesSize(targetWidth, targetHeight);
}
