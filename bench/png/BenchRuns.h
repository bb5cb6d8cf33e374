// What the PNG benches share: their command line (`[--runs N] FILE...`, 9 runs unless
// said) and the median they report of each decoder's runs.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

struct BenchRuns {
  int Runs = 9;
  std::vector<std::string> Files;
};

// False, with the usage printed, when no file is named or the runs are not a count.
inline bool ReadBenchRuns(int argc, char** argv, BenchRuns& out) {
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--runs" && i + 1 < argc)
      out.Runs = std::atoi(argv[++i]);
    else
      out.Files.push_back(argv[i]);
  }
  if (out.Files.empty() || out.Runs < 1) {
    std::fprintf(stderr, "usage: %s [--runs N] FILE...\n", argv[0]);
    return false;
  }
  return true;
}

inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}
