// The main window's choices kept in the settings file: what the window shows at start
// for each kind of file, a change kept from one start to the next (in-process and in the
// program itself), and where the program finds its file.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "TestWindow.h"
#include "platform/WideText_win.h"
#include "settings/Settings.h"
#include "tests/Corpus.h"
#include "tests/winsupport/WindowTestSupport.h"

namespace fs = std::filesystem;

namespace {

// C:\Фото\ in UTF-8, the program's text under its manifest.
const char* const Cyrillic = "C:\\\xD0\xA4\xD0\xBE\xD1\x82\xD0\xBE\\";

// What the window shows of every kept choice, and the states that follow from them.
std::string Shown(MainWindow& w) {
  const auto flag = [](ui::CheckControl* box) { return box->Checked() ? "1" : "0"; };
  std::string s = "dest=" + w.DestFolderEdit->Text() + (w.DestFolderEdit->Enabled() ? "" : " (off)");
  s += "|same=" + std::string(flag(w.SameAsOriginalBox)) + "|silence=" + flag(w.SilenceModeBox);
  s += std::string("|mode=") + (w.ZoomRadio->Checked() ? "zoom" : "size");
  s += std::string(w.ZoomPanel->Visible() == w.ZoomRadio->Checked() && w.SizePanel->Visible() != w.ZoomRadio->Checked()
                       ? ""
                       : " (panels wrong)");
  s += "|zoom=" + w.ZoomEdit->Text() + "|width=" + w.WidthEdit->Text() + "|height=" + w.HeightEdit->Text();
  s += "|ratio=" + std::string(flag(w.SaveRatioBox)) + "|shrink=" + flag(w.ShrinkOnlyBox);
  s += "|ending=" + w.NameEndingEdit->Text();
  s += std::string("|format=") + (w.JpegRadio->Checked()  ? "jpeg"
                                  : w.PngRadio->Checked() ? "png"
                                  : w.WebpRadio->Checked() ? "webp"
                                                           : "bmp");
  s += "|quality=" + w.QualityEdit->Text() + (w.QualityEdit->Enabled() ? "" : " (off)");
  s += "|maxsize=" + w.MaxSizeEdit->Text() + (w.MaxSizeEdit->Enabled() ? "" : " (off)");
  s += "|dates=" + std::string(flag(w.KeepDatesBox));
  s += "|edge=" + w.LongEdgeEdit->Text() + (w.LongEdgeRadio->Checked() ? " (chosen)" : "");
  s += "|fill=" + std::string(flag(w.FillBox)) + "|turn=" + flag(w.AnyOrientationBox);
  s += "|subfolders=" + std::string(flag(w.SubfoldersBox)) + "|metadata=" + flag(w.KeepMetadataBox);
  for (int i = 5; i < w.PresetBox->Count(); ++i) s += "|preset=" + w.PresetBox->Item(i);
  return s;
}

std::string Defaults() {
  return "dest=" + ProgramFolder() +
         "|same=0|silence=0|mode=zoom|zoom=0.45075|width=800|height=600|ratio=0|shrink=0|ending=|format=bmp|"
         "quality=90 (off)|maxsize= (off)|dates=0|edge=1600|fill=0|turn=0|subfolders=0|metadata=1";
}

std::string Content(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Put(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Removes a folder with all in it, read-only files too (copies of the test pictures keep
// their read-only flag).
void RemoveTree(const fs::path& root) {
  std::error_code error;
  for (const auto& entry : fs::recursive_directory_iterator(root, error))
    fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add, error);
  fs::remove_all(root, error);
}

class SettingsWindowTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    Root = fs::temp_directory_path() /
           ("pictrim-settings-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    RemoveTree(Root);
    fs::create_directories(Root);
    Ini = Root / "Pictrim.ini";
  }
  void TearDown() override {
    MainWindowTest::TearDown();
    RemoveTree(Root);
  }

  fs::path Root;
  fs::path Ini;
};

TEST_F(SettingsWindowTest, WhatTheWindowShowsAtStartForEachFile) {
  const std::string defaults = Defaults();
  // The defaults with some of their parts replaced.
  const auto with = [&defaults](const std::vector<std::pair<std::string, std::string>>& changes) {
    std::string shown = defaults;
    for (const auto& change : changes) shown.replace(shown.find(change.first), change.first.size(), change.second);
    return shown;
  };
  const struct {
    const char* Name;
    bool Exists;
    std::string Text;
    std::string Expected;
  } cases[] = {
      {"no file", false, "", defaults},
      {"an empty file", true, "", defaults},
      {"the header alone", true, "[Pictrim]\r\n", defaults},
      {"damaged lines", true,
       "[Pictrim]\r\nWidth\r\n\x01\xFF=\x02\r\nMode=size\r\n=7\r\nHeight=480\r\nFormat=tiff\r\nKeepDates=1",
       with({{"mode=zoom", "mode=size"}, {"height=600", "height=480"}, {"dates=0", "dates=1"}})},
      {"numbers out of range", true,
       "[Pictrim]\r\nZoom=0\r\nWidth=-1\r\nHeight=0\r\nQuality=101\r\nFormat=jpeg\r\nNameEnding=a|b\r\n"
       "MaxSize=0.2\r\n",
       with({{"format=bmp|quality=90 (off)|maxsize= (off)", "format=jpeg|quality=90|maxsize="}})},
      {"a UTF-8 Cyrillic destination", true, std::string("[Pictrim]\r\nDestination=") + Cyrillic + "\r\n",
       with({{"dest=" + ProgramFolder(), std::string("dest=") + Cyrillic}})},
      {"every choice", true,
       "[Pictrim]\r\nDestination=D:\\Out\r\nSameAsOriginal=1\r\nSilenceMode=1\r\nMode=size\r\nZoom=2\r\nWidth=1600\r\n"
       "Height=1200\r\nSaveRatio=1\r\nShrinkOnly=1\r\nNameEnding=_small\r\nFormat=png\r\nQuality=75\r\nMaxSize=250\r\n"
       "KeepDates=1\r\n",
       "dest=D:\\Out (off)|same=1|silence=1|mode=size|zoom=2|width=1600|height=1200|ratio=1|shrink=1|ending=_small|"
       "format=png|quality=75 (off)|maxsize=250 (off)|dates=1|edge=1600|fill=0|turn=0|subfolders=0|metadata=1"},
      {"the newer choices", true,
       "[Pictrim]\r\nMode=longedge\r\nLongEdge=1024\r\nFill=1\r\nAnyOrientation=1\r\nSubfolders=1\r\n"
       "KeepMetadata=0\r\nFormat=jpeg\r\nPreset1=Shop|--size 1000x1000 --fill\r\nPreset2=Newer|--size 9x9 --smart\r\n"
       "Preset3=Mail|--long-edge 1600\r\n",
       with({{"mode=zoom", "mode=size"},
             {"format=bmp|quality=90 (off)|maxsize= (off)", "format=jpeg|quality=90|maxsize="},
             {"edge=1600|fill=0|turn=0|subfolders=0|metadata=1",
              "edge=1024 (chosen)|fill=1|turn=1|subfolders=1|metadata=0|preset=Shop|preset=Mail"}})},
      {"another program's file", true, "[Other]\r\nWidth=1600\r\nMode=size\r\n", defaults},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // The window before goes without writing over the case's file.
    window->SettingsFile.clear();
    fs::remove(Ini);
    if (c.Exists) Put(Ini, c.Text);
    Restart(Ini);
    EXPECT_EQ(Shown(*window), c.Expected);
    if (std::string(c.Name) == "a UTF-8 Cyrillic destination") {
      wchar_t text[64] = {};
      GetWindowTextW(window->DestFolderEdit->Handle(), text, 64);
      EXPECT_EQ(std::wstring(text), L"C:\\\u0424\u043e\u0442\u043e\\") << "shown as Cyrillic";
    }
    // The program's end writes what the window shows; another program's file stays as it was.
    Restart(Ini);
    if (std::string(c.Name) == "another program's file") {
      EXPECT_EQ(Content(Ini), c.Text);
    } else {
      EXPECT_EQ(Content(Ini).rfind("[Pictrim]\r\n", 0), 0u) << Content(Ini);
      EXPECT_EQ(Shown(*window), c.Expected) << "read back as it was shown";
    }
  }
}

// Every choice changed, the window closed and built again: the changes are there.
TEST_F(SettingsWindowTest, AChangeIsThereAtTheNextStart) {
  KeepSettingsIn(*window, Ini.u8string());
  MainWindow& w = *window;
  w.DestFolderEdit->SetText(Cyrillic);
  w.SameAsOriginalBox->Click();
  w.SilenceModeBox->Click();
  w.ToSizeRadio->Click();
  w.ZoomEdit->SetText("0,5");
  w.WidthEdit->SetText("1600");
  w.HeightEdit->SetText("1200");
  w.SaveRatioBox->Click();
  w.ShrinkOnlyBox->Click();
  w.NameEndingEdit->SetText(" (small)");
  w.JpegRadio->Click();
  w.QualityEdit->SetText("75");
  w.MaxSizeEdit->SetText("2,5");
  w.KeepDatesBox->Click();
  w.FillBox->Click();
  w.AnyOrientationBox->Click();
  w.SubfoldersBox->Click();
  w.KeepMetadataBox->Click();
  w.LongEdgeEdit->SetText("2048");
  const std::string changed = Shown(w);
  EXPECT_EQ(changed, std::string("dest=") + Cyrillic +
                         " (off)|same=1|silence=1|mode=size|zoom=0,5|width=1600|height=1200|ratio=1|shrink=1|"
                         "ending= (small)|format=jpeg|quality=75|maxsize=2,5|dates=1|edge=2048|fill=1|turn=1|"
                         "subfolders=1|metadata=0");
  Restart(Ini);
  EXPECT_EQ(Shown(*window), changed);
  EXPECT_EQ(Content(Ini), std::string("[Pictrim]\r\nDestination=") + Cyrillic +
                              "\r\nSameAsOriginal=1\r\nSilenceMode=1\r\nMode=size\r\nZoom=0,5\r\nWidth=1600\r\n"
                              "Height=1200\r\nSaveRatio=1\r\nShrinkOnly=1\r\nNameEnding= (small)\r\nFormat=jpeg\r\n"
                              "Quality=75\r\nMaxSize=2,5\r\nKeepDates=1\r\nLongEdge=2048\r\nFill=1\r\n"
                              "AnyOrientation=1\r\nSubfolders=1\r\nKeepMetadata=0\r\n");

  // Back to zoom mode and BMP: kept too. Start writes the file at once, whatever follows.
  window->ZoomRadio->Click();
  window->BmpRadio->Click();
  window->FileList->Add("C:\\nothing\\here.jpg");
  window->StartButton->SetEnabled(true);
  window->NameEndingEdit->SetText("a|b");
  std::thread answer([] {
    // The refusal of the ending: the one message of this Start.
    for (int i = 0; i < 500; ++i) {
      for (HWND box : wintest::OwnDialogs()) {
        if (wintest::TextOf(box) == "Pictrim") {
          wintest::PostButton(box, IDOK);
          return;
        }
      }
      Sleep(10);
    }
  });
  window->StartButton->Click();
  answer.join();
  const Settings kept = ReadSettings(Content(Ini));
  ASSERT_TRUE(kept.Mode && kept.Format);
  EXPECT_EQ(*kept.Mode, SizeMode::Zoom);
  EXPECT_EQ(*kept.Format, OutputFormat::Bmp);
  EXPECT_NE(Content(Ini).find("\r\nNameEnding=a|b\r\n"), std::string::npos) << "written as shown";
  Restart(Ini);
  EXPECT_EQ(window->NameEndingEdit->Text(), "") << "a bad ending is not taken back";
  EXPECT_TRUE(window->ZoomRadio->Checked());
}

// WebP is remembered as the other formats, with the quality and size limit fields it
// enables.
TEST_F(SettingsWindowTest, WebpIsRememberedWithItsQuality) {
  KeepSettingsIn(*window, Ini.u8string());
  window->WebpRadio->Click();
  window->QualityEdit->SetText("65");
  window->MaxSizeEdit->SetText("500");
  SendMessageA(window->Form->Handle(), WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
  EXPECT_NE(Content(Ini).find("\r\nFormat=webp\r\nQuality=65\r\nMaxSize=500\r\n"), std::string::npos) << Content(Ini);
  Restart(Ini);
  EXPECT_TRUE(window->WebpRadio->Checked());
  EXPECT_FALSE(window->BmpRadio->Checked());
  EXPECT_TRUE(window->QualityEdit->Enabled());
  EXPECT_EQ(window->QualityEdit->Text(), "65");
  EXPECT_TRUE(window->MaxSizeEdit->Enabled());
  EXPECT_EQ(window->MaxSizeEdit->Text(), "500");
}

// Logging off ends the program without destroying its window: the choices are written
// when the session ends, and not when it only asks whether it may.
TEST_F(SettingsWindowTest, TheSessionsEndWritesTheChoices) {
  KeepSettingsIn(*window, Ini.u8string());
  window->PngRadio->Click();
  SendMessageA(window->Form->Handle(), WM_ENDSESSION, FALSE, 0);
  EXPECT_FALSE(fs::exists(Ini));
  SendMessageA(window->Form->Handle(), WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
  const Settings kept = ReadSettings(Content(Ini));
  ASSERT_TRUE(kept.Format);
  EXPECT_EQ(*kept.Format, OutputFormat::Png);
}

// A file in a folder nothing may be written in (made so by the suite's fixture): read at
// start, and neither Start nor the end fails or changes it.
TEST_F(SettingsWindowTest, AFileInAFolderThatCannotBeWritten) {
#ifndef PICTRIM_LOCKED_SETTINGS
  GTEST_SKIP() << "no locked folder for this build";
#else
  std::string unix = PICTRIM_LOCKED_SETTINGS;
  std::string folder = "Z:" + unix;
  for (char& c : folder)
    if (c == '/') c = '\\';
  const fs::path locked = fs::u8path(folder);
  HANDLE probe = CreateFileW((locked / "probe").wstring().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  if (probe != INVALID_HANDLE_VALUE) {
    CloseHandle(probe);
    DeleteFileW((locked / "probe").wstring().c_str());
    GTEST_SKIP() << "the folder could not be locked here (chattr)";
  }
  const fs::path ini = locked / "Pictrim.ini";
  const std::string before = Content(ini);
  ASSERT_EQ(before, "[Pictrim]\nMode=size\nWidth=1234\n");
  Restart(ini);
  EXPECT_TRUE(window->ToSizeRadio->Checked());
  EXPECT_EQ(window->WidthEdit->Text(), "1234");
  window->WidthEdit->SetText("999");
  SaveSettings(*window);
  Restart(ini);
  EXPECT_EQ(window->WidthEdit->Text(), "1234");
  EXPECT_EQ(Content(ini), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(locked), fs::directory_iterator()), 1) << "no temporary file";
#endif
}

// The program itself, started as a user starts it, with an environment of the test's.
class ProgramRun {
 public:
  // Starts `program` with the variables given (an empty value removes one) and the
  // arguments after its name.
  ProgramRun(const fs::path& program, const std::vector<std::pair<std::wstring, std::wstring>>& variables,
             const std::wstring& arguments = L"") {
    std::vector<std::pair<std::wstring, std::wstring>> saved;
    for (const auto& v : variables) {
      wchar_t old[4096] = {};
      const DWORD length = GetEnvironmentVariableW(v.first.c_str(), old, 4096);
      saved.push_back({v.first, length ? old : L""});
      SetEnvironmentVariableW(v.first.c_str(), v.second.empty() ? nullptr : v.second.c_str());
    }
    std::wstring command = L"\"" + program.wstring() + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    started_ = CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process_);
    for (const auto& v : saved) SetEnvironmentVariableW(v.first.c_str(), v.second.empty() ? nullptr : v.second.c_str());
    if (!started_) return;
    WaitForInputIdle(process_.hProcess, 20000);
    for (int i = 0; i < 200 && !Window; ++i) {
      EnumWindows(FindWindowOf, reinterpret_cast<LPARAM>(this));
      if (!Window) Sleep(100);
    }
  }
  ~ProgramRun() {
    if (!started_) return;
    if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(process_.hProcess, 1);
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
  }

  // The control of the main window (or of `top`) of `kind` whose text is `text`, or null.
  HWND Control(const char* kind, const std::string& text, HWND top = nullptr) const {
    Search search{kind, text, nullptr};
    EnumChildWindows(top ? top : Window, FindControl, reinterpret_cast<LPARAM>(&search));
    return search.Found;
  }
  // A visible window of the program captioned `caption`, or null.
  HWND TopWindow(const std::string& caption) const {
    TopSearch search{process_.dwProcessId, caption, nullptr};
    EnumWindows(FindTop, reinterpret_cast<LPARAM>(&search));
    return search.Found;
  }
  bool Checked(HWND control) const { return SendMessageW(control, BM_GETCHECK, 0, 0) == BST_CHECKED; }
  // Closes the window as the user does; true when the program has ended.
  bool Close() {
    PostMessageW(Window, WM_CLOSE, 0, 0);
    return WaitForSingleObject(process_.hProcess, 20000) == WAIT_OBJECT_0;
  }

  // A control's text, asked of its window (the text of another process's control is not
  // the system's to give).
  static std::string TextOf(HWND h) {
    wchar_t text[1024] = {};
    SendMessageW(h, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text));
    return platform::Narrow(text);
  }

  HWND Window = nullptr;

 private:
  struct Search {
    const char* Kind;
    std::string Text;
    HWND Found;
  };
  static BOOL CALLBACK FindControl(HWND h, LPARAM data) {
    auto* s = reinterpret_cast<Search*>(data);
    if (lstrcmpiA(wintest::ClassOf(h).c_str(), s->Kind) != 0 || TextOf(h) != s->Text) return TRUE;
    s->Found = h;
    return FALSE;
  }
  struct TopSearch {
    DWORD Process;
    std::string Caption;
    HWND Found;
  };
  static BOOL CALLBACK FindTop(HWND h, LPARAM data) {
    auto* s = reinterpret_cast<TopSearch*>(data);
    DWORD owner = 0;
    GetWindowThreadProcessId(h, &owner);
    if (owner != s->Process || !IsWindowVisible(h) || TextOf(h) != s->Caption) return TRUE;
    s->Found = h;
    return FALSE;
  }
  static BOOL CALLBACK FindWindowOf(HWND h, LPARAM data) {
    auto* run = reinterpret_cast<ProgramRun*>(data);
    DWORD owner = 0;
    GetWindowThreadProcessId(h, &owner);
    if (owner != run->process_.dwProcessId || !IsWindowVisible(h)) return TRUE;
    run->Window = h;
    return FALSE;
  }

  bool started_ = false;
  PROCESS_INFORMATION process_{};
};

const fs::path Program = fs::u8path(PICTRIM_PROGRAM);

// The program reads the file PICTRIM_SETTINGS names, and writes the user's changes to it
// when it ends; the user's folder is left alone.
TEST_F(SettingsWindowTest, TheProgramKeepsAChangeForItsNextStart) {
  const fs::path named = Root / "named.ini";
  const std::vector<std::pair<std::wstring, std::wstring>> environment = {
      {L"PICTRIM_SETTINGS", named.wstring()}, {L"APPDATA", (Root / "appdata").wstring()}};
  {
    ProgramRun run(Program, environment);
    ASSERT_NE(run.Window, nullptr) << "no main window within 20 s";
    HWND toSize = run.Control("GRUSH_RADIOBOX", "To size");
    HWND width = run.Control("Edit", "800");
    HWND shrink = run.Control("GRUSH_CHECKBOX", "Shrink only");
    // The empty edit of the row of "Shrink only" (the size limit's is empty too).
    HWND ending = shrink ? run.Control("Edit", "", GetParent(shrink)) : nullptr;
    ASSERT_TRUE(toSize && width && shrink && ending);
    SendMessageW(toSize, BM_CLICK, 0, 0);
    SendMessageW(width, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"1600"));
    SendMessageW(shrink, BM_CLICK, 0, 0);
    SendMessageW(ending, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"_small"));
    ASSERT_TRUE(run.Close());
  }
  const Settings kept = ReadSettings(Content(named));
  ASSERT_TRUE(kept.Mode && kept.Width && kept.ShrinkOnly && kept.NameEnding) << Content(named);
  EXPECT_EQ(*kept.Mode, SizeMode::ToSize);
  EXPECT_EQ(*kept.Width, "1600");
  EXPECT_TRUE(*kept.ShrinkOnly);
  EXPECT_EQ(*kept.NameEnding, "_small");
  EXPECT_FALSE(fs::exists(Root / "appdata"));

  ProgramRun again(Program, environment);
  ASSERT_NE(again.Window, nullptr);
  EXPECT_TRUE(again.Checked(again.Control("GRUSH_RADIOBOX", "To size")));
  EXPECT_FALSE(again.Checked(again.Control("GRUSH_RADIOBOX", "Zoom")));
  EXPECT_NE(again.Control("Edit", "1600"), nullptr);
  EXPECT_EQ(again.Control("Edit", "800"), nullptr);
  EXPECT_TRUE(again.Checked(again.Control("GRUSH_CHECKBOX", "Shrink only")));
  EXPECT_NE(again.Control("Edit", "_small"), nullptr);
  EXPECT_TRUE(again.Close());
}

// Without PICTRIM_SETTINGS: a Pictrim.ini beside the program (a portable copy) is its
// file; without one, Pictrim\Pictrim.ini in the user's folder, made at the first end.
TEST_F(SettingsWindowTest, TheProgramFindsAPortableFileOrUsesTheUsersFolder) {
  ASSERT_FALSE(fs::exists(Program.parent_path() / "Pictrim.ini")) << "the build's program is no portable copy";
  const std::vector<std::pair<std::wstring, std::wstring>> environment = {
      {L"PICTRIM_SETTINGS", L""}, {L"APPDATA", (Root / "appdata").wstring()}};
  fs::create_directories(Root / "stick");
  const fs::path portable = Root / "stick" / "pictrim.exe";
  fs::copy_file(Program, portable);
  Put(Root / "stick" / "Pictrim.ini", "[Pictrim]\r\nMode=size\r\nWidth=1234\r\n");
  {
    ProgramRun run(portable, environment);
    ASSERT_NE(run.Window, nullptr);
    EXPECT_TRUE(run.Checked(run.Control("GRUSH_RADIOBOX", "To size")));
    EXPECT_NE(run.Control("Edit", "1234"), nullptr);
    EXPECT_TRUE(run.Close());
  }
  const Settings onStick = ReadSettings(Content(Root / "stick" / "Pictrim.ini"));
  ASSERT_TRUE(onStick.Width && onStick.Format);
  EXPECT_EQ(*onStick.Width, "1234");
  EXPECT_FALSE(fs::exists(Root / "appdata")) << "the portable copy leaves the user's folder alone";

  fs::create_directories(Root / "appdata");
  {
    ProgramRun run(Program, environment);
    ASSERT_NE(run.Window, nullptr);
    EXPECT_NE(run.Control("Edit", "800"), nullptr) << "the defaults";
    EXPECT_TRUE(run.Checked(run.Control("GRUSH_RADIOBOX", "Zoom")));
    EXPECT_TRUE(run.Close());
  }
  const std::string written = Content(Root / "appdata" / "Pictrim" / "Pictrim.ini");
  EXPECT_EQ(written.rfind("[Pictrim]\r\n", 0), 0u) << written;
  EXPECT_NE(written.find("\r\nWidth=800\r\n"), std::string::npos) << written;
}

// A run of the program itself with the choices of its file: the destination, the zoom,
// "Shrink only", the ending and the format come from it, the outputs are named by it, and
// the run ends as usual with the taskbar object COM gives the program (Wine has one).
TEST_F(SettingsWindowTest, TheProgramConvertsWithTheChoicesOfItsFile) {
  SKIP_WITHOUT_CORPUS();
  fs::create_directories(Root / "in");
  fs::create_directories(Root / "out");
  fs::copy_file(pictrim::test::CorpusFile("bmpsuite/g/rgb24.bmp"), Root / "in" / "plain.bmp");
  fs::copy_file(pictrim::test::CorpusFile("pngsuite/basn2c08.png"), Root / "in" / "small.png");
  const fs::path named = Root / "named.ini";
  Put(named, "[Pictrim]\r\nDestination=" + (Root / "out").u8string() +
                 "\r\nMode=zoom\r\nZoom=2\r\nShrinkOnly=1\r\nNameEnding=_kept\r\nFormat=png\r\n");
  ProgramRun run(Program, {{L"PICTRIM_SETTINGS", named.wstring()}, {L"APPDATA", (Root / "appdata").wstring()}},
                 L"\"" + (Root / "in" / "plain.bmp").wstring() + L"\" \"" + (Root / "in" / "small.png").wstring() +
                     L"\"");
  ASSERT_NE(run.Window, nullptr);
  HWND start = run.Control("GRUSH_BUTTON", "Start");
  ASSERT_NE(start, nullptr);
  PostMessageW(start, BM_CLICK, 0, 0);
  HWND progress = nullptr, status = nullptr;
  const std::string done = "Operation complite succesful. All files was converted.";
  for (int i = 0; i < 300 && !status; ++i) {
    if (!progress) progress = run.TopWindow("operation in progress");
    if (progress) status = run.Control("Static", done, progress);
    if (!status) Sleep(100);
  }
  ASSERT_NE(status, nullptr) << "the run did not end well within 30 s";
  HWND close = run.Control("GRUSH_BUTTON", "Close", progress);
  ASSERT_NE(close, nullptr);
  PostMessageW(close, BM_CLICK, 0, 0);
  for (int i = 0; i < 100 && IsWindow(progress); ++i) Sleep(100);
  EXPECT_FALSE(IsWindow(progress));
  EXPECT_TRUE(run.Close());
  // Zoom 2 with "Shrink only" keeps the sizes; PNG outputs, with the ending.
  const std::string plain = Content(Root / "out" / "plain_kept.png");
  const std::string small = Content(Root / "out" / "small_kept.png");
  ASSERT_GT(plain.size(), 24u);
  ASSERT_GT(small.size(), 24u);
  const auto side = [](const std::string& png, size_t at) {
    return (static_cast<uint8_t>(png[at]) << 24) | (static_cast<uint8_t>(png[at + 1]) << 16) |
           (static_cast<uint8_t>(png[at + 2]) << 8) | static_cast<uint8_t>(png[at + 3]);
  };
  EXPECT_EQ(side(plain, 16), 127);
  EXPECT_EQ(side(plain, 20), 64);
  EXPECT_EQ(side(small, 16), 32);
  EXPECT_EQ(std::distance(fs::directory_iterator(Root / "out"), fs::directory_iterator()), 2);
}

}  // namespace
