#pragma once
// Builds the program's main window in-process for one test, as the program starts it
// without a settings file, and takes it down after.
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/MainWindow.h"
#include "ui/MessageLoop.h"

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = BuildMainWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(TheMainWindow, window);
    // A settings file that is not there: the window as it starts the first time.
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    NoSettings = std::string(temp) + "pictrim-first-start-" +
                 testing::UnitTest::GetInstance()->current_test_info()->name() + ".ini";
    DeleteFileA(NoSettings.c_str());
    KeepSettingsIn(*window, NoSettings);
  }
  void TearDown() override {
    if (TheMainWindow) TheMainWindow->Form->Destroy();
    // Also takes the quit message that closing the main window posts.
    ui::ProcessMessages();
    EXPECT_EQ(TheMainWindow, nullptr);
    DeleteFileA(NoSettings.c_str());
  }

  // The window built anew, as the program starts, keeping its choices in `path`. The
  // window before it goes as at the program's end.
  void Restart(const std::filesystem::path& path) {
    window->Form->Destroy();
    ui::ProcessMessages();
    window = BuildMainWindow();
    ASSERT_NE(window, nullptr);
    KeepSettingsIn(*window, path.u8string());
  }

  MainWindow* window = nullptr;
  std::string NoSettings;
};

// The folder of the running program, with its trailing backslash.
inline std::string ProgramFolder() {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string text = path;
  return text.substr(0, text.rfind('\\') + 1);
}

// Rectangle relative to the parent's client area.
inline RECT RectInParent(HWND handle) {
  RECT rect{};
  GetWindowRect(handle, &rect);
  MapWindowPoints(HWND_DESKTOP, GetParent(handle), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

// Drops the paths on the window as Explorer does: WM_DROPFILES with a DROPFILES block
// of wide paths, which the window frees.
inline void Drop(HWND window, const std::vector<std::filesystem::path>& paths) {
  std::wstring list;
  for (const auto& p : paths) list += p.wstring() + L'\0';
  list += L'\0';
  HGLOBAL memory = GlobalAlloc(GHND, sizeof(DROPFILES) + list.size() * sizeof(wchar_t));
  ASSERT_NE(memory, nullptr);
  auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
  drop->pFiles = sizeof(DROPFILES);
  drop->fWide = TRUE;
  std::memcpy(drop + 1, list.data(), list.size() * sizeof(wchar_t));
  GlobalUnlock(memory);
  SendMessageW(window, WM_DROPFILES, reinterpret_cast<WPARAM>(memory), 0);
}
