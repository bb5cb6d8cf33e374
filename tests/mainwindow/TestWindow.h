#pragma once
// Builds the program's main window in-process for one test and takes it down after.
#include <gtest/gtest.h>

#include <windows.h>

#include "app/MainWindow.h"
#include "ui/MessageLoop.h"

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = BuildMainWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(TheMainWindow, window);
  }
  void TearDown() override {
    if (TheMainWindow) TheMainWindow->Form->Destroy();
    // Also takes the quit message that closing the main window posts.
    ui::ProcessMessages();
    EXPECT_EQ(TheMainWindow, nullptr);
  }

  MainWindow* window = nullptr;
};

// Rectangle relative to the parent's client area.
inline RECT RectInParent(HWND handle) {
  RECT rect{};
  GetWindowRect(handle, &rect);
  MapWindowPoints(HWND_DESKTOP, GetParent(handle), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}
