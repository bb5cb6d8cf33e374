// What a fuzz target does when the code under test breaks one of its promises: a
// message and an abort, which libFuzzer and the replay both report as a crash.
#pragma once

#include <cstdio>
#include <cstdlib>

[[noreturn]] inline void Broken(const char* what) {
  std::fprintf(stderr, "broken promise: %s\n", what);
  std::abort();
}
