#include "tests/progress/GuiTestSupport.h"

#include <filesystem>
#include <fstream>

#include "platform/BitmapServices.h"
#include "ui/MessageLoop.h"

namespace guitest {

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

Reply Answer(const std::string& text, int button) {
  Reply r;
  r.Text = text;
  r.Button = button;
  return r;
}

Reply OpenFiles(const std::string& folder, const std::string& typed) {
  Reply r;
  r.Text = "open";
  r.OpenDialog = true;
  r.Folder = folder;
  r.Typed = typed;
  return r;
}

namespace {

std::string WindowText(HWND handle) {
  char text[4096] = {};
  GetWindowTextA(handle, text, sizeof text);
  return text;
}

std::string ClassOf(HWND handle) {
  char name[64] = {};
  GetClassNameA(handle, name, sizeof name);
  return name;
}

BOOL CALLBACK CollectDialog(HWND handle, LPARAM list) {
  DWORD pid = 0;
  GetWindowThreadProcessId(handle, &pid);
  if (pid == GetCurrentProcessId() && IsWindowVisible(handle) && ClassOf(handle) == "#32770")
    reinterpret_cast<std::vector<HWND>*>(list)->push_back(handle);
  return TRUE;
}

// The text of a message box: its static control that holds text (the icon's has none).
BOOL CALLBACK FindBoxText(HWND child, LPARAM out) {
  if (ClassOf(child) == "Static") {
    std::string text = WindowText(child);
    if (!text.empty()) {
      *reinterpret_cast<std::string*>(out) = text;
      return FALSE;
    }
  }
  return TRUE;
}

BOOL CALLBACK FindIcon(HWND child, LPARAM out) {
  if (ClassOf(child) == "Static" && (GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
    *reinterpret_cast<HWND*>(out) = child;
    return FALSE;
  }
  return TRUE;
}

std::string IconName(HWND box) {
  struct Known {
    LPCSTR Id;
    const char* Name;
  };
  const Known icons[] = {{IDI_HAND, "x"}, {IDI_QUESTION, "?"}, {IDI_ASTERISK, "i"}, {IDI_EXCLAMATION, "!"}};
  HWND found = nullptr;
  EnumChildWindows(box, &FindIcon, reinterpret_cast<LPARAM>(&found));
  if (!found) return "-";
  HICON shown = reinterpret_cast<HICON>(SendMessageA(found, STM_GETICON, 0, 0));
  for (const Known& k : icons)
    if (shown && shown == LoadIconA(nullptr, k.Id)) return k.Name;
  return "?icon";
}

std::string Describe(HWND box) {
  std::string text;
  EnumChildWindows(box, &FindBoxText, reinterpret_cast<LPARAM>(&text));
  const bool yesNo = GetDlgItem(box, IDYES) && GetDlgItem(box, IDNO);
  return text + " [" + IconName(box) + (yesNo ? " yes/no]" : " ok]");
}

void Press(HWND dialog, int button) {
  PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, button)));
}

// The file-name field of the open-file dialog: the edit of combo box 0x47C, or the
// plain edit 0x480 of dialogs without the combo box.
HWND FileNameField(HWND dialog) {
  HWND combo = GetDlgItem(dialog, 0x47C);
  if (combo) return combo;
  return GetDlgItem(dialog, 0x480);
}

}  // namespace

std::vector<HWND> OpenDialogs() {
  std::vector<HWND> list;
  EnumWindows(&CollectDialog, reinterpret_cast<LPARAM>(&list));
  return list;
}

Watcher::Watcher(std::vector<Reply> script) : script_(std::move(script)) {
  thread_ = std::thread([this] { Run(); });
}

Watcher::~Watcher() {
  stop_ = true;
  thread_.join();
}

void Watcher::Expect(std::vector<Reply> more) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (Reply& r : more) script_.push_back(std::move(r));
}

std::vector<std::string> Watcher::Seen() {
  std::lock_guard<std::mutex> lock(mutex_);
  return seen_;
}

bool Watcher::Finished() {
  std::lock_guard<std::mutex> lock(mutex_);
  return next_ == script_.size();
}

void Watcher::Run() {
  while (!stop_) {
    for (HWND dialog : OpenDialogs()) Handle(dialog);
    Sleep(20);
  }
}

void Watcher::Handle(HWND dialog) {
  // Let the dialog finish building its controls.
  Sleep(30);
  if (!IsWindow(dialog)) return;
  const bool isMessageBox = WindowText(dialog) == "Pictrim";
  Reply reply;
  bool expected = false;
  std::string record;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const Reply* next = next_ < script_.size() ? &script_[next_] : nullptr;
    if (isMessageBox) {
      record = Describe(dialog);
      const std::string text = record.substr(0, record.rfind(" ["));
      expected = next && !next->OpenDialog && next->Text == text;
    } else {
      record = "open";
      expected = next && next->OpenDialog;
    }
    if (expected) reply = script_[next_++];
    seen_.push_back(expected ? record : "!" + record);
  }
  if (isMessageBox) {
    int button = reply.Button;
    if (!expected) button = GetDlgItem(dialog, IDNO) ? IDNO : IDOK;
    Press(dialog, button);
  } else if (expected) {
    HWND field = FileNameField(dialog);
    if (!reply.Folder.empty()) {
      // A folder typed and accepted makes the dialog show that folder.
      SendMessageA(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(reply.Folder.c_str()));
      Press(dialog, IDOK);
      Sleep(300);
    }
    SendMessageA(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(reply.Typed.c_str()));
    Press(dialog, IDOK);
  } else {
    Press(dialog, IDCANCEL);
  }
  // Wait for it to go, so that it is not answered twice.
  for (int i = 0; i < 500 && IsWindow(dialog) && IsWindowVisible(dialog); ++i) Sleep(10);
}

void RemoveTree(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::exists(path, ec)) return;
  for (auto& entry : fs::recursive_directory_iterator(path, ec))
    SetFileAttributesA(entry.path().string().c_str(), FILE_ATTRIBUTE_NORMAL);
  fs::remove_all(path, ec);
}

bool WriteTestBmp(const std::string& path, int width, int height) {
  const uint32_t stride = (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
  const uint32_t size = 54 + stride * static_cast<uint32_t>(height);
  std::vector<uint8_t> file(size, 0);
  auto put16 = [&](size_t at, uint32_t v) {
    file[at] = static_cast<uint8_t>(v);
    file[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  auto put32 = [&](size_t at, uint32_t v) {
    put16(at, v & 0xFFFF);
    put16(at + 2, v >> 16);
  };
  file[0] = 'B';
  file[1] = 'M';
  put32(2, size);
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<uint32_t>(width));
  put32(22, static_cast<uint32_t>(height));
  put16(26, 1);
  put16(28, 24);
  put32(34, stride * static_cast<uint32_t>(height));
  for (int y = 0; y < height; ++y) {
    uint8_t* row = &file[54 + stride * static_cast<uint32_t>(y)];
    for (int x = 0; x < width; ++x) {
      row[3 * x] = static_cast<uint8_t>(x * 7 + y);
      row[3 * x + 1] = static_cast<uint8_t>(y * 5);
      row[3 * x + 2] = static_cast<uint8_t>((x ^ y) * 3);
    }
  }
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  return static_cast<bool>(out);
}

BmpInfo ReadBmpInfo(const std::string& path) {
  BmpInfo info;
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return info;
  info.FileSize = static_cast<uint64_t>(in.tellg());
  in.seekg(0);
  uint8_t header[54] = {};
  if (!in.read(reinterpret_cast<char*>(header), sizeof header)) return info;
  auto get32 = [&](int at) {
    return static_cast<uint32_t>(header[at]) | static_cast<uint32_t>(header[at + 1]) << 8 |
           static_cast<uint32_t>(header[at + 2]) << 16 | static_cast<uint32_t>(header[at + 3]) << 24;
  };
  info.Valid = header[0] == 'B' && header[1] == 'M' && get32(2) == info.FileSize;
  info.Width = static_cast<int32_t>(get32(18));
  info.Height = static_cast<int32_t>(get32(22));
  info.BitCount = static_cast<uint16_t>(header[28] | header[29] << 8);
  return info;
}

uint64_t Bmp24Size(int width, int height) {
  return 54 + static_cast<uint64_t>((width * 3 + 3) & ~3) * static_cast<uint64_t>(height);
}

namespace {

BOOL CALLBACK CountChild(HWND, LPARAM count) {
  ++*reinterpret_cast<long*>(count);
  return TRUE;
}

BOOL CALLBACK CountWindow(HWND handle, LPARAM count) {
  DWORD pid = 0;
  GetWindowThreadProcessId(handle, &pid);
  if (pid != GetCurrentProcessId()) return TRUE;
  ++*reinterpret_cast<long*>(count);
  EnumChildWindows(handle, &CountChild, count);
  return TRUE;
}

}  // namespace

GuiObjects CountGuiObjects() {
  GuiObjects objects;
  objects.Gdi = static_cast<long>(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS));
  objects.User = static_cast<long>(GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS));
  if (objects.Gdi == 0) objects.Gdi = platform::LiveBitmapObjects();
  if (objects.User == 0) EnumWindows(&CountWindow, reinterpret_cast<LPARAM>(&objects.User));
  return objects;
}

}  // namespace guitest
