// Runs the fuzz target over files and folders of inputs without libFuzzer: the
// regression inputs in crashers/ and the seed corpus, as a normal test. An input that takes
// longer than InputSeconds is a hang: the replay names it and aborts.
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// Far beyond what any input takes, even under the sanitizers on a busy machine.
constexpr unsigned InputSeconds = 60;

// The message of a hang, made before each input: the alarm's handler may only write it.
char HangMessage[4096];
size_t HangMessageLength = 0;

void OnAlarm(int) {
  const ssize_t written = write(STDERR_FILENO, HangMessage, HangMessageLength);
  (void)written;
  std::abort();
}

bool Replay(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  const std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
  const int length = std::snprintf(HangMessage, sizeof HangMessage, "hang: %s took more than %u s\n",
                                   file.string().c_str(), InputSeconds);
  HangMessageLength = length < 0 ? 0 : std::min(size_t(length), sizeof HangMessage - 1);
  alarm(InputSeconds);
  LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  alarm(0);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGALRM, OnAlarm);
  size_t count = 0;
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path arg = argv[i];
    std::vector<std::filesystem::path> files;
    if (std::filesystem::is_directory(arg)) {
      for (const auto& entry : std::filesystem::directory_iterator(arg))
        if (entry.is_regular_file() && entry.path().filename() != "README.md") files.push_back(entry.path());
    } else {
      files.push_back(arg);
    }
    for (const auto& f : files) {
      if (!Replay(f)) {
        std::fprintf(stderr, "cannot read %s\n", f.string().c_str());
        return 1;
      }
      ++count;
    }
  }
  std::printf("replayed %zu inputs\n", count);
  return count ? 0 : 1;
}
