#include "convert/ConversionSize.h"

#include <limits>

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

}  // namespace

bool ComputeTargetSize(int32_t sourceWidth, int32_t sourceHeight, const ProcessState& state,
                       int32_t& newWidth, int32_t& newHeight) {
  bool fits = true;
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
    newWidth = state.Width;
    newHeight = state.Height;
  } else {
    const double ratio = static_cast<double>(sourceWidth) / static_cast<double>(sourceHeight);
    if (static_cast<double>(state.Width) / static_cast<double>(state.Height) >= ratio) {
      newWidth = TruncToInt(static_cast<double>(state.Height) * ratio, fits);
      newHeight = state.Height;
    } else {
      newWidth = state.Width;
      newHeight = TruncToInt(static_cast<double>(state.Width) / ratio, fits);
    }
  }
  // A size beyond 32 bits is larger than the picture too: it keeps its own.
  if (state.ShrinkOnly && newWidth >= sourceWidth && newHeight >= sourceHeight) {
    newWidth = sourceWidth;
    newHeight = sourceHeight;
    fits = true;
  }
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
