// The file list driven through the real open-file dialog: Add with one and with
// several files, a folder that already ends in "\", Cancel, the remembered filter,
// Remove, Del All, files dropped from Explorer and the rules of the Start and Remove
// buttons.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "DialogWatcher.h"
#include "TestWindow.h"
#include "app/TextRules.h"
#include "platform/WideText_win.h"

namespace {

std::vector<std::string> Entries(MainWindow& w) {
  std::vector<std::string> entries;
  for (int i = 0; i < w.FileList->Count(); ++i) entries.push_back(w.FileList->Entry(i));
  return entries;
}

std::vector<int> Selected(MainWindow& w) {
  std::vector<int> selected;
  for (int i = 0; i < w.FileList->Count(); ++i) {
    if (SendMessageA(w.FileList->Handle(), LB_GETSEL, i, 0) > 0) selected.push_back(i);
  }
  return selected;
}

// A click on entry `index` as the user makes it, with Ctrl held when `extend`.
void ClickEntry(MainWindow& w, int index, bool extend) {
  HWND list = w.FileList->Handle();
  RECT item{};
  SendMessageA(list, LB_GETITEMRECT, index, reinterpret_cast<LPARAM>(&item));
  LPARAM at = MAKELPARAM(item.left + 3, item.top + 2);
  WPARAM keys = extend ? MK_CONTROL : 0;
  SendMessageA(list, WM_LBUTTONDOWN, keys | MK_LBUTTON, at);
  SendMessageA(list, WM_LBUTTONUP, keys, at);
}

class FileListTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    folder = std::string(temp) + "pictrim-files-" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(folder.c_str(), nullptr);
    for (const char* name : {"a.jpg", "b.jpg", "c.gif", "d.png", "e.bmp"}) Touch(folder + "\\" + name);
  }
  void TearDown() override {
    for (const std::string& file : made) DeleteFileA(file.c_str());
    RemoveDirectoryA(folder.c_str());
    MainWindowTest::TearDown();
  }
  void Touch(const std::string& path) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
    CloseHandle(file);
    made.push_back(path);
  }
  // Presses Add and answers the dialog with `steps`; returns what the watcher saw.
  std::vector<DialogSeen> Add(std::vector<DialogStep> steps) {
    DialogWatcher watcher(GetCurrentThreadId(), std::move(steps));
    SendMessageA(window->AddButton->Handle(), BM_CLICK, 0, 0);
    bool ok = watcher.Finish();
    EXPECT_TRUE(ok) << watcher.Failure();
    return watcher.Seen();
  }
  std::vector<DialogSeen> AddOne(const std::string& path) { return Add({{DialogStep::OpenFile, path}}); }
  std::vector<DialogSeen> AddMany(const std::string& in, const std::string& names) {
    return Add({{DialogStep::OpenFile, in + "\\"}, {DialogStep::OpenFile, names}});
  }
  std::string In(const char* name) const { return folder + "\\" + name; }
  // An empty list: the count label says so and Start is off; Remove is as given.
  void ExpectEmpty(bool removeEnabled) const {
    EXPECT_EQ(window->FileList->Count(), 0);
    EXPECT_EQ(window->FilesLabel->Text(), "0 files");
    EXPECT_FALSE(window->StartButton->Enabled());
    EXPECT_EQ(window->RemoveButton->Enabled(), removeEnabled);
  }

  std::string folder;
  std::vector<std::string> made;
};

// Two pictures, a text file and a folder dropped together: the pictures in the drop's
// order, the folder's pictures by name in its place (not those of its subfolder).
TEST_F(FileListTest, DroppedPicturesAndFoldersJoinTheList) {
  namespace fs = std::filesystem;
  const fs::path root = fs::u8path(folder) / "drop";
  const fs::path album = root / fs::u8path("Альбом");
  fs::create_directories(album / "inner");
  for (const char* name : {"b.PNG", "notes.txt", "a.jpg", u8"Альбом/z.gif", u8"Альбом/C.jpeg",
                           u8"Альбом/read.txt", u8"Альбом/inner/d.jpg"})
    std::ofstream(root / fs::u8path(name)) << "x";
  const auto u8 = [](const fs::path& p) { return p.u8string(); };

  ASSERT_TRUE(GetWindowLongA(window->Form->Handle(), GWL_EXSTYLE) & WS_EX_ACCEPTFILES);
  Drop(window->Form->Handle(), {root / "notes.txt"});
  ExpectEmpty(false);

  Drop(window->Form->Handle(), {root / "b.PNG", root / "notes.txt", album, root / "a.jpg"});
  EXPECT_EQ(Entries(*window), (std::vector<std::string>{u8(root / "b.PNG"), u8(album / "C.jpeg"),
                                                        u8(album / "z.gif"), u8(root / "a.jpg")}));
  EXPECT_EQ(window->FilesLabel->Text(), "4 files");
  EXPECT_TRUE(window->StartButton->Enabled());

  // A second drop adds to the end, as a second Add does.
  Drop(window->Form->Handle(), {root / "a.jpg"});
  EXPECT_EQ(window->FileList->Count(), 5);
  EXPECT_EQ(window->FileList->Entry(4), u8(root / "a.jpg"));
  EXPECT_EQ(window->FilesLabel->Text(), "5 files");
  fs::remove_all(root);
}

// A folder dropped twice in one drop, by two paths, gives its pictures once: what counts
// is the folder, not the path (a link to it is another such path).
TEST_F(FileListTest, AFolderDroppedByTwoPathsJoinsOnce) {
  namespace fs = std::filesystem;
  const fs::path root = fs::u8path(folder) / "twice";
  fs::create_directories(root / "pics");
  fs::create_directories(root / "other");
  std::ofstream(root / "pics" / "a.jpg") << "x";
  Drop(window->Form->Handle(), {root / "pics", root / "other" / ".." / "pics"});
  EXPECT_EQ(Entries(*window), std::vector<std::string>{(root / "pics" / "a.jpg").u8string()});
  EXPECT_EQ(window->FilesLabel->Text(), "1 files");
  fs::remove_all(root);
}

// The visible top-level window of another process.
struct ProcessWindow {
  DWORD Process;
  HWND Window = nullptr;
};

BOOL CALLBACK FindProcessWindow(HWND h, LPARAM context) {
  auto* found = reinterpret_cast<ProcessWindow*>(context);
  DWORD owner = 0;
  GetWindowThreadProcessId(h, &owner);
  if (owner != found->Process || !IsWindowVisible(h)) return TRUE;
  found->Window = h;
  return FALSE;
}

// The entries of a window's list boxes and the captions of all its controls.
struct ChildTexts {
  std::vector<std::string> Listed, Captions;
};

BOOL CALLBACK ReadChildTexts(HWND h, LPARAM context) {
  auto* texts = reinterpret_cast<ChildTexts*>(context);
  char name[32] = {};
  GetClassNameA(h, name, sizeof name);
  if (lstrcmpiA(name, "ListBox") == 0) {
    for (int i = 0; i < SendMessageW(h, LB_GETCOUNT, 0, 0); ++i) {
      wchar_t text[MAX_PATH] = {};
      SendMessageW(h, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text));
      texts->Listed.push_back(platform::Narrow(text));
    }
  }
  wchar_t caption[64] = {};
  GetWindowTextW(h, caption, 64);
  texts->Captions.push_back(platform::Narrow(caption));
  return TRUE;
}

// The program's command line (Send To, a drop on its icon) fills the list as a drop does:
// a picture, and a folder's pictures by name; relative paths from the current folder.
TEST_F(FileListTest, CommandLineEntriesJoinTheList) {
  namespace fs = std::filesystem;
  const fs::path root = fs::u8path(folder) / "started";
  fs::create_directories(root / "album");
  for (const char* name : {"a.jpg", "notes.txt", "album/c.png", "album/B.gif"}) std::ofstream(root / name) << "x";
  char saved[MAX_PATH];
  GetCurrentDirectoryA(MAX_PATH, saved);
  ASSERT_TRUE(SetCurrentDirectoryW((root).wstring().c_str()));
  AddStartEntries(*window, {"a.jpg", "album", "notes.txt", "missing.jpg"});
  SetCurrentDirectoryA(saved);
  EXPECT_EQ(Entries(*window), (std::vector<std::string>{(root / "a.jpg").u8string(), (root / "album" / "B.gif").u8string(),
                                                        (root / "album" / "c.png").u8string()}));
  EXPECT_EQ(window->FilesLabel->Text(), "3 files");
  EXPECT_TRUE(window->StartButton->Enabled());
  fs::remove_all(root);
}

// The program itself, started as Explorer's Send To starts it.
TEST_F(FileListTest, ProgramStartedWithFilesShowsThemInItsList) {
  namespace fs = std::filesystem;
  const fs::path root = fs::u8path(folder) / "sendto";
  fs::create_directories(root / "folder");
  for (const char* name : {"a.jpg", "folder/b.bmp", "folder/c.gif"}) std::ofstream(root / name) << "x";
  std::wstring command = L"\"" + fs::u8path(PICTRIM_PROGRAM).wstring() + L"\" a.jpg folder";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // Its settings go to a file of the test's, not to the user's folder.
  SetEnvironmentVariableW(L"PICTRIM_SETTINGS", (root / "Pictrim.ini").wstring().c_str());
  const BOOL started = CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr,
                                      root.wstring().c_str(), &startup, &process);
  SetEnvironmentVariableW(L"PICTRIM_SETTINGS", nullptr);
  ASSERT_TRUE(started);
  WaitForInputIdle(process.hProcess, 20000);
  ProcessWindow found{process.dwProcessId};
  for (int i = 0; i < 200 && !found.Window; ++i) {
    EnumWindows(FindProcessWindow, reinterpret_cast<LPARAM>(&found));
    if (!found.Window) Sleep(100);
  }
  ASSERT_NE(found.Window, nullptr) << "no main window within 20 s";
  ChildTexts texts;
  EnumChildWindows(found.Window, ReadChildTexts, reinterpret_cast<LPARAM>(&texts));
  const std::vector<std::string>& listed = texts.Listed;
  const std::vector<std::string>& labels = texts.Captions;
  PostMessageW(found.Window, WM_CLOSE, 0, 0);
  EXPECT_EQ(WaitForSingleObject(process.hProcess, 20000), WAIT_OBJECT_0);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  EXPECT_EQ(listed, (std::vector<std::string>{(root / "a.jpg").u8string(), (root / "folder" / "b.bmp").u8string(),
                                              (root / "folder" / "c.gif").u8string()}));
  EXPECT_NE(std::find(labels.begin(), labels.end(), "3 files"), labels.end());
  fs::remove_all(root);
}

TEST_F(FileListTest, OneFileAddsItsFullPath) {
  std::vector<DialogSeen> seen = AddOne(In("a.jpg"));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].Owner, window->Form->Handle());
  EXPECT_EQ(seen[0].FileNameField, "");
  EXPECT_EQ(seen[0].Filters, (std::vector<std::string>{"All supported images", "BMP images",
                                                       "GIF images", "Jpeg images", "PNG images",
                                                       "HEIF images", "WebP images", "TIFF images"}));
  EXPECT_EQ(seen[0].SelectedFilter, 0);

  EXPECT_EQ(Entries(*window), std::vector<std::string>{In("a.jpg")});
  EXPECT_EQ(window->FilesLabel->Text(), "1 files");
  EXPECT_TRUE(window->StartButton->Enabled());
  // The list selects its first entry by itself; Remove waits for the user's selection.
  EXPECT_EQ(Selected(*window), std::vector<int>{0});
  EXPECT_FALSE(window->RemoveButton->Enabled());
  ClickEntry(*window, 0, false);
  EXPECT_TRUE(window->RemoveButton->Enabled());

  // The same file again is a second entry; the field starts empty again.
  seen = AddOne(In("a.jpg"));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].FileNameField, "");
  EXPECT_EQ(Entries(*window), (std::vector<std::string>{In("a.jpg"), In("a.jpg")}));
  EXPECT_EQ(window->FilesLabel->Text(), "2 files");
}

TEST_F(FileListTest, SeveralFilesInOneFolderKeepTheDialogsOrder) {
  AddMany(folder, "\"c.gif\" \"a.jpg\" \"b.jpg\"");
  EXPECT_EQ(Entries(*window), (std::vector<std::string>{In("c.gif"), In("a.jpg"), In("b.jpg")}));
  EXPECT_EQ(window->FilesLabel->Text(), "3 files");
  EXPECT_TRUE(window->StartButton->Enabled());
  EXPECT_FALSE(window->RemoveButton->Enabled());
  // Appended after what is there.
  AddOne(In("e.bmp"));
  EXPECT_EQ(Entries(*window).back(), In("e.bmp"));
  EXPECT_EQ(window->FilesLabel->Text(), "4 files");
}

TEST_F(FileListTest, FolderEndingInBackslashGetsASecondOne) {
  // The root of a drive is the folder that the dialog gives with its backslash.
  std::vector<std::string> roots = {"C:\\pictrim-root-" + std::to_string(GetCurrentProcessId()) + "-1.jpg",
                                    "C:\\pictrim-root-" + std::to_string(GetCurrentProcessId()) + "-2.jpg"};
  for (const std::string& file : roots) Touch(file);
  AddMany("C:", "\"" + roots[0].substr(3) + "\" \"" + roots[1].substr(3) + "\"");
  EXPECT_EQ(Entries(*window), (std::vector<std::string>{"C:\\\\" + roots[0].substr(3),
                                                        "C:\\\\" + roots[1].substr(3)}));
}

TEST_F(FileListTest, CancelChangesNothing) {
  Add({{DialogStep::OpenFile, In("a.jpg"), IDCANCEL}});
  ExpectEmpty(false);

  AddOne(In("b.jpg"));
  ClickEntry(*window, 0, false);
  Add({{DialogStep::OpenFile, In("a.jpg"), IDCANCEL}});
  EXPECT_EQ(Entries(*window), std::vector<std::string>{In("b.jpg")});
  EXPECT_EQ(window->FilesLabel->Text(), "1 files");
  EXPECT_TRUE(window->StartButton->Enabled());
  EXPECT_TRUE(window->RemoveButton->Enabled());
}

TEST_F(FileListTest, TheFilterChosenInAnAcceptedDialogIsKept) {
  DialogStep gif{DialogStep::OpenFile, In("c.gif")};
  gif.ChooseFilter = 3;
  auto first = Add({gif});
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].SelectedFilter, 0);
  EXPECT_EQ(window->ImageOpenDialog->FilterIndex(), 3u);

  DialogStep png{DialogStep::OpenFile, In("d.png"), IDCANCEL};
  png.ChooseFilter = 5;
  auto second = Add({png});
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(window->FileList->Count(), 1);
  EXPECT_EQ(second[0].SelectedFilter, 2);
  // A cancelled dialog keeps the filter of the last accepted one.
  auto third = Add({{DialogStep::OpenFile, In("a.jpg"), IDCANCEL}});
  ASSERT_EQ(third.size(), 1u);
  EXPECT_EQ(third[0].SelectedFilter, 2);

  EXPECT_EQ(window->ImageOpenDialog->BufferSize(), 65520u);
  DWORD flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_ALLOWMULTISELECT |
                OFN_OVERWRITEPROMPT | OFN_EXPLORER | OFN_LONGNAMES | OFN_ENABLESIZING;
  EXPECT_EQ(window->ImageOpenDialog->Flags(), flags);
}

TEST_F(FileListTest, RemoveDeletesTheSelectedEntries) {
  AddMany(folder, "\"a.jpg\" \"b.jpg\" \"c.gif\" \"d.png\" \"e.bmp\"");
  ASSERT_EQ(window->FileList->Count(), 5);
  ClickEntry(*window, 0, false);
  ClickEntry(*window, 2, true);
  ClickEntry(*window, 3, true);
  ASSERT_EQ(Selected(*window), (std::vector<int>{0, 2, 3}));
  ASSERT_TRUE(window->RemoveButton->Enabled());

  SendMessageA(window->RemoveButton->Handle(), BM_CLICK, 0, 0);
  EXPECT_EQ(Entries(*window), (std::vector<std::string>{In("b.jpg"), In("e.bmp")}));
  EXPECT_EQ(window->FilesLabel->Text(), "2 files");
  EXPECT_FALSE(window->RemoveButton->Enabled());
  EXPECT_TRUE(window->StartButton->Enabled()) << "some entries are left";

  // Removing the rest disables Start.
  ClickEntry(*window, 0, false);
  ClickEntry(*window, 1, true);
  SendMessageA(window->RemoveButton->Handle(), BM_CLICK, 0, 0);
  ExpectEmpty(false);
}

TEST_F(FileListTest, RemoveFollowsTheUsersLastSelectionChange) {
  AddMany(folder, "\"a.jpg\" \"b.jpg\"");
  ClickEntry(*window, 1, false);
  EXPECT_TRUE(window->RemoveButton->Enabled());
  // Ctrl-click on the only selected entry leaves nothing selected.
  ClickEntry(*window, 1, true);
  EXPECT_EQ(Selected(*window), std::vector<int>{});
  EXPECT_FALSE(window->RemoveButton->Enabled());
  // Adding does not touch it.
  ClickEntry(*window, 0, false);
  AddOne(In("c.gif"));
  EXPECT_TRUE(window->RemoveButton->Enabled());
}

TEST_F(FileListTest, DelAllEmptiesTheListAndLeavesRemoveAsItWas) {
  AddMany(folder, "\"a.jpg\" \"b.jpg\" \"c.gif\"");
  ClickEntry(*window, 1, false);
  ASSERT_TRUE(window->RemoveButton->Enabled());
  SendMessageA(window->DelAllButton->Handle(), BM_CLICK, 0, 0);
  ExpectEmpty(true);
  // Remove on the empty list only disables itself.
  SendMessageA(window->RemoveButton->Handle(), BM_CLICK, 0, 0);
  EXPECT_FALSE(window->RemoveButton->Enabled());
  EXPECT_EQ(window->FilesLabel->Text(), "0 files");
  EXPECT_TRUE(window->AddButton->Enabled());
  EXPECT_TRUE(window->DelAllButton->Enabled());
  // Del All on an empty list is harmless.
  SendMessageA(window->DelAllButton->Handle(), BM_CLICK, 0, 0);
  EXPECT_EQ(window->FilesLabel->Text(), "0 files");
}

TEST_F(FileListTest, StartIsWiredToTheStartHandler) {
  // Start is disabled with an empty list: a click does nothing at all.
  SendMessageA(window->StartButton->Handle(), BM_CLICK, 0, 0);
  EXPECT_TRUE(static_cast<bool>(window->StartButton->OnClick));
  EXPECT_FALSE(window->StartButton->Enabled());
}

TEST(DialogResult, NulsBecomeCrAndTheFolderAlwaysGetsABackslash) {
  using S = std::string;
  struct Case {
    S Raw;
    std::vector<S> Entries;
  } cases[] = {
      {S("C:\\Pics\\a.jpg"), {"C:\\Pics\\a.jpg"}},
      {S("C:\\Pics\\a.jpg\0", 14), {"C:\\Pics\\a.jpg"}},
      {S("C:\\Pics\0a.jpg\0b.jpg\0c.jpg", 25), {"C:\\Pics\\a.jpg", "C:\\Pics\\b.jpg", "C:\\Pics\\c.jpg"}},
      {S("C:\\Pics\0b.jpg\0a.jpg\0\0", 22), {"C:\\Pics\\b.jpg", "C:\\Pics\\a.jpg"}},
      {S("C:\\\0a.jpg\0b.jpg", 15), {"C:\\\\a.jpg", "C:\\\\b.jpg"}},
      {S("C:\\Pics\0a.jpg\0\0stale\0", 21), {"C:\\Pics\\a.jpg"}},
  };
  for (const Case& c : cases) {
    std::string text = TurnNulsIntoCr(c.Raw);
    EXPECT_EQ(text.find('\0'), std::string::npos);
    EXPECT_EQ(EntriesFromResult(text), c.Entries) << text;
  }
  EXPECT_EQ(TurnNulsIntoCr(S("C:\\P\0a\0b\0\0", 10)), "C:\\P\ra\rb");
}

}  // namespace
