#pragma once
// Builds the program's main window in-process for one test, as the program starts it
// without a settings file, and takes it down after.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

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
