// Checks the programs of an unpacked release: release_check FOLDER. Run by
// check.sh in a fresh Wine prefix, on what tools/package put in the zip.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Version.h"
#include "platform/WideText_win.h"

namespace {

// Checks two Windows programs in a folder from the outside: their version resource, PE headers and
// icon are read from the files, and the windowed one is then started and closed. main stores the
// folder here before the tests run, and ProgramPath builds each path from it. The first three
// tests go through the table of programs and never run them, while the last one starts a process
// and finds its window by enumeration.
std::wstring Folder;

std::wstring ProgramPath(const wchar_t* name) { return Folder + L"\\" + name; }

struct Program {
  const wchar_t* File;
  const char* Description;
};
const Program Programs[] = {
    {L"pictrim.exe", "Pictrim, a batch picture resizer"},
    {L"pictrim-batch.exe", "pictrim-batch, the console runner of Pictrim"},
};

// Looks up one string of the language and code page block named in the key; a string that is
// absent or empty gives "(none)", so a comparison fails with readable text. The reported length
// counts the closing null, hence length - 1.
std::string VersionString(const std::vector<BYTE>& info, const wchar_t* name) {
  void* value = nullptr;
  UINT length = 0;
  const std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
  if (!VerQueryValueW(info.data(), key.c_str(), &value, &length) || length == 0) return "(none)";
  return platform::Narrow(std::wstring(static_cast<const wchar_t*>(value), length - 1));
}

TEST(Release, BothProgramsCarryTheProjectsVersion) {
  for (const Program& p : Programs) {
    SCOPED_TRACE(platform::Narrow(p.File));
    const std::wstring path = ProgramPath(p.File);
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), nullptr);
    ASSERT_GT(size, 0u);
    // VerQueryValueW returns pointers into this block, so it has to outlive fixed and the lookups
    // below.
    std::vector<BYTE> info(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, info.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    // The major number sits in the high word and the minor in the low one: 1.2 would be
    // 0x00010002. The next check also requires the word after the patch number to be 0.
    EXPECT_EQ(fixed->dwFileVersionMS, DWORD(PICTRIM_VERSION_MAJOR) << 16 | PICTRIM_VERSION_MINOR);
    EXPECT_EQ(fixed->dwFileVersionLS, DWORD(PICTRIM_VERSION_PATCH) << 16);
    EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
    EXPECT_EQ(VersionString(info, L"FileVersion"), PICTRIM_VERSION);
    EXPECT_EQ(VersionString(info, L"ProductVersion"), PICTRIM_VERSION);
    EXPECT_EQ(VersionString(info, L"ProductName"), "Pictrim");
    EXPECT_EQ(VersionString(info, L"FileDescription"), p.Description);
    EXPECT_EQ(VersionString(info, L"OriginalFilename"), platform::Narrow(p.File));
    EXPECT_EQ(VersionString(info, L"LegalCopyright"), "Copyright (C) 2026 The Pictrim developers");
  }
}

// The PE headers: large-address aware, no link time, no debug sections left.
TEST(Release, ProgramsAreLargeAddressAwareStrippedAndUndated) {
  for (const Program& p : Programs) {
    SCOPED_TRACE(platform::Narrow(p.File));
    HANDLE file = CreateFileW(ProgramPath(p.File).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                              nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    std::vector<uint8_t> bytes(GetFileSize(file, nullptr));
    DWORD read = 0;
    const BOOL ok = ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
    CloseHandle(file);
    ASSERT_TRUE(ok && read == bytes.size());
    ASSERT_GT(bytes.size(), 0x400u);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(bytes.data());
    ASSERT_EQ(dos->e_magic, IMAGE_DOS_SIGNATURE);
    // The signature and file header have the same layout in 32-bit and 64-bit programs, so the
    // Machine check below holds whichever kind the file is.
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(bytes.data() + dos->e_lfanew);
    ASSERT_EQ(nt->Signature, IMAGE_NT_SIGNATURE);
    EXPECT_EQ(nt->FileHeader.Machine, IMAGE_FILE_MACHINE_I386);
    EXPECT_TRUE(nt->FileHeader.Characteristics & IMAGE_FILE_LARGE_ADDRESS_AWARE);
    EXPECT_EQ(nt->FileHeader.TimeDateStamp, 0u);
    EXPECT_EQ(nt->FileHeader.PointerToSymbolTable, 0u) << "symbols left in the program";
    const auto* section = IMAGE_FIRST_SECTION(nt);
    for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i) {
      // A section name fills up to 8 bytes and has no closing null when it uses all of them, so
      // the length is bounded.
      const std::string name(reinterpret_cast<const char*>(section[i].Name),
                             strnlen(reinterpret_cast<const char*>(section[i].Name), 8));
      // rfind from position 0 tests the prefix only: ".debug_x" gives 0, ".text" gives npos.
      EXPECT_NE(name.rfind(".debug", 0), 0u) << name;
    }
  }
}

// Icon 101 of both programs: 16, 24, 32, 48 and 256 pixels, 32 bits with alpha; the
// system makes an icon of each size from it.
TEST(Release, IconHasEverySizeInFullColour) {
  for (const Program& p : Programs) {
    SCOPED_TRACE(platform::Narrow(p.File));
    // Mapped as data, the program's resources can be read without running any of its code.
    HMODULE module = LoadLibraryExW(ProgramPath(p.File).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr);
    HRSRC group = FindResourceW(module, MAKEINTRESOURCEW(101), MAKEINTRESOURCEW(14));  // RT_GROUP_ICON
    ASSERT_NE(group, nullptr);
    const auto* dir = static_cast<const BYTE*>(LockResource(LoadResource(module, group)));
    ASSERT_NE(dir, nullptr);
    // The directory starts with a 6-byte header whose last two bytes are the image count, low byte
    // first: 5, 0 means 5. Entries of 14 bytes follow.
    const int count = dir[4] | dir[5] << 8;
    std::vector<int> sides;
    for (int i = 0; i < count; ++i) {
      const BYTE* entry = dir + 6 + 14 * i;  // GRPICONDIRENTRY
      // The width is a single byte, so 256 is stored as 0.
      sides.push_back(entry[0] ? entry[0] : 256);
      EXPECT_EQ(entry[6] | entry[7] << 8, 32) << "bits of the " << sides.back() << " pixel image";
    }
    // Order counts as well: the images must be listed from small to large, with no others among
    // them.
    EXPECT_EQ(sides, (std::vector<int>{16, 24, 32, 48, 256}));
    for (int side : {16, 24, 32, 48, 256}) {
      HICON icon = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(101), IMAGE_ICON, side, side, 0));
      ASSERT_NE(icon, nullptr) << side;
      ICONINFO info{};
      ASSERT_TRUE(GetIconInfo(icon, &info));
      BITMAP colour{};
      GetObjectW(info.hbmColor, sizeof colour, &colour);
      EXPECT_EQ(colour.bmWidth, side);
      EXPECT_EQ(colour.bmHeight, side);
      // GetIconInfo hands out new bitmaps that belong to the caller, apart from the icon itself.
      DeleteObject(info.hbmColor);
      DeleteObject(info.hbmMask);
      DestroyIcon(icon);
    }
    FreeLibrary(module);
  }
}

// Process is filled in by the caller as the id to look for; Window stays null until the callback
// finds a match.
struct Found {
  DWORD Process;
  HWND Window;
};

// Called for each top-level window; FALSE ends the enumeration at the first visible one of the
// wanted process with exactly this caption.
BOOL CALLBACK FindProcessWindow(HWND window, LPARAM context) {
  auto* found = reinterpret_cast<Found*>(context);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  wchar_t caption[64] = {};
  GetWindowTextW(window, caption, 64);
  if (process == found->Process && IsWindowVisible(window) && std::wstring(caption) == L"Pictrim (Version 0.9)") {
    found->Window = window;
    return FALSE;
  }
  return TRUE;
}

TEST(Release, PictrimOpensItsWindowAndClosesCleanly) {
  // The quotes keep a folder with spaces in one argument. CreateProcessW may write to the command
  // line, so it gets a modifiable buffer.
  std::wstring command = L"\"" + ProgramPath(L"pictrim.exe") + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, Folder.c_str(), &startup,
                             &process));
  WaitForInputIdle(process.hProcess, 20000);
  Found found{process.dwProcessId, nullptr};
  // An idle process need not show its window yet, so this polls up to 200 times, 100 ms apart.
  for (int i = 0; i < 200 && !found.Window; ++i) {
    EnumWindows(FindProcessWindow, reinterpret_cast<LPARAM>(&found));
    if (!found.Window) Sleep(100);
  }
  ASSERT_NE(found.Window, nullptr) << "no visible main window within 20 s";
  RECT client{};
  GetClientRect(found.Window, &client);
  // A client rectangle starts at 0, 0, so right and bottom are its width and height.
  EXPECT_EQ(client.right, 445);
  EXPECT_EQ(client.bottom, 491);  // the design's 291 and the seven added rows
  PostMessageW(found.Window, WM_CLOSE, 0, 0);
  EXPECT_EQ(WaitForSingleObject(process.hProcess, 20000), WAIT_OBJECT_0);
  // Starting from 1 makes the check fail if the exit code can't be read.
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  EXPECT_EQ(code, 0u);
  // Still running after the 20 s wait, the process is ended here so it does not outlive the test.
  if (code == STILL_ACTIVE) TerminateProcess(process.hProcess, 1);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
}

}  // namespace

int main(int argc, char** argv) {
  // Takes the test framework's own flags out of argv first, so the count below sees only the
  // folder.
  testing::InitGoogleTest(&argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: release_check FOLDER\n");
    return 2;
  }
  Folder = platform::Widen(argv[1]);
  return RUN_ALL_TESTS();
}
