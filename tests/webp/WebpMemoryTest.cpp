// What the load of a WebP file holds at its peak stays within what the read-ahead counts
// for it (DeclaredConversion::LoadBytes), for each form, and that count is not far above
// it. Every heap block of this program is counted, libwebp's too (tests/HeapCount), so this
// is a program of its own, for the host without sanitizers.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "convert/SourcePicture.h"
#include "tests/HeapCount.h"

namespace {

// Each picture larger than the one before by more than a quarter, so none is made in
// memory that an earlier one gave back.
TEST(WebpMemory, PeakStaysWithinWhatTheReadAheadCounts) {
  const std::string fixtures = PICTRIM_WEBP_FIXTURES;
  ProcessState state;
  state.ZoomMode = true;
  state.Zoom = 0.5;
  state.Format = OutputFormat::Jpeg;
  for (const char* name : {"large-lossy", "large-lossy-alpha", "large-lossless", "large-animated"}) {
    SCOPED_TRACE(name);
    const std::string path = fixtures + "/" + name + ".webp";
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
