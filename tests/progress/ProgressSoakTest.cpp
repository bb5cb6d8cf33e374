// A long run: 300 files of every kind and one large picture in one batch. GDI and
// USER objects must be level afterwards, and the window must answer promptly while
// the worker resamples the large picture.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "app/MainWindow.h"
#include "ui/ProgressWindow.h"
#include "tests/progress/GuiTestSupport.h"
#include "tests/winsupport/WindowTestSupport.h"
#include "tests/Corpus.h"

namespace fs = std::filesystem;

namespace {

const char* const Done = "Operation complite succesful. All files was converted.";

struct Kind {
  const char* CorpusPath;
  const char* Extension;
};
const Kind Kinds[] = {
    {"jpeg/libjpeg-turbo/testorig.jpg", ".jpg"},
    {"gif/pillow/chi.gif", ".gif"},
    {"bmpsuite/g/rgb24.bmp", ".bmp"},
    {"pngsuite/basn2c08.png", ".png"},
};

// Sends a message to the run's file label every few milliseconds from its own thread and
// keeps the longest wait, overall and while the large picture is the current file.
class Prober {
 public:
  explicit Prober(HWND target) : target_(target), thread_([this] { Run(); }) {}
  ~Prober() {
    stop_ = true;
    thread_.join();
  }
  double Longest() const { return longest_; }
  double LongestDuringLarge() const { return longestLarge_; }
  int SamplesDuringLarge() const { return samplesLarge_; }
  int Samples() const { return samples_; }

 private:
  void Run() {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    while (!stop_) {
      char text[256] = {};
      LARGE_INTEGER before, after;
      QueryPerformanceCounter(&before);
      DWORD_PTR copied = 0;
      const bool answered = SendMessageTimeoutA(target_, WM_GETTEXT, sizeof text,
                                                reinterpret_cast<LPARAM>(text), SMTO_NORMAL, 5000,
                                                &copied) != 0;
      QueryPerformanceCounter(&after);
      if (!IsWindow(target_)) break;
      const double ms = answered ? 1000.0 * double(after.QuadPart - before.QuadPart) / double(frequency.QuadPart)
                                 : 5000.0;
      ++samples_;
      if (ms > longest_) longest_ = ms;
      const std::string shown(text);
      const bool large = shown.size() >= LargeName.size() &&
                         shown.compare(shown.size() - LargeName.size(), LargeName.size(), LargeName) == 0;
      if (large) {
        ++samplesLarge_;
        if (ms > longestLarge_) longestLarge_ = ms;
      }
      Sleep(5);
    }
  }

  const std::string LargeName = "f150.bmp";
  HWND target_;
  std::atomic<bool> stop_{false};
  double longest_ = 0, longestLarge_ = 0;
  int samples_ = 0, samplesLarge_ = 0;
  std::thread thread_;
};

void AddEntries(MainWindow& m, const std::vector<std::string>& paths) {
  for (const std::string& p : paths) m.FileList->Add(p);
  UpdateFilesLabel(m);
  m.StartButton->SetEnabled(true);
}

TEST(ProgressSoak, ThreeHundredFilesLeaveNoObjectsBehindAndTheWindowStaysResponsive) {
  SKIP_WITHOUT_CORPUS();
  guitest::Watcher watch;  // answers anything unexpected, so nothing can block
  MainWindow* m = BuildMainWindow();
  ASSERT_NE(m, nullptr);
  m->Form->Show();
  const fs::path root = fs::temp_directory_path() / "pictrim-progress-soak";
  guitest::RemoveTree(root.string());
  fs::create_directories(root / "in");
  fs::create_directories(root / "out");
  m->ZoomEdit->SetText("0.5");
  m->SilenceModeBox->Click();
  m->DestFolderEdit->SetText((root / "out").string());

  std::vector<std::string> paths;
  for (int i = 0; i < 300; ++i) {
    const Kind& k = Kinds[i % 4];
    char name[32];
    std::snprintf(name, sizeof name, "f%03d%s", i, k.Extension);
    const fs::path to = root / "in" / name;
    if (i == 150) {
      ASSERT_TRUE(guitest::WriteTestBmp((root / "in" / "f150.bmp").string(), 6000, 4400));
      paths.push_back((root / "in" / "f150.bmp").string());
      continue;
    }
    fs::copy_file(fs::path(PICTRIM_CORPUS) / k.CorpusPath, to, fs::copy_options::overwrite_existing);
    paths.push_back(to.string());
  }

  const std::string confirmation =
      "You select \"silence mode\".\rIf will be files with coincide names, they will be rewriten "
      "automaticaly.\rDo you want to continue?";
  // A first run over the same list, so that window classes, the decoders' caches (Wine
  // makes some when a kind of file is first decoded on several threads at once) and the
  // long list's scroll bar exist before counting: what stays must then stay level.
  AddEntries(*m, paths);
  watch.Expect({guitest::Answer(confirmation, IDYES)});
  m->StartButton->Click();
  ASSERT_NE(TheProgressWindow, nullptr);
  TheProgressWindow->AutoCloseBox->Click();
  ASSERT_TRUE(wintest::PumpUntil([] { return TheProgressWindow == nullptr; }, 800000));
  wintest::PumpFor(500);
  const guitest::GuiObjects before = guitest::CountGuiObjects();

  watch.Expect({guitest::Answer(confirmation, IDYES)});
  const DWORD started = GetTickCount();
  m->StartButton->Click();
  ProgressWindow* w = TheProgressWindow;
  ASSERT_NE(w, nullptr);
  double longest = 0, longestLarge = 0;
  int samples = 0, samplesLarge = 0;
  {
    Prober probe(w->FileLabel->Handle());
    ASSERT_TRUE(wintest::PumpUntil([&] { return !w->Worker.load(); }, 800000));
    longest = probe.Longest();
    longestLarge = probe.LongestDuringLarge();
    samples = probe.Samples();
    samplesLarge = probe.SamplesDuringLarge();
  }
  const DWORD took = GetTickCount() - started;
  EXPECT_EQ(w->StatusLabel->Text(), Done);
  EXPECT_EQ(w->ProgressBar->Position(), 300);
  w->CancelButton->Click();
  ASSERT_TRUE(wintest::PumpUntil([] { return TheProgressWindow == nullptr; }, 10000));
  wintest::PumpFor(500);
  const guitest::GuiObjects after = guitest::CountGuiObjects();

  std::printf("soak: 300 files in %lu ms; %d probes, longest answer %.1f ms; "
              "%d probes while the 6000x4400 picture was the current file, longest %.1f ms; "
              "GDI %ld -> %ld, USER %ld -> %ld\n",
              static_cast<unsigned long>(took), samples, longest, samplesLarge, longestLarge,
              before.Gdi, after.Gdi, before.User, after.User);
  EXPECT_EQ(after.Gdi, before.Gdi);
  EXPECT_EQ(after.User, before.User);
  // The large picture is mostly converted ahead, beside the files before it; while it is
  // the current file the worker writes it, in a few tens of milliseconds.
  EXPECT_GE(samplesLarge, 1) << "the window was probed while the large picture was the current file";
  // A window the worker blocks fails to answer for seconds; a busy 2-core machine
  // delays an answer by a few hundred milliseconds. The figures are in the line above.
  EXPECT_LT(longestLarge, 1000.0);
  EXPECT_LT(longest, 1000.0);
  EXPECT_EQ(std::distance(fs::directory_iterator(root / "out"), fs::directory_iterator()), 300);
  EXPECT_EQ(guitest::ReadBmpInfo((root / "out" / "f150.bmp").string()).Width, 3000);
  EXPECT_EQ(watch.Seen().size(), 2u) << "only the two silence confirmations";

  guitest::RemoveTree(root.string());
}

}  // namespace
