// What the load of a TIFF holds at its peak, libtiff's own blocks too, stays within what
// the read-ahead counts for it (DeclaredConversion::LoadBytes), and that count is not far
// above it. Every heap block is counted (tests/HeapCount), so this is a program of its own,
// for the host without sanitizers.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "convert/SourcePicture.h"
#include "tests/HeapCount.h"

namespace {

TEST(TiffMemory, PeakStaysWithinWhatTheReadAheadCounts) {
  for (const char* name : {"large-rgb16-tiled.tif", "large-ycbcr-jpeg.tif", "large-rgb8-planes.tif",
                           "large-ycbcr-none.tif", "large-cmyk16.tif"}) {
    SCOPED_TRACE(name);
    const std::string path = std::string(PICTRIM_TIFF_FIXTURES) + "/" + name;
    ProcessState state;
    state.ZoomMode = true;
    state.Zoom = 1;
    const DeclaredConversion declared = ReadDeclaredConversion(path, state);
    ASSERT_TRUE(declared.Declared);
    const HeapPeak heap;
    SourcePicture loaded = LoadSourcePicture(path, state);
    ASSERT_NE(loaded.Picture, nullptr);
    const long long peak = heap.Bytes();
    std::printf("%s: peak %.1f MB, counted %.1f MB\n", name, peak / 1048576.0, declared.LoadBytes / 1048576.0);
    EXPECT_LE(peak, static_cast<long long>(declared.LoadBytes));
    EXPECT_LE(static_cast<long long>(declared.LoadBytes), 2 * peak + (1 << 20)) << "counted far above the peak";
  }
}

}  // namespace
