// Converting ahead changes nothing that shows: the same texts, questions and messages in
// the same order; a pause holds the helpers; a cancel leaves no conversion and no picture.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "convert/ReadAhead.h"
#include "platform/BitmapServices.h"
#include "tests/pipeline/RunFixture.h"
#include "tests/Corpus.h"

namespace {

using namespace pipelinetest;

class ReadAheadRun : public RunFixture {
 protected:
  // Ten pictures, the fourth damaged, and an output of the sixth already there.
  std::vector<std::string> MakeBatch() {
    std::vector<std::string> entries;
    for (int i = 0; i < 10; ++i) {
      const std::string path = In(Src, "p" + std::to_string(i) + (i % 3 == 1 ? ".png" : ".bmp"));
      if (i == 3)
        WriteBytes(path, "not a picture");
      else if (i % 3 == 1)
        CopyPng(path);
      else
        WriteBmpPicture(path, 40 + i, 30);
      entries.push_back(path);
    }
    WriteBytes(In(Out, "p5.bmp"), OldContent);
    return entries;
  }
};

TEST_F(ReadAheadRun, EverythingShowsInTheSameOrderAsWithout) {
  SKIP_WITHOUT_CORPUS();
  const std::vector<std::string> entries = MakeBatch();
  struct Seen {
    std::vector<std::string> Log, Messages;
    std::set<std::string> Written;
  };
  std::vector<Seen> runs;
  for (int helpers : {0, 1, 3}) {
    SCOPED_TRACE(std::to_string(helpers) + " helpers");
    fs::remove(In(Out, "p5.bmp"));
    for (const std::string& name : NamesIn(Out))
      if (name != "p5.bmp") fs::remove(In(Out, name));
    WriteBytes(In(Out, "p5.bmp"), OldContent);
    View = RecorderView();
    View.Answers = {MessageAnswer::No};
    EntriesRead.clear();
    Run(entries, helpers);
    std::vector<int> once(entries.size());
    for (size_t i = 0; i < once.size(); ++i) once[i] = static_cast<int>(i);
    EXPECT_EQ(EntriesRead, once) << "every entry read once, in order";
    runs.push_back({View.Log, View.Messages, NamesIn(Out)});
  }
  const std::vector<std::string> messages = {
      "[error ok] Can not load image. File may not exist or have unsuported format. ",
      "[question yes/no] File is already exist. Do you want to overwrite"};
  EXPECT_EQ(runs[0].Messages, messages);
  for (size_t r = 1; r < runs.size(); ++r) {
    EXPECT_EQ(runs[r].Log, runs[0].Log);
    EXPECT_EQ(runs[r].Messages, runs[0].Messages);
    EXPECT_EQ(runs[r].Written, runs[0].Written);
  }
  EXPECT_EQ(ReadBytes(In(Out, "p5.bmp")), std::vector<uint8_t>(OldContent.begin(), OldContent.end()));
}

TEST_F(ReadAheadRun, PauseHoldsTheHelpersBeforeTheyStartAFile) {
  SKIP_WITHOUT_CORPUS();
  const std::vector<std::string> entries = MakeBatch();
  PausingView view;
  view.Pause(true);
  ReadAhead ahead(State, view, 3);
  ASSERT_EQ(ahead.Helpers(), 3);
  for (int i : {0, 1, 2}) ahead.Offer(i, entries[i]);
  for (int i = 0; i < 1000 && view.HeldAt < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(view.HeldAt, 3) << "every helper waits in the pause";
  EXPECT_EQ(ahead.Started(), 0) << "no decode starts while paused";
  view.Pause(false);
  // Resumed, the helpers start the three files.
  for (int i = 0; i < 1000 && ahead.Started() < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(ahead.Started(), 3);
  for (int i : {0, 1, 2}) {
    ConvertedFile p = ahead.Take(i, entries[i], FileWork{});
    ASSERT_NE(p.Output, nullptr) << i;
    EXPECT_EQ(p.Output->Encoding(), PixelEncoding::Rgb24);
  }
}

// Cancel during the third file: it ends unwritten, what was converted ahead is dropped, no
// conversion runs after the run, and every picture made is gone.
TEST_F(ReadAheadRun, CancelLeavesNoConversionRunningAndNoPictureHeld) {
  SKIP_WITHOUT_CORPUS();
  const std::vector<std::string> entries = MakeBatch();
  const long before = platform::LiveBitmapObjects();
  View.AfterCall = [&](const std::string& line) {
    if (line == "count := 3 of 10 files") State.Terminated = true;
  };
  View.Answers = {MessageAnswer::No};
  Run(entries, 3);
  EXPECT_EQ(View.Outcomes.size(), 3u);
  EXPECT_EQ(View.Log.end()[-6], "status := Terminated succesful. 3 of 10 files was converted");
  EXPECT_EQ(platform::LiveBitmapObjects(), before);
  EXPECT_EQ(View.Outcomes.back(), FileOutcome::Interrupted);
  EXPECT_EQ(NamesIn(Out), (std::set<std::string>{"p0.bmp", "p1.bmp", "p5.bmp"}));
}

// Conversions larger than the budget, and files whose header says nothing, are converted
// when they become current.
TEST_F(ReadAheadRun, WhatDoesNotFitTheBudgetIsLoadedWhenTaken) {
  SKIP_WITHOUT_CORPUS();
  const std::vector<std::string> entries = MakeBatch();
  ReadAhead ahead(State, View, 2, 100);  // 100 bytes: no picture fits
  for (int i = 0; i < 3; ++i) ahead.Offer(i, entries[i]);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(ahead.Started(), 0);
  for (int i = 0; i < 3; ++i) EXPECT_NE(ahead.Take(i, entries[i], FileWork{}).Output, nullptr) << i;
  EXPECT_EQ(ahead.Started(), 0);
}

}  // namespace
