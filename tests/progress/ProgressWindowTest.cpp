// The progress window driven in-process under the real message loop: the main window
// is built, files come in through the open-file dialog, Start is pressed, and a
// watcher thread answers the message boxes that the run shows.
#include <windows.h>
#include <commctrl.h>
#include <shobjidl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/MainWindow.h"
#include "app/Start.h"
#include "ui/ProgressWindow.h"
#include "codecs/PictureLoader.h"
#include "tests/progress/GuiTestSupport.h"
#include "tests/winsupport/WindowTestSupport.h"
#include "platform/WideText_win.h"
#include "tests/BlackPng.h"
#include "tests/Corpus.h"

namespace fs = std::filesystem;
using guitest::Answer;
using guitest::OpenFiles;
using wintest::PumpUntil;

namespace {

const char* const Done = "Operation complite succesful. All files was converted.";
const char* const Overwrite = "File is already exist. Do you want to overwrite";
const char* const CreateFolder = "Create output folder?";
const char* const LoadError = "Can not load image. File may not exist or have unsuported format. ";
const char* const Silence =
    "You select \"silence mode\".\rIf will be files with coincide names, they will be rewriten "
    "automaticaly.\rDo you want to continue?";

// The four kinds of source, with their sizes.
struct Source {
  const char* CorpusPath;
  const char* Name;
  int Width;
  int Height;
};
const Source Sources[] = {
    {"jpeg/libjpeg-turbo/testorig.jpg", "photo.jpg", 227, 149},
    {"gif/pillow/chi.gif", "chart.gif", 320, 240},
    {"bmpsuite/g/rgb24.bmp", "plain.bmp", 127, 64},
    {"pngsuite/basn2c08.png", "small.png", 32, 32},
};

std::string Stem(const std::string& name) { return name.substr(0, name.rfind('.')); }

// Runs `action` on the GUI thread right after `control` has been given `text`: the
// worker is then waiting for that hand-over to finish, so the moment is exact.
struct TextHook {
  HWND Control;
  std::string Text;
  std::function<void()> Action;
  bool Fired = false;

  static LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l, UINT_PTR, DWORD_PTR data) {
    LRESULT result = DefSubclassProc(h, m, w, l);
    auto* hook = reinterpret_cast<TextHook*>(data);
    // Labels are Unicode windows: their text comes in wide characters.
    const std::string text = m != WM_SETTEXT     ? std::string()
                             : IsWindowUnicode(h) ? platform::Narrow(reinterpret_cast<const wchar_t*>(l))
                                                  : std::string(reinterpret_cast<const char*>(l));
    if (m == WM_SETTEXT && !hook->Fired && hook->Text == text) {
      hook->Fired = true;
      hook->Action();
    }
    return result;
  }
  TextHook(HWND control, std::string text, std::function<void()> action)
      : Control(control), Text(std::move(text)), Action(std::move(action)) {
    SetWindowSubclass(Control, &Proc, 77, reinterpret_cast<DWORD_PTR>(this));
  }
  ~TextHook() {
    if (IsWindow(Control)) RemoveWindowSubclass(Control, &Proc, 77);
  }
};

class ProgressWindowTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!TheMainWindow) {
      ASSERT_NE(BuildMainWindow(), nullptr);
      TheMainWindow->Form->Show();
    }
  }

  void SetUp() override {
    M = TheMainWindow;
    ASSERT_NE(M, nullptr);
    ASSERT_EQ(TheProgressWindow, nullptr);
    Root = fs::temp_directory_path() /
           ("pictrim-progress-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    RemoveTree(Root);
    fs::create_directories(Root / "in");
    fs::create_directories(Root / "out");
    M->DelAllButton->Click();
    if (!M->ZoomRadio->Checked()) M->ZoomRadio->Click();
    M->ZoomEdit->SetText("0.5");
    if (M->SilenceModeBox->Checked()) M->SilenceModeBox->Click();
    if (M->SameAsOriginalBox->Checked()) M->SameAsOriginalBox->Click();
    if (!M->BmpRadio->Checked()) M->BmpRadio->Click();
    if (M->KeepDatesBox->Checked()) M->KeepDatesBox->Click();
    if (M->ShrinkOnlyBox->Checked()) M->ShrinkOnlyBox->Click();
    M->NameEndingEdit->SetText("");
    M->DestFolderEdit->SetText(Out());
  }

  void TearDown() override {
    // A failed test must not leave a run behind for the next one.
    if (TheProgressWindow) {
      ProgressWindow& w = *TheProgressWindow;
      if (w.PauseBox->Checked()) w.PauseBox->Click();
      if (w.CancelButton->Enabled()) w.CancelButton->Click();
      PumpUntil([&] { return TheProgressWindow == nullptr || !TheProgressWindow->Worker.load(); }, 60000);
      if (TheProgressWindow) TheProgressWindow->Form->PostClose();
      PumpUntil([] { return TheProgressWindow == nullptr; }, 10000);
    }
    RemoveTree(Root);
  }

  static void RemoveTree(const fs::path& path) { guitest::RemoveTree(path.string()); }

  // Paths as the program's texts: UTF-8.
  std::string In(const std::string& name = "") const { return (Root / "in" / fs::u8path(name)).u8string(); }
  std::string Out(const std::string& name = "") const {
    std::string s = (Root / "out").string();
    return name.empty() ? s + "\\" : s + "\\" + name;
  }

  void CopySources() {
    for (const Source& s : Sources)
      fs::copy_file(fs::path(PICTRIM_CORPUS) / s.CorpusPath, In(s.Name), fs::copy_options::overwrite_existing);
  }

  // Adds files of the "in" folder through Add and the open-file dialog, several at once.
  void AddThroughDialog(const std::vector<std::string>& names) {
    std::string typed;
    for (const std::string& n : names) typed += "\"" + n + "\" ";
    if (names.size() == 1) typed = In(names[0]);
    Watch.Expect({OpenFiles(In(), typed)});
    M->AddButton->Click();
    ASSERT_EQ(M->FileList->Count(), static_cast<int>(names.size())) << testing::PrintToString(Watch.Seen());
  }

  // Presses Start and returns the run's window (null when nothing started).
  ProgressWindow* Start() {
    M->StartButton->Click();
    return TheProgressWindow;
  }
  ProgressWindow* StartOnOneSmallPicture() {
    CopySources();
    AddThroughDialog({"small.png"});
    return Start();
  }

  // "Close" pressed after the run: the window goes and the main window is back.
  void CloseAfterTheRun(ProgressWindow& w) {
    w.CancelButton->Click();
    EXPECT_EQ(w.CancelButton->Text(), "terminating");
    ASSERT_TRUE(WaitForClosed());
    EXPECT_TRUE(IsWindowVisible(M->Form->Handle()));
  }

  // Pumps until the worker has ended (the window shows "Close") or the time is up.
  bool WaitForEnd(DWORD timeoutMs = 120000) {
    return PumpUntil([] { return TheProgressWindow == nullptr || !TheProgressWindow->Worker.load(); },
                     timeoutMs);
  }

  bool WaitForClosed(DWORD timeoutMs = 10000) {
    return PumpUntil([] { return TheProgressWindow == nullptr; }, timeoutMs);
  }

  MainWindow* M = nullptr;
  fs::path Root;
  guitest::Watcher Watch;
};

// Before the GUI thread pumps again the worker is waiting for its first hand-over,
// so the window still shows what StartConversion built.
TEST_F(ProgressWindowTest, BuildsEveryControlAndStartsALowPriorityWorker) {
  SKIP_WITHOUT_CORPUS();
  CopySources();
  AddThroughDialog({"photo.jpg", "chart.gif", "plain.bmp"});
  ProgressWindow* w = Start();
  ASSERT_NE(w, nullptr);

  HWND h = w->Form->Handle();
  // The design's lengths at the window's DPI (the design itself at 96).
  const auto at = [h](int design) { return wintest::AtDpiOf(h, design); };
  EXPECT_EQ(wintest::TextOf(h), "operation in progress");
  EXPECT_EQ(w->Form->ClientSize().cx, at(383));
  EXPECT_EQ(w->Form->ClientSize().cy, at(126));
  const LONG style = GetWindowLongA(h, GWL_STYLE);
  EXPECT_FALSE(style & WS_MINIMIZEBOX);
  EXPECT_FALSE(style & WS_MAXIMIZEBOX);
  EXPECT_FALSE(style & WS_THICKFRAME);
  EXPECT_EQ(GetMenuState(GetSystemMenu(h, FALSE), SC_CLOSE, MF_BYCOMMAND), static_cast<UINT>(-1));
  EXPECT_EQ(GetWindow(h, GW_OWNER), M->Form->Handle());
  RECT frame;
  GetWindowRect(h, &frame);
  EXPECT_EQ(frame.left, (GetSystemMetrics(SM_CXSCREEN) - (frame.right - frame.left)) / 2);
  EXPECT_EQ(frame.top, (GetSystemMetrics(SM_CYSCREEN) - (frame.bottom - frame.top)) / 2);
  EXPECT_TRUE(IsWindowVisible(h));
  EXPECT_FALSE(IsWindowVisible(M->Form->Handle())) << "the main window is hidden during the run";
  EXPECT_EQ(w->Form->GetFontSpec().Face, "Comic Sans MS");
  EXPECT_EQ(w->Form->GetFontSpec().Height, -12);
  LOGFONTA font{};
  GetObjectA(w->StatusLabel->FontHandle(), sizeof font, &font);
  EXPECT_EQ(font.lfHeight, at(-12));

  ui::WorkerThread* worker = w->Worker.load();
  ASSERT_NE(worker, nullptr);
  EXPECT_EQ(worker->Priority(), THREAD_PRIORITY_LOWEST);
  EXPECT_TRUE(w->TickTimer->Enabled());
  EXPECT_EQ(w->TickTimer->Interval(), 1000u);

  const ui::Bounds back = w->BackPanel->GetBounds();
  EXPECT_EQ(back.Left, 0);
  EXPECT_EQ(back.Top, 0);
  EXPECT_EQ(back.Width, at(385));
  EXPECT_EQ(back.Height, at(130));
  const ui::StateLook& panel = w->BackPanel->Look().State(ui::ControlState::Normal);
  EXPECT_EQ(panel.ColorFrom, ui::Rgb(0xFFFFFF));
  EXPECT_EQ(panel.ColorTo, ui::Rgb(0xAFBED1));
  EXPECT_EQ(panel.BorderWidth, 0);
  EXPECT_EQ(panel.RoundWidth, 0);

  // Every label of the panel; a width of 0 means "fits its text".
  struct LabelRow {
    ui::Label* Member;  // null for the caption labels, found by their text
    const char* Text;
    ui::Bounds Place;
    uint32_t Background;
    DWORD Align;
  };
  const LabelRow labels[] = {
      {nullptr, "Files processed:", {24, 8, 89, 17}, 0xF6F8FA, SS_RIGHT},
      {w->CountLabel, "15 of 64", {120, 8, 0, 0}, 0xF6F8FA, SS_LEFT},
      {nullptr, "File name:", {56, 32, 57, 17}, 0xE7ECF1, SS_RIGHT},
      {w->FileLabel, "D:\\Photo\\123\\Img0313.jpg", {120, 32, 0, 0}, 0xE7ECF1, SS_LEFT},
      {w->StatusLabel, "", {8, 56, 0, 0}, 0xD9E0E9, SS_LEFT},
      {nullptr, "Time elapsed:", {224, 8, 81, 17}, 0xF6F8FA, SS_RIGHT},
      {w->TimeLabel, "00:00:00", {312, 8, 65, 17}, 0xF6F8FA, SS_CENTER},
  };
  std::vector<ui::Label*> children;
  for (HWND c = GetWindow(w->BackPanel->Handle(), GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    if (lstrcmpiA(wintest::ClassOf(c).c_str(), "Static") == 0)
      children.push_back(static_cast<ui::Label*>(ui::Control::FromHandle(c)));
  }
  EXPECT_EQ(children.size(), std::size(labels));
  for (const LabelRow& row : labels) {
    SCOPED_TRACE(std::string("label \"") + row.Text + "\"");
    ui::Label* found = row.Member;
    for (ui::Label* c : children)
      if (!found && c && c->Text() == row.Text) found = c;
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(std::count(children.begin(), children.end(), found), 1) << "a child of BackPanel";
    ui::Label& label = *found;
    EXPECT_EQ(label.Text(), row.Text);
    const ui::Bounds b = label.GetBounds();
    EXPECT_EQ(b.Left, at(row.Place.Left));
    EXPECT_EQ(b.Top, at(row.Place.Top));
    if (row.Place.Width) {
      EXPECT_EQ(b.Width, at(row.Place.Width));
      EXPECT_EQ(b.Height, at(row.Place.Height));
    } else {
      EXPECT_EQ(b.Width > 0, *row.Text != '\0') << "sized to its text";
    }
    EXPECT_EQ(label.Background(), ui::Rgb(row.Background));
    const LONG s = GetWindowLongA(label.Handle(), GWL_STYLE);
    EXPECT_EQ(s & SS_TYPEMASK, static_cast<LONG>(row.Align));
    EXPECT_TRUE(s & SS_NOPREFIX);
  }

  struct GradientRow {
    ui::GradientControl* Control;
    const char* Class;
    const char* Text;
    ui::Bounds Place;
    uint32_t Outer;
  };
  const GradientRow gradients[] = {
      {w->ProgressBar, "GRUSH_PROGRESSBAR", " Files", {8, 80, 369, 17}, 0xC6D0DE},
      {w->CancelButton, "GRUSH_BUTTON", "Cancel", {272, 104, 105, 17}, 0xB7C5D6},
      {w->PauseBox, "GRUSH_CHECKBOX", "Pause", {8, 104, 55, 17}, 0xB7C5D6},
      {w->AutoCloseBox, "GRUSH_CHECKBOX", "Auto close", {72, 104, 81, 17}, 0xB7C5D6},
  };
  for (const GradientRow& row : gradients) {
    SCOPED_TRACE(row.Text);
    EXPECT_EQ(wintest::ClassOf(row.Control->Handle()), row.Class);
    EXPECT_EQ(GetParent(row.Control->Handle()), w->BackPanel->Handle());
    EXPECT_EQ(row.Control->Text(), row.Text);
    const ui::Bounds b = row.Control->GetBounds();
    EXPECT_EQ(b.Left, at(row.Place.Left));
    EXPECT_EQ(b.Top, at(row.Place.Top));
    EXPECT_EQ(b.Width, at(row.Place.Width));
    EXPECT_EQ(b.Height, at(row.Place.Height));
    for (int s = 0; s < ui::StateCount; ++s)
      EXPECT_EQ(row.Control->Look().States[s].OuterColor, ui::Rgb(row.Outer)) << "state " << s;
    EXPECT_TRUE(row.Control->Enabled());
    EXPECT_TRUE(row.Control->Visible());
  }
  EXPECT_FALSE(w->CancelButton->Look().DrawFocusRect);
  EXPECT_FALSE(w->PauseBox->Look().DrawFocusRect);
  EXPECT_FALSE(w->AutoCloseBox->Look().DrawFocusRect);
  EXPECT_FALSE(w->PauseBox->Checked());
  EXPECT_FALSE(w->AutoCloseBox->Checked());
  EXPECT_EQ(w->ProgressBar->Minimum(), 0);
  EXPECT_EQ(w->ProgressBar->Maximum(), 3);
  EXPECT_EQ(w->ProgressBar->ShownText(), "0 Files");

  ASSERT_TRUE(WaitForEnd());
  w->CancelButton->Click();
  EXPECT_TRUE(WaitForClosed());
}

TEST_F(ProgressWindowTest, ConvertsABatchFromAddToStart) {
  SKIP_WITHOUT_CORPUS();
  CopySources();
  std::vector<std::string> names;
  for (const Source& s : Sources) names.push_back(s.Name);
  AddThroughDialog(names);
  const std::vector<std::string> entries = {In("photo.jpg"), In("chart.gif"), In("plain.bmp"), In("small.png")};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(M->FileList->Entry(i), entries[i]);

  ProgressWindow* w = Start();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(TheProcessState.FileCount, 4);
  EXPECT_EQ(TheProcessState.Zoom, 0.5);
  EXPECT_EQ(TheProcessState.DestFolder, Out());
  ASSERT_TRUE(WaitForEnd());
  ASSERT_EQ(TheProgressWindow, w) << "the window waits for Close";

  EXPECT_EQ(w->StatusLabel->Text(), Done);
  EXPECT_EQ(w->CountLabel->Text(), "4 of 4 files");
  EXPECT_EQ(w->FileLabel->Text(), "");
  EXPECT_EQ(w->CancelButton->Text(), "Close");
  EXPECT_TRUE(w->CancelButton->Enabled());
  EXPECT_FALSE(w->ProgressBar->Visible());
  EXPECT_EQ(w->ProgressBar->ShownText(), "4 Files");
  EXPECT_FALSE(w->PauseBox->Enabled());
  EXPECT_FALSE(w->AutoCloseBox->Enabled());
  EXPECT_EQ(Watch.Seen(), std::vector<std::string>{"open"}) << "no message during the run";

  for (const Source& s : Sources) {
    SCOPED_TRACE(s.Name);
    const guitest::BmpInfo bmp = guitest::ReadBmpInfo(Out(Stem(s.Name) + ".bmp"));
    ASSERT_TRUE(bmp.Valid);
    EXPECT_EQ(bmp.Width, s.Width / 2);
    EXPECT_EQ(bmp.Height, s.Height / 2);
    EXPECT_EQ(bmp.BitCount, 24);
    EXPECT_EQ(bmp.FileSize, guitest::Bmp24Size(s.Width / 2, s.Height / 2));
  }

  // The timer stops at its next tick once the worker has ended.
  const std::string time = w->TimeLabel->Text();
  wintest::PumpFor(1300);
  EXPECT_FALSE(w->TickTimer->Enabled());
  EXPECT_EQ(w->TimeLabel->Text(), time);

  CloseAfterTheRun(*w);
  ASSERT_EQ(M->FileList->Count(), 4) << "the list stays for another run";
  for (int i = 0; i < 4; ++i) EXPECT_EQ(M->FileList->Entry(i), entries[i]);
  EXPECT_EQ(M->FilesLabel->Text(), "4 files");
  EXPECT_TRUE(M->StartButton->Enabled());
}

// While the main window is hidden the run's window is the program's only one: it has a
// taskbar button of its own (so Alt+Tab finds it too) and the program's icon.
TEST_F(ProgressWindowTest, HasATaskbarButtonAndTheProgramsIcon) {
  SKIP_WITHOUT_CORPUS();
  CopySources();
  AddThroughDialog({"photo.jpg"});
  ProgressWindow* w = Start();
  ASSERT_NE(w, nullptr);
  const HWND h = w->Form->Handle();
  EXPECT_TRUE(GetWindowLongA(h, GWL_EXSTYLE) & WS_EX_APPWINDOW);
  const HICON icon = reinterpret_cast<HICON>(SendMessageA(h, WM_GETICON, ICON_BIG, 0));
  EXPECT_NE(icon, nullptr);
  EXPECT_EQ(icon, reinterpret_cast<HICON>(SendMessageA(M->Form->Handle(), WM_GETICON, ICON_BIG, 0)));
  ASSERT_TRUE(WaitForEnd());
  w->CancelButton->Click();
  EXPECT_TRUE(WaitForClosed());
}

// Records every text a label is given, in wide characters (labels are Unicode windows).
struct LabelTexts {
  HWND Label;
  std::vector<std::string> Seen;

  static LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l, UINT_PTR, DWORD_PTR data) {
    if (m == WM_SETTEXT) {
      const auto* text = reinterpret_cast<const wchar_t*>(l);
      const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
      std::string utf8(static_cast<size_t>(bytes > 0 ? bytes - 1 : 0), '\0');
      if (bytes > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, &utf8[0], bytes, nullptr, nullptr);
      reinterpret_cast<LabelTexts*>(data)->Seen.push_back(utf8);
    }
    return DefSubclassProc(h, m, w, l);
  }
  explicit LabelTexts(HWND label) : Label(label) { SetWindowSubclass(Label, &Proc, 78, reinterpret_cast<DWORD_PTR>(this)); }
  ~LabelTexts() {
    if (IsWindow(Label)) RemoveWindowSubclass(Label, &Proc, 78);
  }
};

// Names in Cyrillic, Chinese, accented Latin and with an emoji (outside the Basic
// Multilingual Plane), into a destination folder of such a name: added through the open
// dialog, listed, shown in the file label, converted, and overwritten on Yes but not on
// No. The texts are UTF-8 in the program (the manifest's code page).
TEST_F(ProgressWindowTest, ConvertsFilesWhoseNamesAreInAnyLanguage) {
  SKIP_WITHOUT_CORPUS();
  const struct {
    const char* Corpus;
    std::string Name;
    std::string Stem;
    int Width;
  } files[] = {
      {"jpeg/libjpeg-turbo/testorig.jpg", "\xD0\xA4\xD0\xBE\xD1\x82\xD0\xBE \xD0\xBE\xD1\x82\xD0\xBF\xD1\x83\xD1\x81\xD0\xBA.jpg",
       "\xD0\xA4\xD0\xBE\xD1\x82\xD0\xBE \xD0\xBE\xD1\x82\xD0\xBF\xD1\x83\xD1\x81\xD0\xBA", 113},
      {"pngsuite/basn2c08.png", "\xE5\x86\x99\xE7\x9C\x9F.png", "\xE5\x86\x99\xE7\x9C\x9F", 16},
      {"gif/pillow/chi.gif", "caf\xC3\xA9.gif", "caf\xC3\xA9", 160},
      {"bmpsuite/g/rgb24.bmp", "smile \xF0\x9F\x98\x80.bmp", "smile \xF0\x9F\x98\x80", 63},
  };
  const std::string folderName = "\xD0\x92\xD1\x8B\xD0\xB2\xD0\xBE\xD0\xB4 \xE5\x87\xBA\xE5\x8A\x9B \xF0\x9F\x98\x80";
  const fs::path dest = Root / fs::u8path(folderName);
  std::vector<std::string> names, entries;
  for (const auto& f : files) {
    fs::copy_file(fs::path(PICTRIM_CORPUS) / f.Corpus, Root / "in" / fs::u8path(f.Name));
    names.push_back(f.Name);
    entries.push_back(In(f.Name));
  }
  AddThroughDialog(names);
  for (size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(M->FileList->Entry(static_cast<int>(i)), entries[i]);
  const std::string destText = dest.u8string();
  M->DestFolderEdit->SetText(destText);

  // First run: the folder is made on request, every file is written.
  Watch.Expect({Answer(CreateFolder, IDYES)});
  ProgressWindow* w = Start();
  ASSERT_NE(w, nullptr);
  auto fileLabel = std::make_unique<LabelTexts>(w->FileLabel->Handle());
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(w->StatusLabel->Text(), Done);
  std::vector<std::string> shown = entries;
  shown.push_back("");
  EXPECT_EQ(fileLabel->Seen, shown) << "the file label shows each whole name";
  fileLabel.reset();
  w->CancelButton->Click();
  ASSERT_TRUE(WaitForClosed());
  std::set<std::string> written;
  for (const auto& entry : fs::directory_iterator(dest)) written.insert(entry.path().filename().u8string());
  std::set<std::string> expected;
  for (const auto& f : files) expected.insert(f.Stem + ".bmp");
  EXPECT_EQ(written, expected);
  for (const auto& f : files) {
    SCOPED_TRACE(f.Name);
    EXPECT_EQ(guitest::ReadBmpInfo(destText + "\\" + f.Stem + ".bmp").Width, f.Width);
  }

  // Second run: every output exists; Yes replaces it, No keeps it.
  for (const auto& f : files) std::ofstream(dest / fs::u8path(f.Stem + ".bmp")) << "old";
  Watch.Expect({Answer(Overwrite, IDYES), Answer(Overwrite, IDNO), Answer(Overwrite, IDYES),
                Answer(Overwrite, IDNO)});
  w = Start();
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(w->StatusLabel->Text(), "Finished with errors: 2 of 4 files were not converted.");
  w->CancelButton->Click();
  ASSERT_TRUE(WaitForClosed());
  for (size_t i = 0; i < std::size(files); ++i) {
    SCOPED_TRACE(files[i].Name);
    const fs::path output = dest / fs::u8path(files[i].Stem + ".bmp");
    if (i % 2 == 0)
      EXPECT_EQ(guitest::ReadBmpInfo(output.u8string()).Width, files[i].Width);
    else
      EXPECT_EQ(fs::file_size(output), 3u);
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dest), fs::directory_iterator()), 4) << "no temporary file";
}

TEST_F(ProgressWindowTest, AsksBeforeOverwritingAndReportsFilesThatCannotBeDone) {
  SKIP_WITHOUT_CORPUS();
  CopySources();
  std::ofstream(In("broken.jpg")) << "not a picture";
  // photo: replaced on Yes; chart: kept on No; plain: read-only, so Yes cannot delete it.
  for (const char* stem : {"photo", "chart", "plain"}) std::ofstream(Out(std::string(stem) + ".bmp")) << "old";
  SetFileAttributesA(Out("plain.bmp").c_str(), FILE_ATTRIBUTE_READONLY);
  AddThroughDialog({"photo.jpg", "chart.gif", "broken.jpg", "plain.bmp"});
  Watch.Expect({Answer(Overwrite, IDYES), Answer(Overwrite, IDNO), Answer(LoadError, IDOK),
                Answer(Overwrite, IDYES), Answer("Can not delete file.", IDOK)});
  ASSERT_NE(Start(), nullptr);
  ASSERT_TRUE(WaitForEnd());
  // Kept on No, not readable, not replaceable: three files that were not converted.
  EXPECT_EQ(TheProgressWindow->StatusLabel->Text(), "Finished with errors: 3 of 4 files were not converted.");
  const std::vector<std::string> seen = {"open",
                                         std::string(Overwrite) + " [? yes/no]",
                                         std::string(Overwrite) + " [? yes/no]",
                                         std::string(LoadError) + " [x ok]",
                                         std::string(Overwrite) + " [? yes/no]",
                                         "Can not delete file. [i ok]"};
  EXPECT_EQ(Watch.Seen(), seen);
  EXPECT_EQ(TheProgressWindow->ProgressBar->Position(), 4) << "every file counts as done";
  EXPECT_EQ(guitest::ReadBmpInfo(Out("photo.bmp")).Width, 113);
  EXPECT_EQ(fs::file_size(Out("chart.bmp")), 3u);
  EXPECT_EQ(fs::file_size(Out("plain.bmp")), 3u);
  EXPECT_EQ(std::distance(fs::directory_iterator(Root / "out"), fs::directory_iterator()), 3)
      << "no temporary file is left behind";
  TheProgressWindow->CancelButton->Click();
  EXPECT_TRUE(WaitForClosed());
}

// A second and a third Start in one run of the program ask about the existing output
// again and show the load message again: nothing of an earlier run's answers is kept.
TEST_F(ProgressWindowTest, EveryStartAsksAgain) {
  SKIP_WITHOUT_CORPUS();
  CopySources();
  std::ofstream(In("broken.jpg")) << "not a picture";
  AddThroughDialog({"photo.jpg", "broken.jpg"});
  std::ofstream(Out("photo.bmp")) << "old";
  std::vector<std::string> seen = {"open"};
  for (int run = 1; run <= 3; ++run) {
    SCOPED_TRACE("Start " + std::to_string(run));
    // Yes on the first run replaces the old file; No on the later ones keeps that one.
    Watch.Expect({Answer(Overwrite, run == 1 ? IDYES : IDNO), Answer(LoadError, IDOK)});
    ProgressWindow* w = Start();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(WaitForEnd());
    seen.push_back(std::string(Overwrite) + " [? yes/no]");
    seen.push_back(std::string(LoadError) + " [x ok]");
    EXPECT_EQ(Watch.Seen(), seen);
    EXPECT_EQ(w->StatusLabel->Text(), run == 1 ? "Finished with errors: 1 of 2 files was not converted."
                                                : "Finished with errors: 2 of 2 files were not converted.");
    CloseAfterTheRun(*w);
    EXPECT_EQ(guitest::ReadBmpInfo(Out("photo.bmp")).Width, 113);
  }
}

// JPEG chosen in the format row, with a quality and "Keep dates": the run writes JPEG
// files, of half the size, with their sources' modification times.
TEST_F(ProgressWindowTest, JpegOutputThroughTheWindow) {
  SKIP_WITHOUT_CORPUS();
  CopySources();
  FILETIME old{};
  SYSTEMTIME when{2001, 2, 0, 3, 4, 5, 6, 0};
  SystemTimeToFileTime(&when, &old);
  for (const Source& s : Sources) {
    HANDLE file = CreateFileW(fs::u8path(In(s.Name)).wstring().c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    SetFileTime(file, nullptr, nullptr, &old);
    CloseHandle(file);
  }
  AddThroughDialog({"photo.jpg", "chart.gif", "plain.bmp", "small.png"});
  M->JpegRadio->Click();
  M->QualityEdit->SetText("80");
  M->KeepDatesBox->Click();
  ProgressWindow* w = Start();
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(w->StatusLabel->Text(), Done);
  CloseAfterTheRun(*w);
  EXPECT_EQ(TheProcessState.Format, OutputFormat::Jpeg);
  EXPECT_EQ(TheProcessState.JpegQuality, 80);
  for (const Source& s : Sources) {
    SCOPED_TRACE(s.Name);
    const std::string output = Out(Stem(s.Name) + ".jpg");
    BitmapPtr picture = LoadPicture(output);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->Width(), s.Width / 2);
    EXPECT_EQ(picture->Height(), s.Height / 2);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    ASSERT_TRUE(GetFileAttributesExW(fs::u8path(output).wstring().c_str(), GetFileExInfoStandard, &data));
    EXPECT_EQ(CompareFileTime(&data.ftLastWriteTime, &old), 0) << "the source's time";
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(Root / "out"), fs::directory_iterator()), 4);
}

// WebP in the format row: the quality field serves it too, the outputs end in .webp and
// are lossy WebP files of half the size.
TEST_F(ProgressWindowTest, WebpOutputThroughTheWindow) {
  SKIP_WITHOUT_CORPUS();
  CopySources();
  AddThroughDialog({"photo.jpg", "plain.bmp"});
  M->WebpRadio->Click();
  EXPECT_TRUE(M->QualityEdit->Enabled());
  M->QualityEdit->SetText("70");
  ProgressWindow* w = Start();
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(w->StatusLabel->Text(), Done);
  CloseAfterTheRun(*w);
  EXPECT_EQ(TheProcessState.Format, OutputFormat::Webp);
  EXPECT_EQ(TheProcessState.JpegQuality, 70);
  for (const char* name : {"photo", "plain"}) {
    SCOPED_TRACE(name);
    std::ifstream in(fs::u8path(Out(std::string(name) + ".webp")), std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GE(file.size(), 30u);
    EXPECT_EQ(file.substr(0, 4), "RIFF");
    EXPECT_EQ(file.substr(8, 8), "WEBPVP8 ") << "lossy, without metadata";
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(Root / "out"), fs::directory_iterator()), 2);
}

// "At most [N] KB" with JPEG, a comma before the fraction: every output is within the limit
// and the window's texts are those of any run.
TEST_F(ProgressWindowTest, SizeLimitThroughTheWindow) {
  SKIP_WITHOUT_CORPUS();
  CopySources();
  AddThroughDialog({"photo.jpg", "plain.bmp"});
  M->JpegRadio->Click();
  EXPECT_TRUE(M->MaxSizeEdit->Enabled());
  M->MaxSizeEdit->SetText("2,5");
  ProgressWindow* w = Start();
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(w->StatusLabel->Text(), Done);
  CloseAfterTheRun(*w);
  EXPECT_EQ(TheProcessState.MaxBytes, 2500u);
  for (const char* name : {"photo", "plain"}) {
    SCOPED_TRACE(name);
    const std::string output = Out(std::string(name) + ".jpg");
    ASSERT_TRUE(fs::exists(fs::u8path(output)));
    EXPECT_LE(fs::file_size(fs::u8path(output)), 2500u);
  }
}

// The zoom text takes a comma for the decimal point: "0,5" halves the pictures.
TEST_F(ProgressWindowTest, ZoomWithACommaHalvesThePictures) {
  SKIP_WITHOUT_CORPUS();
  CopySources();
  AddThroughDialog({"photo.jpg", "plain.bmp"});
  M->ZoomEdit->SetText("0,5");
  ProgressWindow* w = Start();
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(w->StatusLabel->Text(), Done);
  EXPECT_EQ(guitest::ReadBmpInfo(Out("photo.bmp")).Width, 113);
  EXPECT_EQ(guitest::ReadBmpInfo(Out("photo.bmp")).Height, 74);
  EXPECT_EQ(guitest::ReadBmpInfo(Out("plain.bmp")).Width, 63);
  EXPECT_EQ(guitest::ReadBmpInfo(Out("plain.bmp")).Height, 32);
  CloseAfterTheRun(*w);
}

TEST_F(ProgressWindowTest, SilenceModeIsConfirmedAndThenAsksNothing) {
  SKIP_WITHOUT_CORPUS();
  CopySources();
  std::ofstream(In("broken.jpg")) << "not a picture";
  std::ofstream(Out("photo.bmp")) << "old";
  AddThroughDialog({"photo.jpg", "broken.jpg", "small.png"});
  M->SilenceModeBox->Click();

  Watch.Expect({Answer(Silence, IDNO)});
  EXPECT_EQ(Start(), nullptr) << "No starts nothing";
  EXPECT_TRUE(IsWindowVisible(M->Form->Handle()));
  EXPECT_EQ(fs::file_size(Out("photo.bmp")), 3u);

  Watch.Expect({Answer(Silence, IDYES)});
  ASSERT_NE(Start(), nullptr);
  ASSERT_TRUE(WaitForEnd());
  // Silence mode shows no message, but the end does not pretend that all went well.
  EXPECT_EQ(TheProgressWindow->StatusLabel->Text(), "Finished with errors: 1 of 3 files was not converted.");
  const std::vector<std::string> seen = {"open", std::string(Silence) + " [i yes/no]",
                                         std::string(Silence) + " [i yes/no]"};
  EXPECT_EQ(Watch.Seen(), seen) << "no overwrite question and no load error";
  EXPECT_EQ(guitest::ReadBmpInfo(Out("photo.bmp")).Width, 113);
  EXPECT_EQ(guitest::ReadBmpInfo(Out("small.bmp")).Width, 16);
  EXPECT_EQ(TheProgressWindow->ProgressBar->Position(), 3) << "the broken file counts as done";
  TheProgressWindow->CancelButton->Click();
  EXPECT_TRUE(WaitForClosed());
}

TEST_F(ProgressWindowTest, OffersToCreateTheDestination) {
  SKIP_WITHOUT_CORPUS();
  CopySources();
  AddThroughDialog({"small.png"});
  const std::string fresh = (Root / "fresh").string();
  M->DestFolderEdit->SetText(fresh);

  Watch.Expect({Answer(CreateFolder, IDNO)});
  EXPECT_EQ(Start(), nullptr);
  EXPECT_FALSE(fs::exists(fresh));

  const std::string orphan = (Root / "missing" / "sub").string();
  M->DestFolderEdit->SetText(orphan);
  Watch.Expect({Answer(CreateFolder, IDYES), Answer("Can not create folder!", IDOK)});
  EXPECT_EQ(Start(), nullptr);
  EXPECT_FALSE(fs::exists(Root / "missing"));

  M->DestFolderEdit->SetText(fresh);
  Watch.Expect({Answer(CreateFolder, IDYES)});
  ASSERT_NE(Start(), nullptr);
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(guitest::ReadBmpInfo(fresh + "\\small.bmp").Width, 16);
  const std::vector<std::string> seen = {"open", std::string(CreateFolder) + " [? yes/no]",
                                         std::string(CreateFolder) + " [? yes/no]",
                                         "Can not create folder! [i ok]",
                                         std::string(CreateFolder) + " [? yes/no]"};
  EXPECT_EQ(Watch.Seen(), seen);
  TheProgressWindow->CancelButton->Click();
  EXPECT_TRUE(WaitForClosed());
}

class BigBatchTest : public ProgressWindowTest {
 protected:
  // `count` pictures large enough that each one takes a noticeable time.
  void AddBigPictures(int count) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
      names.push_back("big" + std::to_string(i) + ".bmp");
      ASSERT_TRUE(guitest::WriteTestBmp(In(names.back()), 1200, 900));
    }
    AddThroughDialog(names);
    M->ZoomEdit->SetText("0.75");
  }

  int OutputCount() const {
    return static_cast<int>(std::distance(fs::directory_iterator(Root / "out"), fs::directory_iterator()));
  }

  // Runs `action` on the GUI thread at the moment the run's count label becomes `text`,
  // while the worker waits for that hand-over: exact however fast the files go. Call it
  // before the GUI thread pumps after Start. False when the label never shows the text.
  bool AtCount(ProgressWindow& w, const std::string& text, std::function<void()> action) {
    TextHook hook(w.CountLabel->Handle(), text, std::move(action));
    return PumpUntil([&] { return hook.Fired; }, 60000);
  }
};

// Cancel ends the current file unwritten and the run before the next.
TEST_F(BigBatchTest, CancelEndsTheCurrentFileUnwritten) {
  AddBigPictures(12);
  ProgressWindow* w = Start();
  ASSERT_NE(w, nullptr);
  // The window as Cancel leaves it, seen while the worker still waits for the count's
  // hand-over: it ends the current file at once, and the run soon after.
  std::string caption;
  bool cancelEnabled = true, pauseEnabled = true;
  ASSERT_TRUE(AtCount(*w, "2 of 12 files", [&] {
    w->CancelButton->Click();
    caption = w->CancelButton->Text();
    cancelEnabled = w->CancelButton->Enabled();
    pauseEnabled = w->PauseBox->Enabled();
  }));
  EXPECT_EQ(caption, "terminating");
  EXPECT_FALSE(cancelEnabled);
  EXPECT_FALSE(pauseEnabled);
  EXPECT_TRUE(TheProcessState.Terminated.load());

  ASSERT_TRUE(WaitForEnd());
  ASSERT_EQ(TheProgressWindow, w) << "without Auto close the window stays";
  const std::string count = w->CountLabel->Text();
  EXPECT_EQ(w->StatusLabel->Text(), "Terminated succesful. " + count + " was converted");
  const int current = std::stoi(count);
  EXPECT_GE(current, 2);
  EXPECT_LT(current, 12);
  EXPECT_EQ(OutputCount(), current - 1);
  EXPECT_EQ(w->CancelButton->Text(), "Close");
  EXPECT_TRUE(w->CancelButton->Enabled());

  CloseAfterTheRun(*w);
}

// CPU time the thread has used, in 100 ns units.
uint64_t ThreadCpuTime(HANDLE thread) {
  FILETIME created, exited, kernel, user;
  if (!GetThreadTimes(thread, &created, &exited, &kernel, &user)) return 0;
  auto value = [](const FILETIME& t) { return (uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
  return value(kernel) + value(user);
}

// The pause as the worker shows the large picture's sizes, its conversion done and its
// file still to be written.
TEST_F(BigBatchTest, PauseHoldsTheWorkerAtALargePictureAndResumeFinishesTheRun) {
  AddBigPictures(2);
  ASSERT_TRUE(guitest::WriteTestBmp(In("huge.bmp"), 4000, 3000));
  M->FileList->Add(In("huge.bmp"));
  ProgressWindow* w = Start();
  ASSERT_NE(w, nullptr);
  HANDLE thread = OpenThread(THREAD_QUERY_INFORMATION, FALSE, w->Worker.load()->ThreadId());
  ASSERT_NE(thread, nullptr);
  // Pressed as the worker starts resizing the large picture, however fast it gets there.
  DWORD pressed = 0;
  {
    TextHook hook(w->StatusLabel->Handle(), "Resizing (4000x3000) -> (3000x2250).", [&] {
      w->PauseBox->Click();
      pressed = GetTickCount();
    });
    ASSERT_TRUE(PumpUntil([&] { return hook.Fired; }, 60000));
  }
  EXPECT_TRUE(w->PauseBox->Checked());
  EXPECT_EQ(w->PauseBox->Text(), "Pause");
  EXPECT_FALSE(w->CancelButton->Enabled());
  w->CancelButton->Click();
  EXPECT_FALSE(TheProcessState.Terminated.load()) << "Cancel cannot be pressed while paused";

  // The worker stops at its next safe point, between two rows of the resampler: its
  // CPU time stands still soon after the press.
  uint64_t cpu = ThreadCpuTime(thread);
  DWORD parked = 0;
  PumpUntil(
      [&] {
        Sleep(40);
        const uint64_t now = ThreadCpuTime(thread);
        if (now == cpu && !parked) parked = GetTickCount() - pressed;
        if (now != cpu) parked = 0;
        cpu = now;
        return parked && GetTickCount() - pressed - parked > 300;
      },
      5000);
  ASSERT_NE(parked, 0u) << "the worker kept running";
  std::printf("pause took effect after about %lu ms\n", static_cast<unsigned long>(parked));
  // A worker that ignores the pause runs on for seconds; the figure is printed above.
  EXPECT_LT(parked, 1000u);

  const std::string status = w->StatusLabel->Text();
  const int written = OutputCount();
  const std::string time = w->TimeLabel->Text();
  const uint64_t cpuParked = ThreadCpuTime(thread);
  wintest::PumpFor(2200);
  EXPECT_EQ(ThreadCpuTime(thread), cpuParked);
  EXPECT_EQ(w->StatusLabel->Text(), status);
  EXPECT_EQ(status.rfind("Resizing (4000x3000)", 0), 0u) << "held at the large picture";
  EXPECT_EQ(w->ProgressBar->Position(), 2);
  EXPECT_EQ(OutputCount(), written);
  EXPECT_NE(w->TimeLabel->Text(), time) << "the time keeps counting while paused";

  w->PauseBox->Click();
  EXPECT_FALSE(w->PauseBox->Checked());
  EXPECT_TRUE(w->CancelButton->Enabled());
  ASSERT_TRUE(WaitForEnd());
  CloseHandle(thread);
  EXPECT_EQ(w->StatusLabel->Text(), Done);
  EXPECT_EQ(OutputCount(), 3);
  EXPECT_EQ(guitest::ReadBmpInfo(Out("huge.bmp")).FileSize, guitest::Bmp24Size(3000, 2250));
  EXPECT_GE(w->TimeLabel->Text(), "00:00:02") << "the paused time is part of the elapsed time";
  w->CancelButton->Click();
  EXPECT_TRUE(WaitForClosed());
}

// CPU time of every thread of this process, the program's own, in 100 ns units.
uint64_t ProcessCpuTime() {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
  auto value = [](const FILETIME& t) { return (uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
  return value(kernel) + value(user);
}

// Inside a gigapixel picture, whose decode and resize take many seconds (a black PNG of
// 40000 x 25000): a pause holds every thread of its conversion within a second, and Cancel
// then ends it within a second, unwritten, the older output as it was and nothing left.
TEST_F(BigBatchTest, PauseAndCancelTakeEffectInsideAGigapixelPicture) {
  const std::vector<uint8_t> png = blackpng::BlackPng(40000, 25000);
  std::ofstream(In("giga.png"), std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                       static_cast<std::streamsize>(png.size()));
  const std::string older = "the older picture, to be kept";
  std::ofstream(Out("giga.bmp"), std::ios::binary) << older;
  AddThroughDialog({"giga.png"});
  M->ZoomEdit->SetText("0.04");
  const uint64_t before = ProcessCpuTime();
  ProgressWindow* w = Start();
  ASSERT_NE(w, nullptr);
  // Well inside the picture: half a second of its work done.
  ASSERT_TRUE(PumpUntil([&] { return ProcessCpuTime() - before > 5000000; }, 60000));
  ASSERT_TRUE(w->Worker.load()) << "the picture took less than half a second";
  EXPECT_EQ(w->StatusLabel->Text(), "Loading image...");

  w->PauseBox->Click();
  const DWORD pressed = GetTickCount();
  // Held: the process's CPU time grows by no more than the window's own work over a
  // quarter of a second (the conversion alone takes several cores).
  DWORD held = 0;
  uint64_t cpu = ProcessCpuTime();
  PumpUntil(
      [&] {
        wintest::PumpFor(250);
        const uint64_t now = ProcessCpuTime();
        const bool still = now - cpu < 250000;  // 25 ms
        cpu = now;
        if (still) held = GetTickCount() - pressed;
        return still;
      },
      10000);
  ASSERT_NE(held, 0u) << "the conversion kept running";
  std::printf("pause held the conversion after about %lu ms\n", static_cast<unsigned long>(held));
  // A conversion that ignores the pause runs on for many seconds; the figure is above.
  EXPECT_LT(held, 1500u);
  wintest::PumpFor(1000);
  EXPECT_LT(ProcessCpuTime() - cpu, uint64_t(500000)) << "work went on in the pause";

  w->PauseBox->Click();
  ASSERT_TRUE(PumpUntil([&] { return w->CancelButton->Enabled(); }, 5000));
  w->CancelButton->Click();
  const DWORD cancelled = GetTickCount();
  ASSERT_TRUE(WaitForEnd(60000));
  const DWORD ended = GetTickCount() - cancelled;
  std::printf("cancel ended the run after %lu ms\n", static_cast<unsigned long>(ended));
  EXPECT_LT(ended, 1500u);
  EXPECT_EQ(w->StatusLabel->Text(), "Terminated succesful. 1 of 1 files was converted");
  std::ifstream kept(Out("giga.bmp"), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), older);
  EXPECT_EQ(OutputCount(), 1) << "no temporary file is left";
  CloseAfterTheRun(*w);
}

TEST_F(BigBatchTest, RefusesToCloseWhileTheWorkerRuns) {
  AddBigPictures(3);
  ProgressWindow* w = Start();
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(AtCount(*w, "1 of 3 files", [&] {
    SendMessageA(w->Form->Handle(), WM_CLOSE, 0, 0);
    SendMessageA(w->Form->Handle(), WM_SYSCOMMAND, SC_CLOSE, 0);
    w->Form->PostClose();
    wintest::PumpFor(200);
  }));
  ASSERT_EQ(TheProgressWindow, w);
  EXPECT_FALSE(TheProcessState.Terminated.load());
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(w->StatusLabel->Text(), Done) << "the run went on";
  // Once the worker has ended, any close request is allowed.
  w->Form->PostClose();
  ASSERT_TRUE(WaitForClosed());
  EXPECT_TRUE(IsWindowVisible(M->Form->Handle()));
}

TEST_F(BigBatchTest, AutoCloseClosesAtTheEndOfTheRun) {
  AddBigPictures(3);
  for (bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "cancelled run" : "whole run");
    ProgressWindow* w = Start();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(AtCount(*w, "1 of 3 files", [&] {
      w->AutoCloseBox->Click();
      if (cancel) w->CancelButton->Click();
    }));
    ASSERT_TRUE(WaitForClosed(120000));
    EXPECT_TRUE(IsWindowVisible(M->Form->Handle()));
    EXPECT_EQ(OutputCount() < 3, cancel);
    // The next run finds no outputs to ask about.
    RemoveTree(Root / "out");
    fs::create_directories(Root / "out");
  }
  EXPECT_EQ(Watch.Seen(), std::vector<std::string>{"open"});
}

// "Close" pressed after the worker's final texts but before its end handler ran.
TEST_F(ProgressWindowTest, CloseInTheLastMomentsOfTheWorkerIsNotLost) {
  SKIP_WITHOUT_CORPUS();
  ProgressWindow* w = StartOnOneSmallPicture();
  ASSERT_NE(w, nullptr);
  bool workerPresent = false;
  TextHook hook(w->CancelButton->Handle(), "Close", [&] {
    workerPresent = w->Worker.load() != nullptr;
    w->CancelButton->Click();
  });
  ASSERT_TRUE(WaitForClosed(60000)) << "the press must close the window";
  EXPECT_TRUE(hook.Fired);
  EXPECT_TRUE(workerPresent);
  EXPECT_TRUE(IsWindowVisible(M->Form->Handle()));
}

// Pause checked after the worker's last safe point: the run ends anyway and "Close"
// must stay usable.
TEST_F(ProgressWindowTest, PauseTooLateForTheWorkerLeavesCloseUsable) {
  SKIP_WITHOUT_CORPUS();
  ProgressWindow* w = StartOnOneSmallPicture();
  ASSERT_NE(w, nullptr);
  TextHook hook(w->StatusLabel->Handle(), Done, [&] { w->PauseBox->Click(); });
  ASSERT_TRUE(WaitForEnd(60000));
  ASSERT_TRUE(hook.Fired);
  EXPECT_FALSE(w->PauseBox->Checked());
  EXPECT_FALSE(w->PauseBox->Enabled());
  EXPECT_EQ(w->CancelButton->Text(), "Close");
  EXPECT_TRUE(w->CancelButton->Enabled());
  w->CancelButton->Click();
  EXPECT_TRUE(WaitForClosed());
}

TEST_F(BigBatchTest, ElapsedTimeForForcedTickCounts) {
  AddBigPictures(2);
  ProgressWindow* w = Start();
  ASSERT_NE(w, nullptr);
  // The pause keeps the worker, so the time is shown.
  ASSERT_TRUE(AtCount(*w, "1 of 2 files", [&] { w->PauseBox->Click(); }));

  struct TickCase {
    uint32_t Start;
    uint32_t Elapsed;
    const char* Text;
  };
  const TickCase cases[] = {
      {1000, 3909000, "01:05:09"},
      {1000, 3599000, "00:59:59"},
      {1000, 3600000, "01:00:00"},
      {1000, 360000000, "100:00:00"},
      {0xFFFFF000u, 3909000, "01:05:09"},  // the counter wraps during the run
  };
  for (const TickCase& c : cases) {
    SCOPED_TRACE(c.Text);
    w->StartTicks = c.Start;
    w->TickCount = [c] { return c.Start + c.Elapsed; };
    OnTick(*w);
    EXPECT_EQ(w->TimeLabel->Text(), c.Text);
  }
  // The timer itself calls the same handler once a second.
  w->StartTicks = 5;
  w->TickCount = [] { return 5u + 7 * 3600000u + 8000u; };
  ASSERT_TRUE(PumpUntil([&] { return w->TimeLabel->Text() == "07:00:08"; }, 3000));

  w->TickCount = [] { return static_cast<uint32_t>(GetTickCount()); };
  w->PauseBox->Click();
  ASSERT_TRUE(WaitForEnd());
  // After the worker's end the label keeps the last time shown.
  const std::string last = w->TimeLabel->Text();
  w->TickCount = [] { return 0xABCDEFu; };
  OnTick(*w);
  EXPECT_EQ(w->TimeLabel->Text(), last);
  EXPECT_FALSE(w->TickTimer->Enabled());
  w->CancelButton->Click();
  EXPECT_TRUE(WaitForClosed());
}

struct ProcessDialogSearch {
  DWORD Pid;
  HWND Hit;
};

BOOL CALLBACK FindProcessDialog(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<ProcessDialogSearch*>(data);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner != search->Pid || !IsWindowVisible(window) || wintest::ClassOf(window) != "#32770") return TRUE;
  search->Hit = window;
  return FALSE;
}

// The visible dialog of process `pid`, or null.
HWND DialogOfProcess(DWORD pid) {
  ProcessDialogSearch search{pid, nullptr};
  EnumWindows(&FindProcessDialog, reinterpret_cast<LPARAM>(&search));
  return search.Hit;
}

// What the run's taskbar button is told, recorded through the window's own seam.
class TaskbarRecorder final : public ui::TaskbarProgress {
 public:
  explicit TaskbarRecorder(std::vector<std::string>& log) : Log(log) {}
  void SetFraction(int done, int total) override { Log.push_back(std::to_string(done) + "/" + std::to_string(total)); }
  void SetPaused(bool paused) override { Log.push_back(paused ? "paused" : "resumed"); }
  void SetError() override { Log.push_back("error"); }
  void Clear() override { Log.push_back("cleared"); }

 private:
  std::vector<std::string>& Log;
};

// Every run made while it lives records into Log (the GUI thread makes every call).
struct RecordedTaskbar {
  RecordedTaskbar() {
    MakeTaskbarProgress = [this](ui::Window&) { return std::make_unique<TaskbarRecorder>(Log); };
  }
  ~RecordedTaskbar() { MakeTaskbarProgress = ui::SystemTaskbarProgress; }
  std::vector<std::string> Log;
};

// The button follows the bar file by file, turns red when the batch ended with errors
// and shows nothing once the window has closed.
TEST_F(ProgressWindowTest, TaskbarShowsTheBarsShareAndErrors) {
  SKIP_WITHOUT_CORPUS();
  CopySources();
  std::ofstream(In("broken.jpg")) << "not a picture";
  RecordedTaskbar taskbar;
  AddThroughDialog({"photo.jpg", "broken.jpg", "small.png"});
  Watch.Expect({Answer(LoadError, IDOK)});
  ProgressWindow* w = Start();
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(w->StatusLabel->Text(), "Finished with errors: 1 of 3 files was not converted.");
  EXPECT_EQ(taskbar.Log, (std::vector<std::string>{"0/3", "1/3", "2/3", "3/3", "error"}));
  CloseAfterTheRun(*w);
  EXPECT_EQ(taskbar.Log.back(), "cleared");
  EXPECT_EQ(taskbar.Log.size(), 6u);

  // All converted: the full bar, and no red.
  taskbar.Log.clear();
  M->DelAllButton->Click();
  AddThroughDialog({"photo.jpg", "small.png"});
  Watch.Expect({Answer(Overwrite, IDYES), Answer(Overwrite, IDYES)});
  w = Start();
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(w->StatusLabel->Text(), Done);
  CloseAfterTheRun(*w);
  EXPECT_EQ(taskbar.Log, (std::vector<std::string>{"0/2", "1/2", "2/2", "cleared"}));
}

// Paused, the button turns yellow; resumed, it is as before.
TEST_F(BigBatchTest, TaskbarShowsThePause) {
  RecordedTaskbar taskbar;
  AddBigPictures(4);
  ProgressWindow* w = Start();
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(AtCount(*w, "2 of 4 files", [&] { w->PauseBox->Click(); }));
  EXPECT_EQ(taskbar.Log, (std::vector<std::string>{"0/4", "1/4", "paused"}));
  wintest::PumpFor(300);
  EXPECT_EQ(taskbar.Log.back(), "paused");
  w->PauseBox->Click();
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(w->StatusLabel->Text(), Done);
  CloseAfterTheRun(*w);
  EXPECT_EQ(taskbar.Log, (std::vector<std::string>{"0/4", "1/4", "paused", "resumed", "2/4", "3/4", "4/4", "cleared"}));
}

// The system's own taskbar object, on a GUI thread without COM and with it, as the program
// has it. Wine offers the interface either way; the suite runs this again with the DLL
// that holds it taken away (PICTRIM_TASKBAR_MISSING), as on a system without it. Every
// time a run with a pause and an error ends as usual and the window closes.
TEST_F(BigBatchTest, ARunWithTheSystemsTaskbarWithAndWithoutItsInterface) {
  AddBigPictures(3);
  std::ofstream(In("broken.jpg")) << "not a picture";
  M->FileList->Add(In("broken.jpg"));
  M->SilenceModeBox->Click();
  for (const bool com : {false, true}) {
    SCOPED_TRACE(com ? "with COM" : "without COM");
    const HRESULT initialised = com ? CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED) : E_FAIL;
    IUnknown* list = nullptr;
    const bool offered = SUCCEEDED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER,
                                                    IID_ITaskbarList3, reinterpret_cast<void**>(&list)));
    if (list) list->Release();
    std::printf("%s the taskbar's progress interface is %s\n", com ? "with COM" : "without COM",
                offered ? "offered" : "missing");
    if (GetEnvironmentVariableA("PICTRIM_TASKBAR_MISSING", nullptr, 0) != 0) {
      EXPECT_FALSE(offered);
    }
    Watch.Expect({Answer(Silence, IDYES)});
    ProgressWindow* w = Start();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(AtCount(*w, "2 of 4 files", [&] { w->PauseBox->Click(); }));
    wintest::PumpFor(200);
    w->PauseBox->Click();
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(w->StatusLabel->Text(), "Finished with errors: 1 of 4 files was not converted.");
    EXPECT_EQ(OutputCount(), 3);
    CloseAfterTheRun(*w);
    if (SUCCEEDED(initialised)) CoUninitialize();
  }
}

const char* const BadEnding =
    "The name ending can have at most 64 characters, without \\ / : * ? \" < > | or control characters.";

// An ending no file name can take is refused on Start before anything else happens (no
// folder is offered, nothing is written); a good one, even of 64 Cyrillic letters, is not.
TEST_F(ProgressWindowTest, RefusesABadNameEndingOnStart) {
  SKIP_WITHOUT_CORPUS();
  CopySources();
  AddThroughDialog({"small.png"});
  const std::string fresh = (Root / "fresh").string();
  M->DestFolderEdit->SetText(fresh);
  std::string cyrillic;
  for (int i = 0; i < 64; ++i) cyrillic += "\xD0\x96";  // Ж
  const std::vector<std::string> bad = {"_a\\b", "_a/b", "a:b", "*", "?", "\"", "<", ">", "|", "tab\t",
                                        std::string("new\rline"), std::string(65, 'x'), cyrillic + "x"};
  std::vector<std::string> seen = {"open"};
  for (const std::string& ending : bad) {
    SCOPED_TRACE(ending);
    M->NameEndingEdit->SetText(ending);
    Watch.Expect({Answer(BadEnding, IDOK)});
    EXPECT_EQ(Start(), nullptr);
    seen.push_back(std::string(BadEnding) + " [i ok]");
  }
  EXPECT_FALSE(fs::exists(fresh));
  for (const std::string& ending : {std::string(64, 'x'), cyrillic, std::string(" (small)")}) {
    M->NameEndingEdit->SetText(ending);
    Watch.Expect({Answer(CreateFolder, IDNO)});
    EXPECT_EQ(Start(), nullptr);
    seen.push_back(std::string(CreateFolder) + " [? yes/no]");
  }
  EXPECT_EQ(Watch.Seen(), seen);
  EXPECT_EQ(std::distance(fs::directory_iterator(Root / "out"), fs::directory_iterator()), 0);
}

// "Shrink only" keeps the size of a picture the size would enlarge; "Name ending" puts
// its text after each output's name.
TEST_F(ProgressWindowTest, ShrinkOnlyAndNameEndingThroughTheWindow) {
  SKIP_WITHOUT_CORPUS();
  CopySources();
  AddThroughDialog({"photo.jpg", "small.png"});
  M->ToSizeRadio->Click();
  M->WidthEdit->SetText("64");
  M->HeightEdit->SetText("64");
  M->SaveRatioBox->Click();
  M->ShrinkOnlyBox->Click();
  M->NameEndingEdit->SetText("_small");
  ProgressWindow* w = Start();
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(w->StatusLabel->Text(), Done);
  CloseAfterTheRun(*w);
  EXPECT_TRUE(TheProcessState.ShrinkOnly);
  EXPECT_EQ(TheProcessState.NameEnding, "_small");
  EXPECT_EQ(guitest::ReadBmpInfo(Out("photo_small.bmp")).Width, 64);
  EXPECT_EQ(guitest::ReadBmpInfo(Out("photo_small.bmp")).Height, 42);
  EXPECT_EQ(guitest::ReadBmpInfo(Out("small_small.bmp")).Width, 32) << "not enlarged";
  EXPECT_EQ(guitest::ReadBmpInfo(Out("small_small.bmp")).Height, 32);

  // Without it the small one grows; another ending, in Cyrillic, names the outputs anew.
  M->ShrinkOnlyBox->Click();
  M->NameEndingEdit->SetText(" \xD0\xBC\xD0\xB0\xD0\xBB");  // " мал"
  w = Start();
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(w->StatusLabel->Text(), Done);
  CloseAfterTheRun(*w);
  EXPECT_FALSE(TheProcessState.ShrinkOnly);
  EXPECT_EQ(guitest::ReadBmpInfo(Out("small \xD0\xBC\xD0\xB0\xD0\xBB.bmp")).Width, 64);
  EXPECT_EQ(guitest::ReadBmpInfo(Out("photo \xD0\xBC\xD0\xB0\xD0\xBB.bmp")).Width, 64);
  EXPECT_EQ(std::distance(fs::directory_iterator(Root / "out"), fs::directory_iterator()), 4);
  // Zoom mode shrinks only too: a zoom of 2 keeps every size.
  M->ZoomRadio->Click();
  M->ZoomEdit->SetText("2");
  M->ShrinkOnlyBox->Click();
  M->NameEndingEdit->SetText("_same");
  w = Start();
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(WaitForEnd());
  CloseAfterTheRun(*w);
  EXPECT_EQ(guitest::ReadBmpInfo(Out("photo_same.bmp")).Width, 227);
  EXPECT_EQ(guitest::ReadBmpInfo(Out("small_same.bmp")).Width, 32);
}

std::string Bytes(const std::string& path) {
  std::ifstream in(fs::u8path(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// "Same as original", JPEG and silence mode over a JPEG and a PNG of the same name: no
// source is replaced, and the end says that those files were not converted.
TEST_F(ProgressWindowTest, SilenceModeNeverReplacesASourceInPlace) {
  SKIP_WITHOUT_CORPUS();
  CopySources();
  fs::copy_file(fs::path(PICTRIM_CORPUS) / Sources[3].CorpusPath, In("photo.png"));
  RecordedTaskbar taskbar;
  AddThroughDialog({"photo.jpg", "photo.png", "chart.gif"});
  const std::vector<std::string> sources = {In("photo.jpg"), In("photo.png"), In("chart.gif")};
  std::vector<std::string> before;
  for (const std::string& source : sources) before.push_back(Bytes(source));
  M->SameAsOriginalBox->Click();
  M->JpegRadio->Click();
  M->SilenceModeBox->Click();
  Watch.Expect({Answer(Silence, IDYES)});
  ProgressWindow* w = Start();
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(w->StatusLabel->Text(), "Finished with errors: 2 of 3 files were not converted.");
  CloseAfterTheRun(*w);
  for (size_t i = 0; i < sources.size(); ++i) EXPECT_EQ(Bytes(sources[i]), before[i]) << sources[i];
  BitmapPtr chart = LoadPicture(In("chart.jpg"));
  ASSERT_NE(chart, nullptr) << "the GIF's output, which replaces nothing, is written";
  EXPECT_EQ(chart->Width(), 160);
  EXPECT_EQ(std::distance(fs::directory_iterator(Root / "in"), fs::directory_iterator()), 6);
  EXPECT_EQ(taskbar.Log, (std::vector<std::string>{"0/3", "1/3", "2/3", "3/3", "error", "cleared"}));
}

// Window suites share one desktop: a box of another process, even one captioned and
// worded as the script expects, is neither listed, nor pressed, nor answered.
TEST(OtherProcessesDialogs, AreLeftAlone) {
  char self[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::string command = "\"" + fs::path(self).replace_filename("foreign_box.exe").string() + "\" 30000";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  ASSERT_TRUE(CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child))
      << command;
  HWND box = nullptr;
  PumpUntil([&] { return (box = DialogOfProcess(child.dwProcessId)) != nullptr; }, 15000);
  ASSERT_NE(box, nullptr) << "the other process shows no box";
  EXPECT_EQ(wintest::TextOf(box), "Pictrim");

  EXPECT_FALSE(wintest::IsOwnWindow(box));
  const std::vector<HWND> own = wintest::OwnDialogs();
  EXPECT_EQ(std::count(own.begin(), own.end(), box), 0);
  EXPECT_FALSE(wintest::PostButton(box, IDOK));
  EXPECT_FALSE(wintest::SendButton(box, IDOK, 1000));
  {
    guitest::Watcher watch({Answer("Shown by another process.", IDOK)});
    wintest::PumpFor(1000);
    EXPECT_EQ(watch.Seen(), std::vector<std::string>{});
    EXPECT_FALSE(watch.Finished());
  }
  EXPECT_TRUE(IsWindowVisible(box));
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(child.hProcess, &code));
  EXPECT_EQ(code, STILL_ACTIVE) << "the box was answered";

  TerminateProcess(child.hProcess, 0);
  WaitForSingleObject(child.hProcess, 5000);
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
}

}  // namespace
