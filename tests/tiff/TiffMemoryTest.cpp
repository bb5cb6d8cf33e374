// What the load of a TIFF holds at its peak, libtiff's own blocks too, stays within what
// the read-ahead counts for it (DeclaredConversion::LoadBytes), and that count is not far
// above it. Every heap block is counted (tests/HeapCount), so this is a program of its own,
// for the host without sanitizers.
#include <gtest/gtest.h>

#include <string>

#include "tests/LoadPeak.h"

namespace {

TEST(TiffMemory, PeakStaysWithinWhatTheReadAheadCounts) {
  for (const char* name : {"large-rgb16-tiled.tif", "large-ycbcr-jpeg.tif", "large-rgb8-planes.tif",
                           "large-ycbcr-none.tif", "large-cmyk16.tif"}) {
    SCOPED_TRACE(name);
    const std::string path = std::string(PICTRIM_TIFF_FIXTURES) + "/" + name;
    ProcessState state;
    state.ZoomMode = true;
    state.Zoom = 1;
    ExpectLoadWithinItsCount(path, state, name);
  }
}

}  // namespace
