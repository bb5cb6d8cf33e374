// "Resize with Pictrim" used as Explorer uses it. explorer_client, a program of its own,
// makes the shell's data object for a selection (IShellFolder::GetUIObjectOf), finds the
// verb's DropTarget class in the user's classes, has COM start it as a local server from
// the LocalServer32 that `--register` wrote, and calls DragEnter and Drop. Each use opens
// one window of the program, listing the selection in its order as a drop on the window
// adds it, and the program ends when that window closes.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/DropServer.h"
#include "tests/explorer/ExplorerTestSupport.h"

using namespace explorertest;

namespace {

const std::wstring ClassKey = std::wstring(L"Software\\Classes\\CLSID\\") + ClassText;

// Wine's COM looks for classes in HKLM\Software\Classes only: its HKEY_CLASSES_ROOT is not
// merged with the user's classes as Windows merges it, so a class written under
// HKCU\Software\Classes alone is "not registered" there (REGDB_E_CLASSNOTREG). The class
// key the program wrote is copied as it is to where Wine looks, for as long as this lives.
class ClassSeenByWine {
 public:
  ClassSeenByWine() {
    HKEY user = nullptr, machine = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, ClassKey.c_str(), 0, KEY_READ, &user), ERROR_SUCCESS);
    EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, ClassKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &machine,
                              nullptr),
              ERROR_SUCCESS);
    if (user && machine) {
      EXPECT_EQ(RegCopyTreeW(user, nullptr, machine), ERROR_SUCCESS);
    }
    if (user) RegCloseKey(user);
    if (machine) RegCloseKey(machine);
  }
  ~ClassSeenByWine() {
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, ClassKey.c_str());
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, ClassKey.c_str());
  }
};

std::vector<std::string> Utf8Paths(const std::vector<fs::path>& paths) {
  std::vector<std::string> texts;
  for (const fs::path& path : paths) texts.push_back(Utf8(path.wstring()));
  return texts;
}

class ExplorerDropTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(RunProgram(copy.Program(), {L"--register"}).Status, 0u);
    seen = std::make_unique<ClassSeenByWine>();
    ASSERT_TRUE(PictrimWindows().empty());
  }
  void TearDown() override {
    for (HWND window : PictrimWindows()) CloseAndWait(window);
    seen.reset();
    RunProgram(copy.Program(), {L"--unregister"});
  }
  // The client's use of the verb on `names` in `folder`, in that order.
  ProgramRun Use(const fs::path& folder, const std::vector<fs::path>& names, bool leave = false) {
    std::vector<std::wstring> arguments;
    if (leave) arguments.push_back(L"--leave");
    arguments.push_back(folder.wstring());
    for (const fs::path& name : names) arguments.push_back(name.wstring());
    return RunProgram(fs::u8path(PICTRIM_EXPLORER_CLIENT), arguments);
  }
  // One window of the program copy, listing `expected`; closed, its program ends.
  void ExpectOneWindowListing(const std::vector<fs::path>& expected) {
    const std::vector<HWND> windows = WaitForPictrimWindows(1, 20000);
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(ProgramOf(windows[0]), copy.ProgramText());
    EXPECT_EQ(ListedFiles(windows[0]), Utf8Paths(expected));
    EXPECT_EQ(FilesLabel(windows[0]), std::to_string(expected.size()) + " files");
    EXPECT_EQ(CloseAndWait(windows[0]), 0u);
    EXPECT_TRUE(PictrimWindows().empty());
  }
  // The selection's files made in `folder`, and their full paths.
  std::vector<fs::path> Made(const fs::path& folder, const std::vector<fs::path>& names) {
    std::vector<fs::path> paths;
    for (const fs::path& name : names) {
      Touch(folder / name);
      paths.push_back(folder / name);
    }
    return paths;
  }

  ProgramCopy copy;
  std::unique_ptr<ClassSeenByWine> seen;
};

// Selections of pictures: the order is the selection's, not the names'; names with
// spaces, Cyrillic letters and emoji, and a path of 250 characters, come through as they
// are.
TEST_F(ExplorerDropTest, OneWindowListsTheSelectedPicturesInTheirOrder) {
  const fs::path root = copy.Root() / L"pictures";
  std::vector<fs::path> forty;
  for (int i = 0; i < 40; ++i) {
    const int n = i * 17 % 40;  // a mixed order, every number once
    static const wchar_t* const types[] = {L".jpg", L".jpeg", L".bmp", L".gif", L".png", L".heic",
                                           L".heif", L".hif", L".avif", L".webp", L".tif", L".tiff"};
    forty.push_back(L"photo " + std::to_wstring(100 + n) + types[n % 12]);
  }
  const fs::path named = root / L"\u0424\u043e\u0442\u043e \u0441 \u043e\u0442\u043f\u0443\u0441\u043a\u0430 \U0001F334";
  // A folder name that makes root\...\photo.jpg 250 characters long.
  const size_t rest = 250 - (root.wstring().size() + 1 + 1 + std::wstring(L"photo.jpg").size());
  const fs::path deep = root / std::wstring(rest, L'd');
  struct Case {
    const char* Name;
    fs::path Folder;
    std::vector<fs::path> Selection;
  } cases[] = {
      {"three", root / L"three", {L"c.gif", L"a.jpg", L"b.png"}},
      {"forty", root / L"forty", forty},
      {"spaces, Cyrillic and emoji", named,
       {L"\u043f\u043b\u044f\u0436 1.jpg", L"\U0001F305 \u0437\u0430\u043a\u0430\u0442.png", L"a b c.gif"}},
      {"250 characters", deep, {L"photo.jpg"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::vector<fs::path> paths = Made(c.Folder, c.Selection);
    if (c.Folder == deep) {
      ASSERT_EQ(paths[0].wstring().size(), 250u);
    }
    const ProgramRun run = Use(c.Folder, c.Selection);
    ASSERT_EQ(run.Status, 0u) << run.Output;
    ExpectOneWindowListing(paths);
  }
}

// A selected folder gives its pictures by name, as a dropped folder does: not its other
// files, not those of its subfolders.
TEST_F(ExplorerDropTest, AFolderGivesItsPicturesByName) {
  const fs::path root = copy.Root() / L"folders";
  const fs::path album = root / L"\u0410\u043b\u044c\u0431\u043e\u043c";
  Made(album, {L"b.PNG", L"notes.txt", L"a.jpg", L"C.gif", L"inner\\d.jpg"});
  const ProgramRun run = Use(root, {album.filename()});
  ASSERT_EQ(run.Status, 0u) << run.Output;
  ExpectOneWindowListing({album / L"a.jpg", album / L"b.PNG", album / L"C.gif"});
}

// Two uses of the verb while the first window is open: two windows, two programs, each
// with its own selection.
TEST_F(ExplorerDropTest, EachUseIsAWindowOfItsOwn) {
  const fs::path folder = copy.Root() / L"twice";
  const std::vector<fs::path> paths = Made(folder, {L"a.jpg", L"b.png"});
  ASSERT_EQ(Use(folder, {L"a.jpg"}).Status, 0u);
  ASSERT_EQ(WaitForPictrimWindows(1, 20000).size(), 1u);
  ASSERT_EQ(Use(folder, {L"b.png"}).Status, 0u);
  std::vector<HWND> windows = WaitForPictrimWindows(2, 20000);
  ASSERT_EQ(windows.size(), 2u);
  std::vector<std::vector<std::string>> lists = {ListedFiles(windows[0]), ListedFiles(windows[1])};
  std::sort(lists.begin(), lists.end());
  EXPECT_EQ(lists, (std::vector<std::vector<std::string>>{{Utf8(paths[0].wstring())}, {Utf8(paths[1].wstring())}}));
  for (HWND window : windows) EXPECT_EQ(CloseAndWait(window), 0u);
}

// A use that leaves without a drop opens no window, and the program ends; so does one that
// COM starts but no client uses, once it has waited for one.
TEST_F(ExplorerDropTest, WithoutADropTheProgramEndsWithNoWindow) {
  const fs::path folder = copy.Root() / L"left";
  Made(folder, {L"a.jpg"});
  ASSERT_EQ(Use(folder, {L"a.jpg"}, true).Status, 0u);
  const ULONGLONG deadline = GetTickCount64() + 20000;
  while (!PictrimProcesses().empty() && GetTickCount64() < deadline) Sleep(50);
  EXPECT_TRUE(PictrimProcesses().empty());
  EXPECT_TRUE(PictrimWindows().empty());

  const ULONGLONG start = GetTickCount64();
  HANDLE process = StartProgram(copy.Program(), {L"-Embedding"});
  ASSERT_NE(process, nullptr);
  EXPECT_EQ(WaitForSingleObject(process, UnusedServerSeconds * 1000 + 20000), WAIT_OBJECT_0);
  DWORD status = 1;
  GetExitCodeProcess(process, &status);
  CloseHandle(process);
  EXPECT_EQ(status, 0u);
  EXPECT_GE(GetTickCount64() - start, UnusedServerSeconds * 1000 - 500) << "it did not wait for its client";
  EXPECT_TRUE(PictrimWindows().empty());
}

}  // namespace
