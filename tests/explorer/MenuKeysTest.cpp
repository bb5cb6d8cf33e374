// Explorer's menu on and off: the keys `pictrim.exe --register` writes, read back one by
// one; `--unregister` leaving the user's classes as they were, compared whole, also where
// they held keys of their own; the window's check box showing and changing the same, also
// over keys a copy elsewhere left; a plain start and close writing nothing.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "app/ExplorerMenu.h"
#include "app/MainWindow.h"
#include "app/TextRules.h"
#include "convert/PictureFiles.h"
#include "tests/explorer/ExplorerTestSupport.h"
#include "tests/winsupport/WindowTestSupport.h"
#include "ui/MessageLoop.h"

using namespace explorertest;

namespace {

// Every picture type the program reads.
const std::vector<std::string> Extensions = {".jpg",  ".jpeg", ".bmp", ".gif", ".png", ".heic",
                                             ".heif", ".hif",  ".avif", ".webp", ".tif", ".tiff"};

std::vector<std::wstring> VerbKeys() {
  std::vector<std::wstring> verbs;
  for (const std::string& extension : Extensions)
    verbs.push_back(L"SystemFileAssociations\\" + std::wstring(extension.begin(), extension.end()) + L"\\shell\\Pictrim");
  verbs.push_back(L"Directory\\shell\\Pictrim");
  return verbs;
}

// The menu as it must be for `program`: each verb's text, icon, model and DropTarget
// class, and the class's server.
void ExpectMenuFor(const std::wstring& program) {
  for (const std::wstring& verb : VerbKeys()) {
    SCOPED_TRACE(Utf8(verb));
    EXPECT_EQ(ClassesValue(verb, L""), "Resize with Pictrim");
    EXPECT_EQ(ClassesValue(verb, L"Icon"), Utf8(program) + ",0");
    EXPECT_EQ(ClassesValue(verb, L"MultiSelectModel"), "Player");
    EXPECT_EQ(ClassesValue(verb + L"\\DropTarget", L"CLSID"), Utf8(ClassText));
  }
  const std::wstring server = std::wstring(L"CLSID\\") + ClassText + L"\\LocalServer32";
  EXPECT_EQ(ClassesValue(server, L""), "\"" + Utf8(program) + "\"");
}

class MenuKeysTest : public ::testing::Test {
 protected:
  // Starts from classes without the keys a case makes (the suite's prefix is its own).
  void SetUp() override {
    for (const wchar_t* key : {L"SystemFileAssociations", L"Directory", L"CLSID"}) DeleteClassesKey(key);
    Before = RegistryDump();
  }
  void TearDown() override {
    std::string error;
    RemoveExplorerMenu(error);
  }
  ProgramRun Register() { return RunProgram(copy.Program(), {L"--register"}); }
  ProgramRun Unregister() { return RunProgram(copy.Program(), {L"--unregister"}); }

  ProgramCopy copy;
  std::vector<std::string> Before;
};

TEST_F(MenuKeysTest, TheVerbsAreForEveryPictureTypeTheProgramReads) {
  EXPECT_EQ(PictureExtensions(), Extensions);
  for (const std::string& extension : Extensions) EXPECT_TRUE(IsPictureFileName("a" + extension)) << extension;
}

TEST_F(MenuKeysTest, RegisterWritesTheMenuAndUnregisterLeavesTheClassesAsTheyWere) {
  const ProgramRun on = Register();
  EXPECT_EQ(on.Status, 0u);
  EXPECT_EQ(on.Output, "\"Resize with Pictrim\" is on Explorer's menu, for " + Utf8(copy.ProgramText()) + ".\r\n");
  ExpectMenuFor(copy.ProgramText());
  EXPECT_TRUE(ExplorerMenuIsFor(copy.ProgramText()));
  const std::vector<std::string> registered = RegistryDump();
  EXPECT_NE(registered, Before);

  // Again: nothing more, nothing less.
  EXPECT_EQ(Register().Status, 0u);
  EXPECT_EQ(RegistryDump(), registered);

  const ProgramRun off = Unregister();
  EXPECT_EQ(off.Status, 0u);
  EXPECT_EQ(off.Output, "\"Resize with Pictrim\" is off Explorer's menu.\r\n");
  EXPECT_EQ(RegistryDump(), Before);
  EXPECT_FALSE(ExplorerMenuIsFor(copy.ProgramText()));
  // Off when it is off already.
  EXPECT_EQ(Unregister().Status, 0u);
  EXPECT_EQ(RegistryDump(), Before);
}

// Started from a command prompt, the program says what it did in that prompt's console.
TEST_F(MenuKeysTest, TheCommandsSayWhatTheyDidInTheConsoleTheyWereStartedFrom) {
  const ProgramRun on = RunInConsole(copy.Program(), {L"--register"});
  EXPECT_EQ(on.Status, 0u);
  EXPECT_EQ(on.Output, "\"Resize with Pictrim\" is on Explorer's menu, for " + Utf8(copy.ProgramText()) + ".");
  EXPECT_TRUE(ExplorerMenuIsFor(copy.ProgramText()));
  const ProgramRun off = RunInConsole(copy.Program(), {L"--unregister"});
  EXPECT_EQ(off.Status, 0u);
  EXPECT_EQ(off.Output, "\"Resize with Pictrim\" is off Explorer's menu.");
  EXPECT_EQ(RegistryDump(), Before);
}

// A key of the user's classes that no one may open, for as long as this lives.
class LockedKey {
 public:
  explicit LockedKey(const std::wstring& key) {
    PutClassesKey(key, {});
    const std::wstring path = L"Software\\Classes\\" + key;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, WRITE_DAC, &key_), ERROR_SUCCESS);
    ACL empty{};
    InitializeAcl(&empty, sizeof empty, ACL_REVISION);
    EXPECT_EQ(SetDacl(&empty), ERROR_SUCCESS);
  }
  ~LockedKey() {
    EXPECT_EQ(SetDacl(nullptr), ERROR_SUCCESS);
    RegCloseKey(key_);
  }

 private:
  LONG SetDacl(ACL* dacl) {
    SECURITY_DESCRIPTOR security{};
    InitializeSecurityDescriptor(&security, SECURITY_DESCRIPTOR_REVISION);
    SetSecurityDescriptorDacl(&security, TRUE, dacl, FALSE);
    return RegSetKeySecurity(key_, DACL_SECURITY_INFORMATION, &security);
  }
  HKEY key_ = nullptr;
};

constexpr char NotChanged[] = "Explorer's menu could not be changed: ";

// What was written of a menu that cannot be written whole is taken away again; the command
// says why and ends with 1.
TEST_F(MenuKeysTest, AMenuThatCannotBeWrittenLeavesNothing) {
  const LockedKey locked(L"Directory\\shell");
  const std::vector<std::string> before = RegistryDump();
  const ProgramRun on = Register();
  EXPECT_EQ(on.Status, 1u) << on.Output;
  EXPECT_EQ(on.Output.rfind(NotChanged, 0), 0u) << on.Output;
  EXPECT_EQ(RegistryDump(), before);
  EXPECT_FALSE(ExplorerMenuIsFor(copy.ProgramText()));
}

// Parent keys that were there before stay, empty or not, and so does what others put into
// the menu's own keys: only what the menu wrote and made goes.
TEST_F(MenuKeysTest, UnregisterRemovesOnlyWhatRegisterWroteAndMade) {
  PutClassesKey(L"SystemFileAssociations\\.png\\shell", {});
  PutClassesKey(L"SystemFileAssociations\\.gif\\shell\\Other", {{L"", L"Another program's verb"}});
  PutClassesKey(L"Directory\\shell", {{L"", L"none"}});
  const std::vector<std::string> before = RegistryDump();
  ASSERT_EQ(Register().Status, 0u);
  ExpectMenuFor(copy.ProgramText());
  ASSERT_EQ(Unregister().Status, 0u);
  EXPECT_EQ(RegistryDump(), before);

  ASSERT_EQ(Register().Status, 0u);
  PutClassesKey(L"SystemFileAssociations\\.jpg\\shell\\Pictrim", {{L"Extended", L""}});
  ASSERT_EQ(Unregister().Status, 0u);
  std::vector<std::string> expected = before;
  const auto at = std::find(expected.begin(), expected.end(), "[Software\\Classes\\SystemFileAssociations\\.png]");
  ASSERT_NE(at, expected.end());
  expected.insert(at, {"[Software\\Classes\\SystemFileAssociations\\.jpg]",
                       "[Software\\Classes\\SystemFileAssociations\\.jpg\\shell]",
                       "[Software\\Classes\\SystemFileAssociations\\.jpg\\shell\\Pictrim]", "  Extended=1:|"});
  EXPECT_EQ(RegistryDump(), expected);
}

// The check box in the window, built in this process: this program is the one it puts on
// the menu.
class MenuBoxTest : public MenuKeysTest {
 protected:
  MainWindow* Build() {
    MainWindow* window = BuildMainWindow();
    EXPECT_NE(window, nullptr);
    return window;
  }
  static void Close(MainWindow* window) {
    window->Form->Destroy();
    ui::ProcessMessages();
  }
  // A click on the box as the user's; what the box then shows.
  static bool Clicked(MainWindow* window) {
    SendMessageA(window->ExplorerMenuBox->Handle(), BM_CLICK, 0, 0);
    return window->ExplorerMenuBox->Checked();
  }
};

TEST_F(MenuBoxTest, TheBoxShowsTheMenuOfThisProgramAndPutsItOnAndOff) {
  const std::wstring self = ProgramFile();
  MainWindow* window = Build();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->ExplorerMenuBox->Text(), "In Explorer's menu");
  EXPECT_FALSE(window->ExplorerMenuBox->Checked());
  EXPECT_TRUE(Clicked(window));
  ExpectMenuFor(self);
  Close(window);

  // A start reads the state from the registry.
  window = Build();
  EXPECT_TRUE(window->ExplorerMenuBox->Checked());
  EXPECT_FALSE(Clicked(window));
  EXPECT_EQ(RegistryDump(), Before);
  Close(window);
}

// A copy elsewhere put the menu on: this program shows it off, puts it on for itself with
// one click, and takes it all away with the next.
TEST_F(MenuBoxTest, KeysOfACopyElsewhereShowOffAndAreTakenOver) {
  ASSERT_EQ(Register().Status, 0u);
  const std::wstring self = ProgramFile();
  MainWindow* window = Build();
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(window->ExplorerMenuBox->Checked()) << "the keys name the copy";
  EXPECT_TRUE(Clicked(window));
  ExpectMenuFor(self);
  EXPECT_FALSE(ExplorerMenuIsFor(copy.ProgramText()));
  EXPECT_FALSE(Clicked(window));
  EXPECT_EQ(RegistryDump(), Before);
  Close(window);
}

// The box says why a menu cannot be written, in a message box, and shows off.
TEST_F(MenuBoxTest, AMenuThatCannotBeWrittenIsSaidAndShowsOff) {
  const LockedKey locked(L"Directory\\shell");
  const std::vector<std::string> before = RegistryDump();
  MainWindow* window = Build();
  ASSERT_NE(window, nullptr);
  std::vector<std::string> said;
  std::thread answer([&said] {
    for (int i = 0; i < 400 && said.empty(); ++i) {
      const std::vector<HWND> dialogs = wintest::OwnDialogs();
      if (dialogs.empty()) {
        Sleep(50);
        continue;
      }
      said = wintest::StaticTexts(dialogs[0]);
      wintest::SendButton(dialogs[0], IDOK, 5000);
    }
  });
  EXPECT_FALSE(Clicked(window));
  answer.join();
  EXPECT_NE(std::find_if(said.begin(), said.end(), [](const std::string& text) { return text.rfind(NotChanged, 0) == 0; }),
            said.end());
  EXPECT_EQ(RegistryDump(), before);
  Close(window);
}

// A menu that lacks a piece shows off; the box then writes it whole.
TEST_F(MenuBoxTest, AMenuWithAPieceMissingShowsOff) {
  ASSERT_EQ(Register().Status, 0u);
  ASSERT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Classes\\SystemFileAssociations\\.webp\\shell\\Pictrim\\DropTarget"),
            ERROR_SUCCESS);
  EXPECT_FALSE(ExplorerMenuIsFor(copy.ProgramText()));
  ASSERT_EQ(Register().Status, 0u);
  EXPECT_TRUE(ExplorerMenuIsFor(copy.ProgramText()));
  ASSERT_EQ(Unregister().Status, 0u);
  EXPECT_EQ(RegistryDump(), Before);
}

// Wine's own settings, where its font code rewrites the code pages of the last process
// that made a font ("Codepages": 65001 under the program's manifest, 1252 for Wine's tools).
const wchar_t WineSettings[] = L"\\Software\\Wine";

// The program itself: its window shows the menu on when the keys name it, and a plain start
// and close writes nothing to the registry, the user's (but for Wine's own settings) or the
// machine's.
TEST_F(MenuKeysTest, TheProgramShowsTheStateAndAPlainStartWritesNothing) {
  const std::vector<std::string> user = RegistryDump(HKEY_CURRENT_USER, L"", WineSettings);
  const std::vector<std::string> machine = RegistryDump(HKEY_LOCAL_MACHINE, L"Software");
  HANDLE process = StartProgram(copy.Program(), {});
  ASSERT_NE(process, nullptr);
  std::vector<HWND> windows = WaitForPictrimWindows(1, 20000);
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(MenuBoxState(windows[0]), BST_UNCHECKED);
  EXPECT_EQ(CloseAndWait(windows[0]), 0u);
  CloseHandle(process);
  EXPECT_EQ(Changes(user, RegistryDump(HKEY_CURRENT_USER, L"", WineSettings)), std::vector<std::string>());
  EXPECT_EQ(Changes(machine, RegistryDump(HKEY_LOCAL_MACHINE, L"Software")), std::vector<std::string>());

  ASSERT_EQ(Register().Status, 0u);
  process = StartProgram(copy.Program(), {});
  windows = WaitForPictrimWindows(1, 20000);
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(MenuBoxState(windows[0]), BST_CHECKED);
  EXPECT_EQ(CloseAndWait(windows[0]), 0u);
  CloseHandle(process);
}

}  // namespace
