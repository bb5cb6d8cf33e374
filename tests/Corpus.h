// The shared test pictures live beside the repository, not in it. Suites that read
// them start with SKIP_WITHOUT_CORPUS(): without the pictures they are skipped with
// the reason, and the rest of the suite still runs.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace pictrim::test {

inline bool CorpusPresent() {
  std::error_code error;
  return std::filesystem::is_directory(PICTRIM_CORPUS "/pngsuite", error);
}

inline std::string CorpusFile(const std::string& relative) { return std::string(PICTRIM_CORPUS) + "/" + relative; }

}  // namespace pictrim::test

#define SKIP_WITHOUT_CORPUS()                                                                   \
  do {                                                                                          \
    if (!::pictrim::test::CorpusPresent())                                                      \
      GTEST_SKIP() << "the test pictures are not in " PICTRIM_CORPUS " (set PICTRIM_CORPUS)"; \
  } while (0)
