#pragma once
// Runs of ConvertFiles over real files: a file list and a view that record every call,
// file helpers, and a fixture with a work folder of its own for each test.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "convert/Pipeline.h"
#include "convert/ReadAhead.h"
#include "image/Bitmap.h"
#include "platform/Files.h"
#include "tests/ScriptedAnswers.h"

namespace pipelinetest {

namespace fs = std::filesystem;

// The file list; the indices read are recorded apart from the view's log, since the
// read-ahead reads the next entries early (nothing of that shows in the windows).
class ListSource : public FileSource {
 public:
  ListSource(std::vector<std::string> entries, std::vector<int>& read)
      : Entries(std::move(entries)), Read(read) {}
  int Count() override { return static_cast<int>(Entries.size()); }
  std::string Entry(int index) override {
    Read.push_back(index);
    return Entries.at(static_cast<size_t>(index));
  }

 private:
  std::vector<std::string> Entries;
  std::vector<int>& Read;
};

// Records every call in order. Questions are answered from a script; the count
// label starts with the progress window's design text.
class RecorderView : public ProgressView {
 public:
  std::vector<std::string> Log;
  std::string Count = "15 of 64";
  int Bar = 0;
  std::deque<MessageAnswer> Answers;
  std::vector<std::string> Messages;  // "[icon buttons] text" of every message box
  std::vector<FileOutcome> Outcomes;
  // Called after every recorded call with its log line (to cancel at a chosen point).
  std::function<void(const std::string&)> AfterCall;

  void SetLabel(ViewLabel label, const std::string& text) override {
    if (label == ViewLabel::Count) Count = text;
    const char* name = label == ViewLabel::Count ? "count" : label == ViewLabel::File ? "file" : "status";
    Record(std::string(name) + " := " + text);
  }
  std::string CountText() override {
    Record("read count");
    return Count;
  }
  int BarPosition() override {
    Record("read bar");
    return Bar;
  }
  void SetBarPosition(int position) override {
    Bar = position;
    Record("bar := " + std::to_string(position));
  }
  void HideBar() override { Record("hide bar"); }
  void SetCancelCaption(const std::string& text) override { Record("cancel caption := " + text); }
  void Enable(ViewControl control, bool enabled) override {
    const char* name = control == ViewControl::CancelButton ? "cancel"
                       : control == ViewControl::PauseBox   ? "pause box"
                                                            : "auto close box";
    Record(std::string(enabled ? "enable " : "disable ") + name);
  }
  MessageAnswer Ask(const std::string& text, MessageIcon icon, MessageButtons buttons) override {
    const char* iconName = icon == MessageIcon::Error      ? "error"
                           : icon == MessageIcon::Question ? "question"
                                                           : "information";
    const std::string message =
        std::string("[") + iconName + (buttons == MessageButtons::YesNo ? " yes/no] " : " ok] ") + text;
    Messages.push_back(message);
    Record("ask " + message);
    return pictrim::test::NextAnswer(Answers, text, buttons);
  }
  void SafePoint() override {
    ++SafePoints;
    if (AfterCall) AfterCall("safe point");
  }
  void Note(const std::string& text) override { Record("note " + text); }
  void Report(const std::string& text) override { Record("report " + text); }
  void FileFinished(int index, const std::string&, FileOutcome outcome) override {
    Outcomes.push_back(outcome);
    Record("finished " + std::to_string(index) + " " + OutcomeName(outcome));
  }

  int SafePoints = 0;

 private:
  void Record(const std::string& line) {
    Log.push_back(line);
    if (AfterCall) AfterCall(line);
  }
};

// A view whose pause holds the helpers, as the progress window's does.
class PausingView : public RecorderView {
 public:
  void Pause(bool paused) {
    std::lock_guard<std::mutex> lock(Mutex);
    Paused = paused;
    Resumed.notify_all();
  }
  void HelperSafePoint() override {
    std::unique_lock<std::mutex> lock(Mutex);
    ++HeldAt;
    Resumed.wait(lock, [this] { return !Paused; });
  }
  std::atomic<int> HeldAt{0};

 private:
  std::mutex Mutex;
  std::condition_variable Resumed;
  bool Paused = false;
};

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline int32_t Le32(const std::vector<uint8_t>& f, size_t at) {
  return static_cast<int32_t>(uint32_t(f[at]) | uint32_t(f[at + 1]) << 8 | uint32_t(f[at + 2]) << 16 |
                              uint32_t(f[at + 3]) << 24);
}

// "WxH" of a 24-bit BMP file, or a note of what is wrong with it.
inline std::string BmpSize(const std::string& path) {
  const std::vector<uint8_t> f = ReadBytes(path);
  if (f.size() < 54 || f[0] != 'B' || f[1] != 'M') return "no BMP (" + std::to_string(f.size()) + " bytes)";
  if (f[28] != 24) return "not 24-bit";
  const int32_t w = Le32(f, 18), h = Le32(f, 22);
  const int64_t stride = (int64_t(w) * 24 + 31) / 32 * 4;
  if (static_cast<int64_t>(f.size()) != 54 + stride * h) return "wrong length";
  return std::to_string(w) + "x" + std::to_string(h);
}

// A 24-bit BMP with a small colour pattern, written by the program's own writer.
inline void WriteBmpPicture(const std::string& path, int32_t width, int32_t height) {
  BitmapPtr b = Bitmap::Create(width, height);
  b->SetEncoding(PixelEncoding::Rgb24);
  ASSERT_NE(b->Row(0), nullptr);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      uint8_t* p = b->Row(y) + 3 * x;
      p[0] = static_cast<uint8_t>(40 * x);
      p[1] = static_cast<uint8_t>(60 * y);
      p[2] = static_cast<uint8_t>(200 - 10 * (x + y));
    }
  ASSERT_TRUE(b->SaveBmp(path)) << path;
}

inline void CopyPng(const std::string& to) {
  fs::copy_file(std::string(PICTRIM_CORPUS) + "/pngsuite/basn2c08.png", to,
                fs::copy_options::overwrite_existing);  // 32 x 32, 8-bit RGB
}

inline std::set<std::string> NamesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

inline const std::string OldContent = "an older picture of the same name";

// A work folder with src/ and out/ for each test, a run state in zoom mode (0.5) writing
// to out/, and a recording view.
class RunFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name)
      if (c == '/') c = '_';
    Work = (fs::current_path() / ("work-" + name)).string();
    ClearReadOnly();
    fs::remove_all(Work);
    fs::create_directories(Work);
    Src = Folder("src");
    Out = Folder("out");
    State.ZoomMode = true;
    State.Zoom = 0.5;
    State.DestFolder = Out + platform::PreferredSeparator();
  }
  void TearDown() override {
    ClearReadOnly();
    std::error_code ignored;
    fs::remove_all(Work, ignored);
  }

  std::string Folder(const std::string& name) {
    const std::string path = In(Work, name);
    fs::create_directories(path);
    return path;
  }
  static std::string In(const std::string& folder, const std::string& name) {
    return folder + platform::PreferredSeparator() + name;
  }

  // A run with the read-ahead of this processor, or with `readAhead` helper threads.
  void Run(const std::vector<std::string>& entries, int readAhead = -1) {
    State.FileCount = static_cast<int32_t>(entries.size());
    ListSource files(entries, EntriesRead);
    EXPECT_EQ(ConvertFiles(View, files, State, readAhead < 0 ? ReadAheadThreads() : readAhead), 0);
  }

  // A fresh view that gives `answers` to the questions in turn, then a run over one file.
  void RunOne(const std::string& source, const std::vector<MessageAnswer>& answers, bool silence) {
    View = RecorderView();
    View.Answers.assign(answers.begin(), answers.end());
    State.SilenceMode = silence;
    Run({source});
  }

  // A run of one file: the messages it showed and its outcome.
  void ExpectOneFile(FileOutcome outcome, const std::vector<std::string>& messages) const {
    EXPECT_EQ(View.Messages, messages);
    ASSERT_EQ(View.Outcomes.size(), 1u);
    EXPECT_EQ(OutcomeName(View.Outcomes[0]), std::string(OutcomeName(outcome)));
  }

  std::vector<std::string> Finish(const std::string& status) const {
    return {"status := " + status, "cancel caption := Close", "file := ", "hide bar",
            "disable pause box", "disable auto close box"};
  }

  void ClearReadOnly() {
    std::error_code ec;
    if (!fs::exists(Work, ec)) return;
    for (const auto& entry : fs::recursive_directory_iterator(Work, ec))
      if (entry.is_regular_file(ec)) platform::SetReadOnly(entry.path().string(), false);
  }

  std::string Work, Src, Out;
  ProcessState State;
  RecorderView View;
  std::vector<int> EntriesRead;
};

}  // namespace pipelinetest
