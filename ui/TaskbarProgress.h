#pragma once
// What a window's taskbar button shows of a run: the share of it done, that it is paused
// or ended with errors, or nothing. The progress window talks to this interface only, so
// tests can record what it shows.
#include <memory>

namespace ui {

class Window;

class TaskbarProgress {
 public:
  virtual ~TaskbarProgress() = default;
  // `done` of `total` done (the bar's position in its range), in the usual colour, or in
  // the paused or error colour while one of those holds.
  virtual void SetFraction(int done, int total) = 0;
  // Paused (yellow), the share kept; false: the usual colour again.
  virtual void SetPaused(bool paused) = 0;
  // Ended with errors (red), the share kept.
  virtual void SetError() = 0;
  // Nothing on the button.
  virtual void Clear() = 0;
};

// The system's taskbar button of `window` (ITaskbarList3, Windows 7 and later), made again
// whenever the taskbar makes the button anew. Where the interface is missing (older
// systems, a bare Wine prefix, a thread without COM) it shows nothing and nothing fails.
std::unique_ptr<TaskbarProgress> SystemTaskbarProgress(Window& window);

}  // namespace ui
