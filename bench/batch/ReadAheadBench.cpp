// The read-ahead's number of helpers and its memory budget, chosen from this: the whole
// pipeline over a batch (convert ahead, write), as the program runs it, with 0 to 16
// helpers and a few budgets, best of RUNS. Built in both builds; the Windows one runs under
// Wine. Prints ms per file and the ratio to the run without helpers.
//   pictrim_read_ahead_bench RUNS OUTPUT_FOLDER FILE...
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "convert/Pipeline.h"
#include "convert/ReadAhead.h"
#include "platform/Files.h"

namespace {

class Files final : public FileSource {
 public:
  explicit Files(const std::vector<std::string>& paths) : Paths(paths) {}
  int Count() override { return static_cast<int>(Paths.size()); }
  std::string Entry(int index) override { return Paths[static_cast<size_t>(index)]; }

 private:
  const std::vector<std::string>& Paths;
};

// Answers nothing and shows nothing; counts the files written.
class QuietView final : public ProgressView {
 public:
  int Written = 0;
  void SetLabel(ViewLabel, const std::string&) override {}
  std::string CountText() override { return {}; }
  int BarPosition() override { return 0; }
  void SetBarPosition(int) override {}
  void HideBar() override {}
  void SetCancelCaption(const std::string&) override {}
  void Enable(ViewControl, bool) override {}
  MessageAnswer Ask(const std::string&, MessageIcon, MessageButtons) override { return MessageAnswer::Yes; }
  void FileFinished(int, const std::string&, FileOutcome outcome) override { Written += outcome == FileOutcome::Written; }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: pictrim_read_ahead_bench RUNS OUTPUT_FOLDER FILE...\n");
    return 2;
  }
  const int runs = std::max(1, std::atoi(argv[1]));
  const std::vector<std::string> paths(argv + 3, argv + argc);
  ProcessState state;
  state.SilenceMode = true;
  state.SaveRatio = true;
  state.Width = 1600;
  state.Height = 1200;
  state.DestFolder = std::string(argv[2]) + platform::PreferredSeparator();
  state.FileCount = static_cast<int32_t>(paths.size());
  std::printf("%d files; this processor's default: %d helpers, budget %llu MB\n", state.FileCount,
              ReadAheadThreads(), static_cast<unsigned long long>(ReadAheadBudgetBytes >> 20));
  double alone = 0;
  for (uint64_t budgetMb : {128u, 256u, 512u}) {
    for (int helpers : {0, 1, 2, 4, 6, 8, 11, 14, 16}) {
      if (helpers == 0 && budgetMb != 128) continue;
      double best = 1e18;
      for (int run = 0; run < runs; ++run) {
        Files files(paths);
        QuietView view;
        const auto start = std::chrono::steady_clock::now();
        ConvertFiles(view, files, state, helpers, budgetMb << 20);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (view.Written != state.FileCount) {
          std::fprintf(stderr, "only %d of %d files written\n", view.Written, state.FileCount);
          return 1;
        }
        best = std::min(best, ms / state.FileCount);
      }
      if (helpers == 0) alone = best;
      std::printf("helpers %d, budget %4llu MB: %7.1f ms per file, %.2f of no helpers\n", helpers,
                  static_cast<unsigned long long>(budgetMb), best, best / alone);
    }
  }
  return 0;
}
