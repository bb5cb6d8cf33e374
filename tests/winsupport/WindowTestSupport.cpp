#include "tests/winsupport/WindowTestSupport.h"

#include "platform/Gdi_win.h"
#include "ui/Control.h"
#include "ui/Dpi.h"
#include "ui/MessageLoop.h"

namespace wintest {

bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs) {
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  for (;;) {
    ui::ProcessMessages();
    if (done()) return true;
    if (GetTickCount64() >= deadline) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
}

void PumpFor(DWORD milliseconds) {
  PumpUntil([] { return false; }, milliseconds);
}

int AtDpiOf(HWND window, int design) { return ui::ScaleToDpi(design, ui::DpiOfWindow(window)); }

RECT AtDpiOf(HWND window, const RECT& design) {
  const LONG left = AtDpiOf(window, design.left), top = AtDpiOf(window, design.top);
  return {left, top, left + AtDpiOf(window, design.right - design.left),
          top + AtDpiOf(window, design.bottom - design.top)};
}

std::string ClassOf(HWND window) {
  char name[256] = {};
  GetClassNameA(window, name, sizeof name);
  return name;
}

std::string TextOf(HWND window) {
  std::string text(static_cast<size_t>(GetWindowTextLengthA(window)) + 1, '\0');
  text.resize(static_cast<size_t>(GetWindowTextA(window, &text[0], static_cast<int>(text.size()))));
  return text;
}

bool IsOwnWindow(HWND window) {
  DWORD process = 0;
  return window && GetWindowThreadProcessId(window, &process) != 0 && process == GetCurrentProcessId();
}

namespace {

struct DialogSearch {
  DWORD Thread;
  std::vector<HWND> Found;
};

BOOL CALLBACK CollectDialog(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<DialogSearch*>(data);
  DWORD process = 0;
  const DWORD thread = GetWindowThreadProcessId(window, &process);
  if (process == GetCurrentProcessId() && (search->Thread == 0 || thread == search->Thread) &&
      IsWindowVisible(window) && ClassOf(window) == "#32770")
    search->Found.push_back(window);
  return TRUE;
}

struct ChildSearch {
  const std::function<bool(HWND)>* Match;
  HWND Hit;
};

BOOL CALLBACK FindMatch(HWND child, LPARAM data) {
  auto* search = reinterpret_cast<ChildSearch*>(data);
  if (!(*search->Match)(child)) return TRUE;
  search->Hit = child;
  return FALSE;
}

BOOL CALLBACK CollectStatic(HWND child, LPARAM data) {
  if (ClassOf(child) == "Static") reinterpret_cast<std::vector<std::string>*>(data)->push_back(TextOf(child));
  return TRUE;
}

constexpr int FileNameCombo = 0x47C;
constexpr int FileNameEdit = 0x480;

WPARAM ClickOf(int button) { return MAKEWPARAM(button, BN_CLICKED); }

}  // namespace

std::vector<HWND> OwnDialogs(DWORD thread) {
  DialogSearch search{thread, {}};
  EnumWindows(&CollectDialog, reinterpret_cast<LPARAM>(&search));
  return search.Found;
}

HWND FindDescendant(HWND parent, const std::function<bool(HWND)>& match) {
  ChildSearch search{&match, nullptr};
  EnumChildWindows(parent, &FindMatch, reinterpret_cast<LPARAM>(&search));
  return search.Hit;
}

std::vector<std::string> StaticTexts(HWND dialog) {
  std::vector<std::string> texts;
  EnumChildWindows(dialog, &CollectStatic, reinterpret_cast<LPARAM>(&texts));
  return texts;
}

HWND FileNameField(HWND dialog) {
  HWND field = GetDlgItem(dialog, FileNameCombo);
  if (!field) field = GetDlgItem(dialog, FileNameEdit);
  if (!field) return nullptr;
  HWND edit = FindWindowExA(field, nullptr, "Edit", nullptr);
  return edit ? edit : field;
}

bool PostButton(HWND dialog, int button) {
  if (!IsOwnWindow(dialog)) return false;
  return PostMessageA(dialog, WM_COMMAND, ClickOf(button), reinterpret_cast<LPARAM>(GetDlgItem(dialog, button))) != 0;
}

bool SendButton(HWND dialog, int button, UINT timeoutMs) {
  if (!IsOwnWindow(dialog)) return false;
  DWORD_PTR result = 0;
  return SendMessageTimeoutA(dialog, WM_COMMAND, ClickOf(button), reinterpret_cast<LPARAM>(GetDlgItem(dialog, button)),
                             SMTO_NORMAL, timeoutMs, &result) != 0;
}

bool WaitGone(HWND dialog, DWORD timeoutMs) {
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  while (IsWindow(dialog) && IsWindowVisible(dialog)) {
    if (GetTickCount64() >= deadline) return false;
    Sleep(10);
  }
  return true;
}

COLORREF PixelOf(ui::Control& control, int x, int y) {
  const platform::WindowDc screen;
  const platform::MemoryDc memory(screen.Get());
  const ui::Bounds b = control.GetBounds();
  const platform::GdiBitmap bitmap(CreateCompatibleBitmap(screen.Get(), b.Width, b.Height));
  const platform::Selection selected(memory.Get(), bitmap.Get());
  SendMessageA(control.Handle(), WM_PRINTCLIENT, reinterpret_cast<WPARAM>(memory.Get()), PRF_CLIENT);
  return GetPixel(memory.Get(), x, y);
}

}  // namespace wintest
