// What the load of a WebP file holds at its peak stays within what the read-ahead counts
// for it (DeclaredConversion::LoadBytes), for each form, and that count is not far above
// it. Every heap block of this program is counted, libwebp's too (tests/HeapCount), so this
// is a program of its own, for the host without sanitizers.
#include <gtest/gtest.h>

#include <string>

#include "tests/LoadPeak.h"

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
    ExpectLoadWithinItsCount(path, state, name);
  }
}

}  // namespace
