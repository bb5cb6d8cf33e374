#include "tests/progress/GuiTestSupport.h"

#include <filesystem>
#include <fstream>

#include "platform/BitmapServices.h"
#include "tests/winsupport/WindowTestSupport.h"

namespace guitest {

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

std::string IconName(HWND box) {
  struct Known {
    LPCSTR Id;
    const char* Name;
  };
  const Known icons[] = {{IDI_HAND, "x"}, {IDI_QUESTION, "?"}, {IDI_ASTERISK, "i"}, {IDI_EXCLAMATION, "!"}};
  HWND found = wintest::FindDescendant(box, [](HWND child) {
    return wintest::ClassOf(child) == "Static" && (GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON;
  });
  if (!found) return "-";
  HICON shown = reinterpret_cast<HICON>(SendMessageA(found, STM_GETICON, 0, 0));
  for (const Known& k : icons)
    if (shown && shown == LoadIconA(nullptr, k.Id)) return k.Name;
  return "?icon";
}

// A message box's text is its static control that holds text (the icon's has none).
std::string Describe(HWND box) {
  std::string text;
  for (const std::string& t : wintest::StaticTexts(box)) {
    if (!t.empty()) {
      text = t;
      break;
    }
  }
  const bool yesNo = GetDlgItem(box, IDYES) && GetDlgItem(box, IDNO);
  return text + " [" + IconName(box) + (yesNo ? " yes/no]" : " ok]");
}

}  // namespace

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
    for (HWND dialog : wintest::OwnDialogs()) Handle(dialog);
    Sleep(20);
  }
}

void Watcher::Handle(HWND dialog) {
  // Let the dialog finish building its controls.
  Sleep(30);
  if (!IsWindow(dialog)) return;
  const bool isMessageBox = wintest::TextOf(dialog) == "Pictrim";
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
    wintest::PostButton(dialog, button);
  } else if (expected) {
    HWND field = wintest::FileNameField(dialog);
    if (!reply.Folder.empty()) {
      // A folder typed and accepted makes the dialog show that folder.
      SendMessageA(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(reply.Folder.c_str()));
      wintest::PostButton(dialog, IDOK);
      Sleep(300);
    }
    SendMessageA(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(reply.Typed.c_str()));
    wintest::PostButton(dialog, IDOK);
  } else {
    wintest::PostButton(dialog, IDCANCEL);
  }
  // Wait for it to go, so that it is not answered twice.
  wintest::WaitGone(dialog, 5000);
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
  // Paths are UTF-8, as the program's texts.
  std::ifstream in(std::filesystem::u8path(path), std::ios::binary | std::ios::ate);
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
