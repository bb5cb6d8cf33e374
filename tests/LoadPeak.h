#pragma once
// The memory tests' check of one load: what it holds at its peak stays within what the
// read-ahead counts for it (DeclaredConversion::LoadBytes), and that count is not far above
// it. For the programs that link tests/HeapCount.cpp.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>

#include "convert/SourcePicture.h"
#include "tests/HeapCount.h"

// `kept`, when given, takes the load: a caller that keeps each load has the next make its
// rows afresh rather than in the row memory the last one gave back.
inline void ExpectLoadWithinItsCount(const std::string& path, const ProcessState& state, const std::string& label,
                                     SourcePicture* kept = nullptr) {
  const DeclaredConversion declared = ReadDeclaredConversion(path, state);
  ASSERT_TRUE(declared.Declared);
  const HeapPeak heap;
  SourcePicture loaded = LoadSourcePicture(path, state);
  ASSERT_NE(loaded.Picture, nullptr);
  const long long peak = heap.Bytes();
  std::printf("%s: peak %.1f MB, counted %.1f MB\n", label.c_str(), peak / 1048576.0, declared.LoadBytes / 1048576.0);
  EXPECT_LE(peak, static_cast<long long>(declared.LoadBytes));
  EXPECT_LE(static_cast<long long>(declared.LoadBytes), 2 * peak + (1 << 20)) << "counted far above the peak";
  if (kept) *kept = std::move(loaded);
}
