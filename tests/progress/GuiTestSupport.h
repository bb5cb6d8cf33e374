#pragma once
// Helpers of the progress window tests: a watcher thread that answers the program's
// message boxes and the open-file dialog, small file helpers, and counts of GUI objects.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace guitest {

// One expected dialog and how to answer it. A message box is matched by its text;
// the open-file dialog is first taken to `Folder` (when given), then given `Typed`
// in its file-name field and accepted.
struct Reply {
  std::string Text;
  int Button = IDOK;
  bool OpenDialog = false;
  std::string Folder;
  std::string Typed;
};
Reply Answer(const std::string& text, int button);
Reply OpenFiles(const std::string& folder, const std::string& typed);

// Answers this process's dialogs, never another's, from its own thread. Each one is
// recorded as "text [icon buttons]" (message boxes) or "open" (the open-file dialog).
// A dialog the script does not expect next is recorded with a "!" in front and
// answered with No or OK, so that nothing can block a test. Stops on destruction.
class Watcher {
 public:
  explicit Watcher(std::vector<Reply> script = {});
  ~Watcher();
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;

  void Expect(std::vector<Reply> more);
  std::vector<std::string> Seen();
  // True once every scripted reply has been given.
  bool Finished();

 private:
  void Run();
  void Handle(HWND dialog);

  std::mutex mutex_;
  std::vector<Reply> script_;
  size_t next_ = 0;
  std::vector<std::string> seen_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Removes a folder with everything in it, read-only files too (copies of the corpus
// keep its read-only attribute).
void RemoveTree(const std::string& path);

// A 24-bit BMP file of the given size, filled with a pattern, written in code.
bool WriteTestBmp(const std::string& path, int width, int height);

struct BmpInfo {
  bool Valid = false;
  int32_t Width = 0;
  int32_t Height = 0;
  uint16_t BitCount = 0;
  uint64_t FileSize = 0;
};
BmpInfo ReadBmpInfo(const std::string& path);
// File size of an uncompressed 24-bit BMP of the given size.
uint64_t Bmp24Size(int width, int height);

// GDI and USER objects of the process. Wine answers GetGuiResources with 0; there the
// GDI objects are counted in the handle table and the windows of the process stand
// for the USER objects.
struct GuiObjects {
  long Gdi = 0;
  long User = 0;
};
GuiObjects CountGuiObjects();

}  // namespace guitest
