// The newer choices of the main window through real runs of the program in-process: Fill,
// the long edge and the turned box; presets saved, chosen after a restart, replaced and
// deleted; unknown keys of the settings file kept; subfolders of dropped folders (kept under
// the destination, a link loop, a folder of only subfolders); the metadata left out.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "TestWindow.h"
#include "app/Start.h"
#include "platform/WideText_win.h"
#include "settings/Settings.h"
#include "tests/progress/GuiTestSupport.h"
#include "tests/winsupport/WindowTestSupport.h"
#include "ui/ProgressWindow.h"

namespace fs = std::filesystem;

namespace {

// The answer to a message box given as the watcher records it: its text, then its icon
// and buttons in brackets.
guitest::Reply AnswerTo(const std::string& seen, int button) {
  return guitest::Answer(seen.substr(0, seen.rfind(" [")), button);
}

const char* const Done = "Operation complite succesful. All files was converted.";

std::string Content(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string SizeOf(const fs::path& bmp) {
  const guitest::BmpInfo info = guitest::ReadBmpInfo(bmp.u8string());
  return info.Valid ? std::to_string(info.Width) + "x" + std::to_string(info.Height) : "none";
}

// Answers the text question captioned `caption` from a thread of its own, as a person
// does: types `text` into its field and presses the button captioned `button`.
class QuestionAnswer {
 public:
  QuestionAnswer(std::string caption, std::string text, std::string button)
      : thread_([this, caption, text, button] { Run(caption, text, button); }) {}
  ~QuestionAnswer() { Finish(); }
  // Waits for the thread; what the field held when the question came (empty when none came).
  std::string Finish() {
    if (thread_.joinable()) thread_.join();
    return offered_;
  }
  bool Answered() const { return answered_; }

 private:
  struct Search {
    std::string Caption;
    HWND Found = nullptr;
  };
  static BOOL CALLBACK FindQuestion(HWND h, LPARAM data) {
    auto* s = reinterpret_cast<Search*>(data);
    if (!wintest::IsOwnWindow(h) || !IsWindowVisible(h) || wintest::TextOf(h) != s->Caption) return TRUE;
    s->Found = h;
    return FALSE;
  }
  void Run(const std::string& caption, const std::string& text, const std::string& button) {
    Search search{caption};
    for (int i = 0; i < 1000 && !search.Found; ++i) {
      EnumWindows(FindQuestion, reinterpret_cast<LPARAM>(&search));
      if (!search.Found) Sleep(10);
    }
    if (!search.Found) return;
    HWND field = wintest::FindDescendant(search.Found, [](HWND h) { return wintest::ClassOf(h) == "Edit"; });
    HWND press = wintest::FindDescendant(search.Found, [&button](HWND h) {
      return wintest::ClassOf(h) == "GRUSH_BUTTON" && wintest::TextOf(h) == button;
    });
    if (!field || !press) return;
    offered_ = wintest::TextOf(field);
    SendMessageW(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(platform::Widen(text).c_str()));
    answered_ = PostMessageA(press, BM_CLICK, 0, 0) != 0;
  }

  std::string offered_;
  bool answered_ = false;
  std::thread thread_;
};

class SizeChoicesTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    Root = fs::temp_directory_path() /
           ("pictrim-sizes-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(Root);
    fs::create_directories(Root / "in");
    fs::create_directories(Root / "out");
    Ini = Root / "Pictrim.ini";
    KeepSettingsIn(*window, Ini.u8string());
    window->DestFolderEdit->SetText(Out().u8string());
  }
  void TearDown() override {
    if (TheProgressWindow) {
      if (TheProgressWindow->CancelButton->Enabled()) TheProgressWindow->CancelButton->Click();
      wintest::PumpUntil([] { return !TheProgressWindow || !TheProgressWindow->Worker.load(); }, 60000);
      if (TheProgressWindow) TheProgressWindow->Form->PostClose();
      wintest::PumpUntil([] { return TheProgressWindow == nullptr; }, 10000);
    }
    MainWindowTest::TearDown();
    std::error_code ignored;
    fs::remove_all(Root, ignored);
  }

  fs::path In(const std::string& name = "") const { return name.empty() ? Root / "in" : Root / "in" / fs::u8path(name); }
  fs::path Out(const std::string& name = "") const {
    return name.empty() ? Root / "out" : Root / "out" / fs::u8path(name);
  }

  // A landscape (120 x 80) and a portrait (60 x 100) BMP, and a JPEG stored turned with its
  // Exif orientation (24 x 16 as stored, 16 x 24 upright).
  void MakePictures() {
    ASSERT_TRUE(guitest::WriteTestBmp(In("land.bmp").u8string(), 120, 80));
    ASSERT_TRUE(guitest::WriteTestBmp(In("port.bmp").u8string(), 60, 100));
    fs::copy_file(fs::u8path(PICTRIM_TEST_SOURCE) / ".." / "orientation" / "fixtures" / "jpeg-ii-6.jpg",
                  In("turned.jpg"));
  }

  // Drops the paths on the window and waits until what they give is in the list.
  void DropAndWait(const std::vector<fs::path>& paths) {
    Drop(window->Form->Handle(), paths);
    ASSERT_TRUE(wintest::PumpUntil([this] { return window->Listed && !window->ListingTimer->Enabled(); }, 20000));
  }

  std::vector<std::string> Entries() const {
    std::vector<std::string> entries;
    for (int i = 0; i < window->FileList->Count(); ++i) entries.push_back(window->FileList->Entry(i));
    return entries;
  }

  // Presses Start and waits for the run's end: its last status, the window closed again.
  std::string Run() {
    window->StartButton->Click();
    ProgressWindow* run = TheProgressWindow;
    if (!run) return "not started";
    if (!wintest::PumpUntil([run] { return !run->Worker.load(); }, 60000)) return "did not end";
    const std::string status = run->StatusLabel->Text();
    run->CancelButton->Click();
    wintest::PumpUntil([] { return TheProgressWindow == nullptr; }, 10000);
    return status;
  }

  void ToSize(const char* width, const char* height, bool ratio, bool fill, bool turn) {
    window->ToSizeRadio->Click();
    window->WidthEdit->SetText(width);
    window->HeightEdit->SetText(height);
    if (window->SaveRatioBox->Checked() != ratio) window->SaveRatioBox->Click();
    window->FillBox->SetChecked(fill);
    window->AnyOrientationBox->SetChecked(turn);
  }

  // The window built anew, keeping its choices in the test's file.
  void Restart() { MainWindowTest::Restart(Ini); }

  // The presets the list offers after the built-in ones.
  std::vector<std::string> UsersPresets() const {
    std::vector<std::string> names;
    for (int i = 5; i < window->PresetBox->Count(); ++i) names.push_back(window->PresetBox->Item(i));
    return names;
  }

  // Picks the preset named `name` as a person does with the keyboard: the list's first
  // item, then down until it is shown.
  void Choose(const std::string& name) {
    HWND box = window->PresetBox->Handle();
    SetFocus(box);
    SendMessageA(box, WM_KEYDOWN, VK_HOME, 0);
    for (int i = 0; i < window->PresetBox->Count() && window->PresetBox->Item(window->PresetBox->Selected()) != name;
         ++i)
      SendMessageA(box, WM_KEYDOWN, VK_DOWN, 0);
    ASSERT_EQ(window->PresetBox->Item(window->PresetBox->Selected()), name);
  }

  // Presses "Save..." and names the preset; the watcher answers what follows.
  std::string SavePreset(const std::string& name) {
    QuestionAnswer answer("Save preset", name, "Save");
    window->SavePresetButton->Click();
    const std::string offered = answer.Finish();
    EXPECT_TRUE(answer.Answered());
    return offered;
  }

  fs::path Root, Ini;
  guitest::Watcher Watch;
};

// Each size choice through a run: the outputs' sides (BMP files), the photo stored turned
// taken upright first.
TEST_F(SizeChoicesTest, FillTheLongEdgeAndTheTurnedBoxThroughARun) {
  MakePictures();
  DropAndWait({In("land.bmp"), In("port.bmp"), In("turned.jpg")});
  ASSERT_EQ(window->FileList->Count(), 3);
  const struct {
    const char* Name;
    bool LongEdge;  // the long edge of `Width`, else the box
    const char *Width, *Height;
    bool Ratio, Fill, Turn;
    const char *Land, *Port, *Turned;
  } cases[] = {
      {"fill 50 x 50", false, "50", "50", true, true, false, "50x50", "50x50", "50x50"},
      {"fill 60 x 40, the box turned", false, "60", "40", true, true, true, "60x40", "40x60", "40x60"},
      {"fit 60 x 40, the box turned", false, "60", "40", true, false, true, "60x40", "36x60", "40x60"},
      {"fit 60 x 40", false, "60", "40", true, false, false, "60x40", "24x40", "26x40"},
      {"stretch 60 x 40, the box turned", false, "60", "40", false, false, true, "60x40", "40x60", "40x60"},
      {"Fill without Save ratio is a stretch", false, "50", "30", false, true, false, "50x30", "50x30", "50x30"},
      // The box's choices are left as they are: they do not apply.
      {"the long edge 90", true, "90", "", true, true, true, "90x60", "54x90", "60x90"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.LongEdge) {
      window->LongEdgeEdit->SetText(c.Width);
      SendMessageA(window->LongEdgeRadio->Handle(), BM_CLICK, 0, 0);
    } else {
      ToSize(c.Width, c.Height, c.Ratio, c.Fill, c.Turn);
    }
    for (const char* output : {"land.bmp", "port.bmp", "turned.bmp"}) fs::remove(Out(output));
    EXPECT_EQ(Run(), Done);
    EXPECT_EQ(SizeOf(Out("land.bmp")), c.Land);
    EXPECT_EQ(SizeOf(Out("port.bmp")), c.Port);
    EXPECT_EQ(SizeOf(Out("turned.bmp")), c.Turned);
  }
  EXPECT_EQ(Watch.Seen(), (std::vector<std::string>{})) << "no question, no message";
}

// The long edge is a whole number of pixels, as the console runner's --long-edge: anything
// else is refused on Start, naming the field, and nothing starts.
TEST_F(SizeChoicesTest, TheLongEdgeFieldIsReadStrictly) {
  MakePictures();
  DropAndWait({In("land.bmp")});
  SendMessageA(window->LongEdgeRadio->Handle(), BM_CLICK, 0, 0);
  const char* const refusal =
      "The long edge must be a whole number of pixels greater than 0, for example 1600. [i ok]";
  std::vector<std::string> seen;
  for (const char* text : {"1600px", " 90", "0", "9.5", ""}) {
    SCOPED_TRACE(text);
    window->LongEdgeEdit->SetText(text);
    Watch.Expect({AnswerTo(refusal, IDOK)});
    EXPECT_EQ(Run(), "not started");
    seen.push_back(refusal);
  }
  EXPECT_EQ(Watch.Seen(), seen);
  window->LongEdgeEdit->SetText("30");
  EXPECT_EQ(Run(), Done);
  EXPECT_EQ(SizeOf(Out("land.bmp")), "30x20");
}

// A preset saved, chosen after a restart (and run), replaced after a question and deleted;
// the built-in ones can be chosen but neither replaced nor deleted; names follow the name
// ending's rules.
TEST_F(SizeChoicesTest, APresetSavedChosenAfterARestartReplacedAndDeleted) {
  MakePictures();
  ToSize("60", "40", true, true, true);
  EXPECT_EQ(SavePreset("Shop"), "60 x 40 filled, turned") << "the name offered says what it is";
  EXPECT_EQ(UsersPresets(), std::vector<std::string>{"Shop"});
  EXPECT_EQ(window->PresetBox->Item(window->PresetBox->Selected()), "Shop");
  EXPECT_TRUE(window->DeletePresetButton->Enabled());
  EXPECT_NE(Content(Ini).find("\r\nPreset1=Shop|--size 60x40 --fill --any-orientation\r\n"), std::string::npos)
      << "written at once:\n" << Content(Ini);

  // After a restart, with other choices shown: choosing it fills them.
  window->ZoomRadio->Click();
  window->WidthEdit->SetText("1");
  window->FillBox->SetChecked(false);
  Restart();
  EXPECT_EQ(UsersPresets(), std::vector<std::string>{"Shop"});
  EXPECT_EQ(window->PresetBox->Selected(), -1);
  EXPECT_TRUE(window->ZoomRadio->Checked());
  Choose("Shop");
  EXPECT_TRUE(window->ToSizeRadio->Checked());
  EXPECT_FALSE(window->ZoomRadio->Checked());
  EXPECT_EQ(window->WidthEdit->Text(), "60");
  EXPECT_EQ(window->HeightEdit->Text(), "40");
  EXPECT_TRUE(window->SaveRatioBox->Checked());
  EXPECT_TRUE(window->FillBox->Checked());
  EXPECT_TRUE(window->FillBox->Enabled());
  EXPECT_TRUE(window->AnyOrientationBox->Checked());
  EXPECT_TRUE(window->DeletePresetButton->Enabled());
  DropAndWait({In("land.bmp"), In("port.bmp")});
  EXPECT_EQ(Run(), Done);
  EXPECT_EQ(SizeOf(Out("land.bmp")), "60x40");
  EXPECT_EQ(SizeOf(Out("port.bmp")), "40x60");

  // A built-in one: chosen, it fills the fields; it is no one's to delete or replace.
  Choose("E-mail, long edge 1600");
  EXPECT_TRUE(window->LongEdgeRadio->Checked());
  EXPECT_FALSE(window->ToSizeRadio->Checked());
  EXPECT_EQ(window->LongEdgeEdit->Text(), "1600");
  EXPECT_FALSE(window->DeletePresetButton->Enabled());
  const std::string builtIn =
      "\"E-mail, long edge 1600\" is a built-in preset and cannot be replaced. Please choose another name. [i ok]";
  Watch.Expect({AnswerTo(builtIn, IDOK)});
  EXPECT_EQ(SavePreset("E-mail, long edge 1600"), "Long edge 1600");
  const std::string badName =
      "The name of a preset can have 1 to 64 characters, without \\ / : * ? \" < > | or control characters. [i ok]";
  Watch.Expect({AnswerTo(badName, IDOK)});
  SavePreset("a|b");
  EXPECT_EQ(UsersPresets(), std::vector<std::string>{"Shop"});

  // Replaced only after the question's Yes, in its place.
  const std::string replace = "A preset named \"Shop\" exists already. Do you want to replace it? [? yes/no]";
  Watch.Expect({AnswerTo(replace, IDNO)});
  SavePreset("Shop");
  EXPECT_NE(Content(Ini).find("\r\nPreset1=Shop|--size 60x40 --fill --any-orientation\r\n"), std::string::npos);
  ToSize("100", "90", false, false, false);
  SavePreset("Small");
  Choose("Shop");
  ToSize("30", "30", true, false, false);
  Watch.Expect({AnswerTo(replace, IDYES)});
  EXPECT_EQ(SavePreset("Shop"), "Shop") << "the chosen preset's name offered";
  EXPECT_EQ(UsersPresets(), (std::vector<std::string>{"Shop", "Small"}));
  EXPECT_NE(Content(Ini).find("\r\nPreset1=Shop|--size 30x30 --fit\r\nPreset2=Small|--size 100x90\r\n"),
            std::string::npos)
      << Content(Ini);

  // Deleted after its question.
  Choose("Shop");
  const std::string remove = "Do you want to delete the preset \"Shop\"? [? yes/no]";
  Watch.Expect({AnswerTo(remove, IDNO)});
  window->DeletePresetButton->Click();
  EXPECT_EQ(UsersPresets(), (std::vector<std::string>{"Shop", "Small"}));
  Watch.Expect({AnswerTo(remove, IDYES)});
  window->DeletePresetButton->Click();
  EXPECT_EQ(UsersPresets(), std::vector<std::string>{"Small"});
  EXPECT_FALSE(window->DeletePresetButton->Enabled());
  EXPECT_EQ(window->PresetBox->Selected(), -1);
  Restart();
  EXPECT_EQ(UsersPresets(), std::vector<std::string>{"Small"});
  EXPECT_EQ(Content(Ini).find("Shop"), std::string::npos);
  EXPECT_NE(Content(Ini).find("\r\nPreset1=Small|--size 100x90\r\n"), std::string::npos);
  EXPECT_EQ(Watch.Seen(), (std::vector<std::string>{builtIn, badName, replace, replace, remove, remove}));
}

// A settings file shared with another copy of the program: the keys this one does not know,
// a preset it cannot read and the sections after its own stay in the file, whatever it
// writes.
TEST_F(SizeChoicesTest, ASettingsFileWithUnknownKeysKeepsThem) {
  const std::string shared =
      "[Pictrim]\r\nWidth=640\r\nNewerChoice=7\r\nPreset1=Later|--size 9x9 --smart-crop\r\nPreset2=Mine|--zoom 2\r\n"
      "Format=avif\r\n[Elsewhere]\r\nColour=blue\r\n";
  // The window before goes without writing over it.
  window->SettingsFile.clear();
  std::ofstream(Ini, std::ios::binary) << shared;
  Restart();
  EXPECT_EQ(window->WidthEdit->Text(), "640");
  EXPECT_EQ(UsersPresets(), std::vector<std::string>{"Mine"}) << "only the presets this copy can read";
  window->WidthEdit->SetText("1024");
  ToSize("1024", "768", true, false, false);
  SavePreset("Ours");
  Restart();
  const std::string written = Content(Ini);
  EXPECT_NE(written.find("\r\nWidth=1024\r\n"), std::string::npos) << written;
  EXPECT_NE(written.find("\r\nPreset1=Later|--size 9x9 --smart-crop\r\nPreset2=Mine|--zoom 2\r\n"
                         "Preset3=Ours|--size 1024x768 --fit\r\n"),
            std::string::npos)
      << written;
  const std::string tail = "\r\nNewerChoice=7\r\n[Elsewhere]\r\nColour=blue\r\n";
  EXPECT_EQ(written.substr(written.size() - tail.size()), tail) << written;
  EXPECT_EQ(UsersPresets(), (std::vector<std::string>{"Mine", "Ours"}));
}

// "Subfolders": a dropped folder's pictures below it too, in name order, each level's
// after its own; with a destination folder every output keeps its subfolder under it
// (every missing level made; one that cannot be made gets its message per file), with
// "Same as original" beside its source. The box is kept.
TEST_F(SizeChoicesTest, SubfoldersKeptUnderTheDestination) {
  for (const char* folder : {"trip/day 1", "trip/day 2/night", "trip/empty"}) fs::create_directories(In(folder));
  for (const char* name : {"trip/c.bmp", "trip/day 1/a.bmp", "trip/day 2/b.bmp", "trip/day 2/night/d.bmp"})
    ASSERT_TRUE(guitest::WriteTestBmp(In(name).u8string(), 40, 20));
  std::ofstream(In("trip/day 1/notes.txt")) << "not a picture";
  SendMessageA(window->SubfoldersBox->Handle(), BM_CLICK, 0, 0);
  // The drop returns before the tree is listed; Start waits for it.
  Drop(window->Form->Handle(), {In("trip")});
  EXPECT_EQ(window->FileList->Count(), 0) << "listed on another thread, taken in by the window's timer";
  EXPECT_FALSE(window->StartButton->Enabled());
  ASSERT_TRUE(wintest::PumpUntil([this] { return window->Listed; }, 20000));
  const std::string trip = In("trip").u8string();
  EXPECT_EQ(Entries(), (std::vector<std::string>{trip + "\\c.bmp", trip + "\\day 1\\a.bmp", trip + "\\day 2\\b.bmp",
                                                 trip + "\\day 2\\night\\d.bmp"}));
  EXPECT_EQ(window->FilesLabel->Text(), "4 files");
  EXPECT_TRUE(window->StartButton->Enabled());
  window->ZoomEdit->SetText("0.5");
  EXPECT_EQ(Run(), Done);
  EXPECT_EQ(SizeOf(Out("c.bmp")), "20x10");
  EXPECT_EQ(SizeOf(Out("day 1/a.bmp")), "20x10");
  EXPECT_EQ(SizeOf(Out("day 2/b.bmp")), "20x10");
  EXPECT_EQ(SizeOf(Out("day 2/night/d.bmp")), "20x10");
  EXPECT_FALSE(fs::exists(Out("empty"))) << "only the levels that get outputs";

  // A level that cannot be made (a file holds its name): each of its files says so.
  fs::remove_all(Out());
  fs::create_directories(Out());
  std::ofstream(Out("day 2")) << "a file, not a folder";
  const std::string cannot = "Can not save file. [i ok]";
  Watch.Expect({AnswerTo(cannot, IDOK), AnswerTo(cannot, IDOK)});
  EXPECT_EQ(Run(), "Finished with errors: 2 of 4 files were not converted.");
  EXPECT_EQ(SizeOf(Out("day 1/a.bmp")), "20x10");
  EXPECT_EQ(SizeOf(Out("c.bmp")), "20x10");

  // "Same as original": beside each source.
  window->SameAsOriginalBox->Click();
  window->NameEndingEdit->SetText("_half");
  EXPECT_EQ(Run(), Done);
  EXPECT_EQ(SizeOf(In("trip/day 2/night/d_half.bmp")), "20x10");
  EXPECT_EQ(SizeOf(In("trip/day 1/a_half.bmp")), "20x10");
  EXPECT_FALSE(fs::exists(Out("day 1/a_half.bmp")));
  EXPECT_EQ(Watch.Seen(), (std::vector<std::string>{cannot, cannot}));
  Restart();
  EXPECT_TRUE(window->SubfoldersBox->Checked()) << "remembered";
}

// A folder reached twice, through a link to it or to a folder above it (a loop), gives its
// pictures once; the walk ends. The links are the suite's fixture's: loop/self (.),
// loop/sub/up (..) and loop/zlink (to loop/sub).
TEST_F(SizeChoicesTest, ALinkLoopGivesEachPictureOnce) {
#ifndef PICTRIM_LINK_LOOP
  GTEST_SKIP() << "no link loop for this build";
#else
  std::string unix = PICTRIM_LINK_LOOP;
  for (char& c : unix)
    if (c == '/') c = '\\';
  const fs::path loop = fs::u8path("Z:" + unix);
  if (!fs::exists(loop / "zlink")) GTEST_SKIP() << "the suite's fixture made no links";
  ASSERT_TRUE(guitest::WriteTestBmp((loop / "a.bmp").u8string(), 8, 8));
  ASSERT_TRUE(guitest::WriteTestBmp((loop / "sub" / "b.bmp").u8string(), 8, 8));
  window->SubfoldersBox->Click();
  DropAndWait({loop, loop / "sub" / "up"});
  EXPECT_EQ(Entries(), (std::vector<std::string>{(loop / "a.bmp").u8string(), (loop / "sub" / "b.bmp").u8string()}));
  EXPECT_EQ(Run(), Done);
  EXPECT_EQ(SizeOf(Out("a.bmp")), "3x3");
  EXPECT_EQ(SizeOf(Out("sub/b.bmp")), "3x3");
  EXPECT_FALSE(fs::exists(Out("self")));
  EXPECT_FALSE(fs::exists(Out("zlink")));
#endif
}

// Without "Subfolders" a dropped folder gives its own pictures only; one whose pictures
// all lie in subfolders says so instead of adding nothing without a word (a folder without
// any picture stays silent, as before).
TEST_F(SizeChoicesTest, AFolderOfOnlySubfoldersSaysSoWithTheBoxOff) {
  fs::create_directories(In("trip/day 1"));
  fs::create_directories(In("other/deep/deeper"));
  fs::create_directories(In("bare/nothing"));
  ASSERT_TRUE(guitest::WriteTestBmp(In("trip/day 1/a.bmp").u8string(), 8, 8));
  ASSERT_TRUE(guitest::WriteTestBmp(In("other/deep/deeper/b.bmp").u8string(), 8, 8));
  ASSERT_FALSE(window->SubfoldersBox->Checked());
  const std::string one = "The pictures of \"" + In("trip").u8string() +
                          "\" are all in its subfolders.\rCheck \"Subfolders\" to add them. [i ok]";
  Watch.Expect({AnswerTo(one, IDOK)});
  DropAndWait({In("trip"), In("bare")});
  ASSERT_TRUE(wintest::PumpUntil([this] { return Watch.Finished(); }, 10000));
  EXPECT_EQ(window->FileList->Count(), 0);
  EXPECT_FALSE(window->StartButton->Enabled());
  const std::string two = "The pictures of these folders are all in their subfolders:\r" + In("trip").u8string() +
                          "\r" + In("other").u8string() + "\rCheck \"Subfolders\" to add them. [i ok]";
  Watch.Expect({AnswerTo(two, IDOK)});
  DropAndWait({In("trip"), In("other"), In("bare")});
  ASSERT_TRUE(wintest::PumpUntil([this] { return Watch.Finished(); }, 10000));
  EXPECT_EQ(Watch.Seen(), (std::vector<std::string>{one, two}));
  EXPECT_EQ(window->FileList->Count(), 0);
}

// "Keep metadata" off leaves the camera's data out of JPEG outputs (the console runner's
// --strip); on, the Exif block is carried.
TEST_F(SizeChoicesTest, MetadataLeftOut) {
  MakePictures();
  DropAndWait({In("turned.jpg")});
  window->JpegRadio->Click();
  ASSERT_TRUE(window->KeepMetadataBox->Enabled());
  ASSERT_TRUE(window->KeepMetadataBox->Checked());
  window->ZoomEdit->SetText("1");
  EXPECT_EQ(Run(), Done);
  EXPECT_NE(Content(Out("turned.jpg")).find(std::string("Exif\0\0", 6)), std::string::npos) << "kept by default";
  window->KeepMetadataBox->Click();
  Watch.Expect({AnswerTo("File is already exist. Do you want to overwrite [? yes/no]", IDYES)});
  EXPECT_EQ(Run(), Done);
  const std::string stripped = Content(Out("turned.jpg"));
  ASSERT_GT(stripped.size(), 100u);
  EXPECT_EQ(stripped.find("Exif"), std::string::npos);
  EXPECT_EQ(stripped.find("http://ns.adobe.com/xap/1.0/"), std::string::npos);
  EXPECT_TRUE(TheProcessState.StripMetadata);
  Restart();
  EXPECT_FALSE(window->KeepMetadataBox->Checked()) << "remembered";
}

}  // namespace
