// Ctrl+C while the console runner writes a large picture over an older one, in each
// output format, and while it decodes a gigapixel picture: the run stops, the picture
// begun is removed, the older file stays as it was, and the exit status says the run was
// interrupted (host: SIGINT; Windows: the console's Ctrl+C).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <cerrno>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "image/Bitmap.h"
#include "tests/BlackPng.h"

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
constexpr int InterruptedStatus = 3;
#else
constexpr int InterruptedStatus = 130;
#endif

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string GetLastErrorText() {
#ifdef _WIN32
  return std::to_string(GetLastError());
#else
  return std::to_string(errno);
#endif
}

#ifdef _WIN32
BOOL WINAPI LetPass(DWORD) { return TRUE; }
#endif

// The runner started on the arguments; Interrupt sends it Ctrl+C, Wait gives its status.
class Runner {
 public:
  explicit Runner(const std::vector<std::string>& args) {
#ifdef _WIN32
    // Ctrl+C goes to the processes of a console: the runner gets one of its own, shared
    // with this process, which lets the event pass. (Wine sends only Ctrl+C to a whole
    // console, no break events to process groups.)
    FreeConsole();
    AllocConsole();
    SetConsoleCtrlHandler(&LetPass, TRUE);
    std::string program = PICTRIM_BATCH;
    if (!program.empty() && program[0] == '/') program = "Z:" + program;
    for (char& c : program)
      if (c == '/') c = '\\';
    std::string line = "\"" + program + "\"";
    for (const std::string& a : args) line += " \"" + a + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    Started = CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                             &Process) != 0;
#else
    Pid = fork();
    if (Pid == 0) {
      std::vector<char*> argv;
      std::string program = PICTRIM_BATCH;
      argv.push_back(&program[0]);
      std::vector<std::string> copies(args);
      for (std::string& a : copies) argv.push_back(&a[0]);
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    Started = Pid > 0;
#endif
  }

  bool Started = false;

  bool Interrupt() {
#ifdef _WIN32
    return GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != 0;
#else
    return kill(Pid, SIGINT) == 0;
#endif
  }

  int Wait() {
#ifdef _WIN32
    WaitForSingleObject(Process.hProcess, 60000);
    DWORD code = 0;
    GetExitCodeProcess(Process.hProcess, &code);
    CloseHandle(Process.hThread);
    CloseHandle(Process.hProcess);
    return static_cast<int>(code);
#else
    int status = 0;
    waitpid(Pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
  }

 private:
#ifdef _WIN32
  PROCESS_INFORMATION Process{};
#else
  pid_t Pid = -1;
#endif
};

// One large write per output format, each stopped part-way.
struct WrittenFormat {
  const char* Option;
  const char* Output;
  const char* Temporary;
};

class Interrupt : public testing::TestWithParam<WrittenFormat> {};

TEST_P(Interrupt, DuringALargeWriteNothingIsLeftAndTheOldFileStays) {
  const WrittenFormat& format = GetParam();
  const fs::path work = fs::current_path() / (std::string("work-interrupt-") + format.Option);
  fs::remove_all(work);
  fs::create_directories(work / "out");
  {
    BitmapPtr source = Bitmap::Create(200, 150);
    source->SetEncoding(PixelEncoding::Rgb24);
    for (int32_t y = 0; y < 150; ++y)
      for (int32_t x = 0; x < 600; ++x) source->Row(y)[x] = uint8_t(x + y);
    ASSERT_TRUE(source->SaveBmp((work / "big.bmp").string()));
  }
  const std::string old = "the older picture, to be kept";
  std::ofstream(work / "out" / format.Output, std::ios::binary) << old;
  const fs::path temporary = work / "out" / format.Temporary;

  // 14 000 x 14 000 pixels: almost 600 MB of rows to write.
  Runner runner({"--size", "14000x14000", "--format", format.Option, "--dest", (work / "out").string(), "--silence",
                 (work / "big.bmp").string()});
  ASSERT_TRUE(runner.Started) << "error " << GetLastErrorText();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!fs::exists(temporary) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_TRUE(fs::exists(temporary)) << "the write did not begin";
  ASSERT_TRUE(runner.Interrupt());
  EXPECT_EQ(runner.Wait(), InterruptedStatus);
  EXPECT_FALSE(fs::exists(temporary)) << "the picture begun is removed";
  EXPECT_EQ(ReadAll(work / "out" / format.Output), old);
  fs::remove_all(work);
}

// Inside the decode and resize of a black PNG of 40000 x 25000, which take many seconds:
// the run ends within a second of Ctrl+C.
TEST(InterruptInside, AGigapixelPictureEndsWithinASecond) {
  const fs::path work = fs::current_path() / "work-interrupt-gigapixel";
  fs::remove_all(work);
  fs::create_directories(work / "out");
  const std::vector<uint8_t> png = blackpng::BlackPng(40000, 25000);
  std::ofstream(work / "giga.png", std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  const std::string old = "the older picture, to be kept";
  std::ofstream(work / "out" / "giga.bmp", std::ios::binary) << old;
  Runner runner({"--size", "1600x1200", "--fit", "--dest", (work / "out").string(), "--silence",
                 (work / "giga.png").string()});
  ASSERT_TRUE(runner.Started) << "error " << GetLastErrorText();
  // Well inside the picture: the runner has started and worked for a while.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  const auto pressed = std::chrono::steady_clock::now();
  ASSERT_TRUE(runner.Interrupt());
  EXPECT_EQ(runner.Wait(), InterruptedStatus);
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - pressed).count();
  std::printf("the run ended %.2f s after Ctrl+C\n", took);
  // The whole conversion takes many seconds more; the figure is above.
  EXPECT_LT(took, 1.5);
  EXPECT_EQ(ReadAll(work / "out" / "giga.bmp"), old);
  EXPECT_FALSE(fs::exists(work / "out" / "giga.bm~"));
  fs::remove_all(work);
}

INSTANTIATE_TEST_SUITE_P(EachFormat, Interrupt,
                         testing::Values(WrittenFormat{"bmp", "big.bmp", "big.bm~"},
                                         WrittenFormat{"jpeg", "big.jpg", "big.jp~"},
                                         WrittenFormat{"png", "big.png", "big.pn~"},
                                         WrittenFormat{"webp", "big.webp", "big.web~"}),
                         [](const testing::TestParamInfo<WrittenFormat>& info) { return std::string(info.param.Option); });

}  // namespace
