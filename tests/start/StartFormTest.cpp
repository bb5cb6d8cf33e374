// The checks of the Start button, in their order, against a recording form.
#include "convert/StartForm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/Files.h"
#include "tests/ScriptedAnswers.h"

namespace fs = std::filesystem;

namespace {

// Runs PrepareStart against a scripted form and checks three results: whether it returns true,
// what it leaves in a ProcessState, and the order of its reads and questions. The form's getters
// log a short name and hand back a preset value, while Ask logs the message and takes the reply
// from a queue. Tests compare that log, or its start or end, with an expected list, so an extra,
// missing or swapped step there fails. Folder checks use a real temporary directory that the
// fixture makes before a test and removes after it.
const char* const Silence =
    "You select \"silence mode\".\rIf will be files with coincide names, they will be rewriten "
    "automaticaly.\rDo you want to continue?";

// Answers from a script and records every read and every question in order.
class RecordingForm : public StartForm {
 public:
  // These defaults make a Start that is accepted without a question once Dest names an existing
  // folder, so a test sets just the fields it is about. A form that a test builds itself has to
  // set Dest too: an empty one is refused unless Same is on.
  SizeMode Mode = SizeMode::Zoom;
  std::string ZoomValue = "0.45075";
  std::string WidthValue = "800";
  std::string HeightValue = "600";
  std::string LongEdgeValue = "1600";
  int Count = 3;
  bool Same = false;
  bool Ratio = false;
  bool Silent = false;
  std::string Dest;
  OutputFormat Format = OutputFormat::Bmp;
  std::string QualityValue = "90";
  std::string MaxSizeValue;
  bool KeepDates = false;
  bool KeepMetadata = true;
  bool Fill = false;
  bool Turn = false;
  // Replies for the yes/no questions, in the order they are asked. A message with just an ok
  // button needs no entry, so tests of plain refusals leave this empty.
  std::deque<MessageAnswer> Answers;
  // A read is logged as its bare name, such as "width"; a question as "ask ", its text, and the
  // icon and buttons in brackets.
  std::vector<std::string> Log;

  // The comma operator runs Read first, drops its void result and yields the field, so the entry
  // is in the log before the value is returned. The getters below work the same way.
  SizeMode ModeChoice() override { return Read("mode"), Mode; }
  std::string ZoomText() override { return Read("zoom"), ZoomValue; }
  std::string WidthText() override { return Read("width"), WidthValue; }
  std::string HeightText() override { return Read("height"), HeightValue; }
  std::string LongEdgeText() override { return Read("long edge"), LongEdgeValue; }
  int FileCount() override { return Read("count"), Count; }
  bool SameAsOriginalChecked() override { return Read("same"), Same; }
  bool SaveRatioChecked() override { return Read("ratio"), Ratio; }
  bool SilenceModeChecked() override { return Read("silence"), Silent; }
  std::string DestFolderText() override { return Read("dest"), Dest; }
  OutputFormat FormatChoice() override { return Read("format"), Format; }
  std::string QualityText() override { return Read("quality"), QualityValue; }
  std::string MaxSizeText() override { return Read("max size"), MaxSizeValue; }
  bool KeepDatesChecked() override { return Read("dates"), KeepDates; }
  bool KeepMetadataChecked() override { return Read("metadata"), KeepMetadata; }
  bool FillChecked() override { return Read("fill"), Fill; }
  bool AnyOrientationChecked() override { return Read("turn"), Turn; }
  // Logs the question before fetching the reply, so it is on record whatever the script holds. An
  // icon other than Question or Error is written as "i": the silence question ends in "[i
  // yes/no]", a refusal in "[i ok]".
  MessageAnswer Ask(const std::string& text, MessageIcon icon, MessageButtons buttons) override {
    const char* iconName = icon == MessageIcon::Question ? "?" : icon == MessageIcon::Error ? "x" : "i";
    Log.push_back("ask " + text + " [" + iconName + (buttons == MessageButtons::YesNo ? " yes/no]" : " ok]"));
    return pictrim::test::NextAnswer(Answers, text, buttons);
  }

 private:
  void Read(const char* what) { Log.push_back(what); }
};

// A string rather than a char, so that it can be joined to paths; PrepareStart leaves DestFolder
// ending in this separator.
std::string Sep() { return std::string(1, platform::PreferredSeparator()); }

class StartFormTest : public testing::Test {
 protected:
  // The folder carries the test's name, so two tests of this fixture do not share one. Dest starts
  // as an existing folder, which keeps the folder question out of tests that are not about it.
  void SetUp() override {
    Root = fs::temp_directory_path() /
           ("pictrim-start-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Clears what a run that ended before TearDown may have left; a leftover "out" would exist
    // already and the question about creating it would not come.
    fs::remove_all(Root);
    fs::create_directories(Root);
    Form.Dest = Root.string();
  }
  void TearDown() override { fs::remove_all(Root); }

  // Builds a path under Root without creating anything, so it can also name a folder that must be
  // missing.
  std::string Path(const std::string& relative) const { return (Root / relative).string(); }

  fs::path Root;
  RecordingForm Form;
  ProcessState State;
};

// The reads after an accepted size when the format is the default BMP. JPEG and WebP put "quality"
// and "max size" straight after "format", so this list does not fit them. "dest" comes last:
// folder and silence questions follow the reads.
const std::vector<std::string> ReadsAfterSize = {"format", "dates", "metadata", "count", "same",
                                                 "ratio",  "fill",  "turn",     "silence", "dest"};

// Takes its first list by value, so a braced list can be passed and the copy grown and returned.
// Join({"mode", "zoom"}, ReadsAfterSize) gives 2 + 10 = 12 entries.
std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct ZoomCase {
  const char* Text;
  bool Accepted;
  // The value left in the state, for refused texts too: "-2" is refused, yet the state then holds
  // -2.
  double Zoom;
  const char* Message;
};

TEST_F(StartFormTest, ZoomTextsAreCheckedBeforeAnythingElse) {
  // A comma counts as the decimal point, so "1,5" is 1.5, and text without a number reads as 0.
  // "1e400" is beyond a double and becomes infinity, which is greater than zero and so needs a
  // message of its own.
  const ZoomCase cases[] = {
      {"0.45075", true, 0.45075, nullptr},
      {"1,5", true, 1.5, nullptr},
      {"0,5", true, 0.5, nullptr},
      {"5e-1", true, 0.5, nullptr},
      {"0", false, 0, "Zoom must be greate then zero."},
      {"abc", false, 0, "Zoom must be greate then zero."},
      {"-2", false, -2, "Zoom must be greate then zero."},
      {"0,0", false, 0, "Zoom must be greate then zero."},
      {"", false, 0, "Zoom must be greate then zero."},
      {"1e400", false, HUGE_VAL, "Zoom is too large."},
  };
  for (const ZoomCase& c : cases) {
    SCOPED_TRACE(std::string("zoom \"") + c.Text + "\"");
    RecordingForm form;
    form.Dest = Root.string();
    form.ZoomValue = c.Text;
    form.WidthValue = "0";  // never looked at in zoom mode
    ProcessState state;
    // A marker that differs from the form's count of 3, so the checks below can tell a written
    // field from an untouched one.
    state.FileCount = 77;
    EXPECT_EQ(PrepareStart(form, state), c.Accepted);
    EXPECT_TRUE(state.ZoomMode);
    EXPECT_EQ(state.Zoom, c.Zoom) << "exact for the texts of this table";
    if (c.Accepted) {
      EXPECT_EQ(form.Log, Join({"mode", "zoom"}, ReadsAfterSize));
      EXPECT_EQ(state.FileCount, 3);
    } else {
      EXPECT_EQ(form.Log, (std::vector<std::string>{"mode", "zoom", std::string("ask ") + c.Message + " [i ok]"}));
      EXPECT_EQ(state.FileCount, 77) << "a stop leaves later fields as they were";
    }
  }
}

struct SizeCase {
  const char* Width;
  const char* Height;
  // The whole expected log, because how far the reading got matters as much as the message: a
  // refused width must leave no "height" in it.
  std::vector<std::string> Log;
  bool Accepted;
};

TEST_F(StartFormTest, WidthIsCheckedBeforeHeightIsRead) {
  // The number is taken from the front of the text and what follows is ignored, so "800px" gives
  // 800, but a leading space is refused.
  const SizeCase cases[] = {
      {"0", "600", {"mode", "width", "ask Width must be greate then zero. [i ok]"}, false},
      {" 800", "600", {"mode", "width", "ask Width must be greate then zero. [i ok]"}, false},
      {"-800", "600", {"mode", "width", "ask Width must be greate then zero. [i ok]"}, false},
      {"800", "0", {"mode", "width", "height", "ask Height must be greate then zero. [i ok]"}, false},
      {"800", "-1", {"mode", "width", "height", "ask Height must be greate then zero. [i ok]"}, false},
      {"800px", "600", Join({"mode", "width", "height"}, ReadsAfterSize), true},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(std::string(c.Width) + " x " + c.Height);
    RecordingForm form;
    form.Dest = Root.string();
    form.Mode = SizeMode::ToSize;
    form.ZoomValue = "0";  // never looked at in to-size mode
    form.LongEdgeValue = "0";
    form.WidthValue = c.Width;
    form.HeightValue = c.Height;
    ProcessState state;
    state.Zoom = 2.5;
    EXPECT_EQ(PrepareStart(form, state), c.Accepted);
    EXPECT_EQ(form.Log, c.Log);
    EXPECT_FALSE(state.ZoomMode);
    EXPECT_EQ(state.Zoom, 2.5) << "the zoom of an earlier run stays";
    if (c.Accepted) {
      EXPECT_EQ(state.Width, 800);
      EXPECT_EQ(state.Height, 600);
    }
  }
}

// The long edge is read strictly, as the console runner reads --long-edge; the other
// modes' fields are not looked at, and a long edge of an earlier run does not stay.
TEST_F(StartFormTest, TheLongEdgeIsAWholeNumberOfPixels) {
  // Stricter than the width, where "800px" passes: here a unit, a space, a sign or a fraction is
  // refused. 2147483647 is the largest int32_t and is accepted; one more is refused instead of
  // wrapping round. Zero can mark a refusal because it is never a valid edge.
  const struct {
    const char* Text;
    int32_t Edge;  // 0: refused
  } cases[] = {
      {"1600", 1600}, {"1", 1}, {"2147483647", 2147483647}, {"0", 0},     {"-5", 0},  {"1600px", 0},
      {" 1600", 0},   {"1600 ", 0}, {"16.5", 0},          {"", 0}, {"2147483648", 0}, {"+5", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("long edge \"") + c.Text + "\"");
    RecordingForm form;
    form.Dest = Root.string();
    form.Mode = SizeMode::LongEdge;
    form.LongEdgeValue = c.Text;
    // Each of these would be refused in its own mode, so an accepted long edge shows that they
    // were not consulted.
    form.ZoomValue = form.WidthValue = form.HeightValue = "0";
    ProcessState state;
    state.LongEdge = 77;
    state.ZoomMode = true;
    EXPECT_EQ(PrepareStart(form, state), c.Edge != 0);
    EXPECT_FALSE(state.ZoomMode);
    if (c.Edge) {
      EXPECT_EQ(state.LongEdge, c.Edge);
      EXPECT_EQ(form.Log, Join({"mode", "long edge"}, ReadsAfterSize));
    } else {
      EXPECT_EQ(form.Log, (std::vector<std::string>{"mode", "long edge",
                                                    "ask The long edge must be a whole number of pixels greater "
                                                    "than 0, for example 1600. [i ok]"}));
    }
  }
  // The reverse case: "x" would be refused if it were read, and the 1600 left in the state has to
  // be cleared to 0.
  for (SizeMode mode : {SizeMode::Zoom, SizeMode::ToSize}) {
    RecordingForm form;
    form.Dest = Root.string();
    form.Mode = mode;
    form.LongEdgeValue = "x";
    ProcessState state;
    state.LongEdge = 1600;
    ASSERT_TRUE(PrepareStart(form, state));
    EXPECT_EQ(state.LongEdge, 0) << "a box or a zoom, not the last run's long edge";
  }
}

// Fill, the turned box and "Keep metadata" go into the run as they are checked.
TEST_F(StartFormTest, FillTheTurnedBoxAndTheMetadata) {
  // The three low bits of i go through the eight combinations: i = 5 checks Fill and KeepMetadata
  // and leaves Turn off.
  for (int i = 0; i < 8; ++i) {
    RecordingForm form;
    form.Dest = Root.string();
    form.Mode = SizeMode::ToSize;
    form.Fill = i & 1;
    form.Turn = i & 2;
    form.KeepMetadata = i & 4;
    ProcessState state;
    ASSERT_TRUE(PrepareStart(form, state));
    EXPECT_EQ(state.Fill, form.Fill);
    EXPECT_EQ(state.AnyOrientation, form.Turn);
    // The state holds the opposite of the check box.
    EXPECT_EQ(state.StripMetadata, !form.KeepMetadata);
  }
}

TEST_F(StartFormTest, FillsTheRunAndKeepsTheOtherModesFields) {
  // Different from the form's 800 and 600, so a zoom run that wrote the size would show.
  State.Width = 1024;
  State.Height = 768;
  State.Terminated = true;
  Form.Count = 12;
  Form.Ratio = true;
  ASSERT_TRUE(PrepareStart(Form, State));
  EXPECT_TRUE(State.ZoomMode);
  EXPECT_EQ(State.Width, 1024);
  EXPECT_EQ(State.Height, 768);
  EXPECT_FALSE(State.Terminated) << "a Cancel of the last run must not carry over";
  EXPECT_EQ(State.FileCount, 12);
  EXPECT_TRUE(State.SaveRatio) << "read in zoom mode too";
  EXPECT_FALSE(State.SameAsOriginal);
  EXPECT_FALSE(State.SilenceMode);
  EXPECT_EQ(State.DestFolder, Root.string() + Sep());
}

// The format row: BMP as the design writes, JPEG with a quality from 1 to 100 checked
// right after the size, PNG, WebP with the same quality field and rule; and whether the
// outputs keep their sources' dates.
TEST_F(StartFormTest, FormatQualityAndDates) {
  // BMP and PNG ignore the quality text, so "abc" passes and the state ends with 90. For JPEG and
  // WebP the leading number counts ("75%" is 75), and a refused number stays in the state, as 101
  // does.
  const struct {
    OutputFormat Format;
    const char* Quality;
    bool Accepted;
    int Expected;  // the state's quality
  } cases[] = {
      {OutputFormat::Bmp, "abc", true, 90},  {OutputFormat::Png, "0", true, 90},
      {OutputFormat::Jpeg, "90", true, 90},  {OutputFormat::Jpeg, "1", true, 1},
      {OutputFormat::Jpeg, "100", true, 100}, {OutputFormat::Jpeg, "75%", true, 75},
      {OutputFormat::Jpeg, "0", false, 0},   {OutputFormat::Jpeg, "101", false, 101},
      {OutputFormat::Jpeg, "", false, 0},    {OutputFormat::Jpeg, "-5", false, -5},
      {OutputFormat::Webp, "75", true, 75},  {OutputFormat::Webp, "100", true, 100},
      {OutputFormat::Webp, "0", false, 0},   {OutputFormat::Webp, "x", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("quality \"") + c.Quality + "\", format " + std::to_string(int(c.Format)));
    RecordingForm form;
    form.Dest = Root.string();
    form.Format = c.Format;
    form.QualityValue = c.Quality;
    form.KeepDates = c.Accepted;
    ProcessState state;
    EXPECT_EQ(PrepareStart(form, state), c.Accepted);
    EXPECT_EQ(state.Format, c.Format);
    EXPECT_EQ(state.JpegQuality, c.Expected);
    if (c.Accepted) {
      EXPECT_TRUE(state.KeepDates);
    } else {
      const std::string refusal = c.Format == OutputFormat::Jpeg
                                      ? "ask The JPEG quality must be a whole number from 1 to 100. [i ok]"
                                      : "ask The WebP quality must be a whole number from 1 to 100. [i ok]";
      // The log ends at the quality: neither the size limit nor the dates are read after a
      // refusal.
      EXPECT_EQ(form.Log, (std::vector<std::string>{"mode", "zoom", "format", "quality", refusal}));
    }
  }
}

// "At most [N] KB": read for JPEG and WebP only, after the quality; empty for no limit, a
// number of KB (a point or a comma before its fraction) of at least the smallest limit, or
// Start stops with a message before any folder is looked at.
TEST_F(StartFormTest, SizeLimitIsReadWithTheQuality) {
  const char* const bad = "ask The size limit must be a number of KB, such as 500 or 2.5, or empty for none. [i ok]";
  const char* const small = "ask The size limit must be at least 0.3 KB, what the smallest picture takes. [i ok]";
  // A KB is 1000 bytes: "2.5" gives 2500 and "2048" gives 2048000. "0.2999" is 299.9 bytes and is
  // refused, not rounded up to 300. Spaces around the number are accepted, but a sign, a unit, an
  // exponent or a second point is not a number here.
  const struct {
    OutputFormat Format;
    const char* Text;
    const char* Refusal;  // null: accepted
    uint64_t Bytes;       // the state's limit when accepted
  } cases[] = {
      {OutputFormat::Jpeg, "", nullptr, 0},          {OutputFormat::Jpeg, "  ", nullptr, 0},
      {OutputFormat::Jpeg, "500", nullptr, 500000},  {OutputFormat::Webp, "2.5", nullptr, 2500},
      {OutputFormat::Jpeg, "2,5", nullptr, 2500},    {OutputFormat::Jpeg, " 250 ", nullptr, 250000},
      {OutputFormat::Jpeg, "0.3", nullptr, 300},     {OutputFormat::Webp, "0.3004", nullptr, 300},
      {OutputFormat::Jpeg, ".5", nullptr, 500},      {OutputFormat::Webp, "2048", nullptr, 2048000},
      {OutputFormat::Jpeg, "0.2999", small, 0},      {OutputFormat::Webp, "0", small, 0},
      {OutputFormat::Jpeg, "500K", bad, 0},          {OutputFormat::Jpeg, "2 MB", bad, 0},
      {OutputFormat::Webp, "-5", bad, 0},            {OutputFormat::Jpeg, "1e3", bad, 0},
      {OutputFormat::Jpeg, "1.2.3", bad, 0},         {OutputFormat::Jpeg, "abc", bad, 0},
      {OutputFormat::Jpeg, "99999999999999999999", bad, 0},
      {OutputFormat::Bmp, "abc", nullptr, 0},        {OutputFormat::Png, "500", nullptr, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("size limit \"") + c.Text + "\", format " + std::to_string(int(c.Format)));
    RecordingForm form;
    form.Dest = Root.string();
    form.Format = c.Format;
    form.MaxSizeValue = c.Text;
    ProcessState state;
    // The BMP and PNG rows expect 0, so they also show that this old limit is cleared though the
    // field is not read.
    state.MaxBytes = 12345;  // a limit of an earlier Start
    EXPECT_EQ(PrepareStart(form, state), c.Refusal == nullptr);
    const bool lossy = c.Format == OutputFormat::Jpeg || c.Format == OutputFormat::Webp;
    std::vector<std::string> reads = {"mode", "zoom", "format"};
    if (lossy) reads.insert(reads.end(), {"quality", "max size"});
    if (c.Refusal) {
      reads.push_back(c.Refusal);
      EXPECT_EQ(form.Log, reads);
    } else {
      EXPECT_EQ(state.MaxBytes, c.Bytes);
      // Compares just the start of the log, up to the size limit; later reads are not this test's
      // subject.
      EXPECT_EQ(std::vector<std::string>(form.Log.begin(), form.Log.begin() + reads.size()), reads);
    }
  }
}

TEST_F(StartFormTest, SeparatorIsAppendedOnlyWhenMissing) {
  Form.Dest = Root.string() + Sep();
  ASSERT_TRUE(PrepareStart(Form, State));
  EXPECT_EQ(State.DestFolder, Root.string() + Sep());
}

TEST_F(StartFormTest, MissingFolderIsCreatedOnYes) {
  Form.Dest = Path("out");
  Form.Answers = {MessageAnswer::Yes};
  ASSERT_TRUE(PrepareStart(Form, State));
  EXPECT_EQ(State.DestFolder, Path("out") + Sep());
  // The question being the last entry shows that no failure message followed it.
  EXPECT_EQ(Form.Log.back(), "ask Create output folder? [? yes/no]");
  EXPECT_TRUE(fs::is_directory(Path("out")));
}

TEST_F(StartFormTest, MissingFolderAndNoStartsNothing) {
  Form.Dest = Path("out");
  Form.Answers = {MessageAnswer::No};
  EXPECT_FALSE(PrepareStart(Form, State));
  EXPECT_EQ(Form.Log.back(), "ask Create output folder? [? yes/no]");
  EXPECT_FALSE(fs::exists(Path("out")));
}

TEST_F(StartFormTest, FolderThatCannotBeMadeIsReported) {
  std::ofstream(Path("file.txt")) << "x";
  // Two ways to fail: the first target's parent is missing, and just one level may be created; the
  // second names an existing regular file.
  const std::string targets[] = {Path("New") + Sep() + "Sub", Path("file.txt")};
  for (const std::string& target : targets) {
    SCOPED_TRACE(target);
    RecordingForm form;
    form.Dest = target;
    form.Silent = true;  // the confirmation must not come after the failure
    form.Answers = {MessageAnswer::Yes};
    ProcessState state;
    EXPECT_FALSE(PrepareStart(form, state));
    // The reads fill the front of the log, so the last two entries are the question and the
    // failure message.
    const std::vector<std::string> tail(form.Log.end() - 2, form.Log.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"ask Create output folder? [? yes/no]",
                                              "ask Can not create folder! [i ok]"}));
    EXPECT_FALSE(fs::exists(Path("New")));
  }
}

TEST_F(StartFormTest, SameAsOriginalLooksAtNoFolder) {
  Form.Same = true;
  Form.Dest = Path("nowhere");
  ASSERT_TRUE(PrepareStart(Form, State));
  EXPECT_EQ(Form.Log, Join({"mode", "zoom"}, ReadsAfterSize)) << "no question asked";
  // The folder is neither looked for nor made, but its text still goes into the state with the
  // separator added.
  EXPECT_EQ(State.DestFolder, Path("nowhere") + Sep());
  EXPECT_FALSE(fs::exists(Path("nowhere")));
}

TEST_F(StartFormTest, EmptyDestinationIsRefusedUnlessSameAsOriginal) {
  Form.Dest = "";
  EXPECT_FALSE(PrepareStart(Form, State));
  EXPECT_EQ(Form.Log.back(), "ask Please enter a destination folder. [i ok]");

  RecordingForm same;
  same.Same = true;
  same.Dest = "";
  EXPECT_TRUE(PrepareStart(same, State));
  EXPECT_EQ(same.Log.back(), "dest");
}

TEST_F(StartFormTest, SilenceModeIsConfirmedAfterTheFolder) {
  for (MessageAnswer answer : {MessageAnswer::Yes, MessageAnswer::No}) {
    SCOPED_TRACE(answer == MessageAnswer::Yes ? "yes" : "no");
    RecordingForm form;
    // A separate folder for each answer, so that it is missing in the second pass too and both
    // questions are asked again.
    form.Dest = Path(answer == MessageAnswer::Yes ? "yes" : "no");
    form.Silent = true;
    form.Answers = {MessageAnswer::Yes, answer};
    ProcessState state;
    EXPECT_EQ(PrepareStart(form, state), answer == MessageAnswer::Yes);
    const std::vector<std::string> tail(form.Log.end() - 2, form.Log.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"ask Create output folder? [? yes/no]",
                                              std::string("ask ") + Silence + " [i yes/no]"}));
    EXPECT_TRUE(fs::is_directory(form.Dest)) << "the folder stays after a No";
    // Set after a No as well: the return value, not the state, tells whether the run may begin.
    EXPECT_TRUE(state.SilenceMode);
  }
}

}  // namespace
