#pragma once
// The top-level window, its timers and the objects released with it.
#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/Control.h"

namespace ui {

struct WindowSettings {
  std::string Caption;
  int ClientWidth = 300;
  int ClientHeight = 200;
  bool MinimizeBox = true;
  bool MaximizeBox = true;
  bool Sizable = true;
  FontSpec Font;
  // Closing the application's main window ends the message loop.
  bool IsMainWindow = false;
  // Owner window (the window stays above it and is hidden with it); may be null.
  HWND Owner = nullptr;
  // An owned window gets a button of its own on the taskbar (and in Alt+Tab).
  bool TaskbarButton = false;
  // Files dropped from Explorer on the window or any of its controls reach OnDropFiles.
  bool AcceptsFiles = false;
};

class Window;

// A repeating timer of a window; its ticks arrive on the window's thread.
class Timer {
 public:
  std::function<void()> OnTick;

  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  UINT Interval() const { return interval_; }
  void SetInterval(UINT milliseconds);

 private:
  friend class Window;
  Timer(Window& window, UINT_PTR id, UINT interval) : window_(window), id_(id), interval_(interval) {}
  Window& window_;
  UINT_PTR id_;
  UINT interval_;
  bool enabled_ = false;
};

class Window : public Control {
 public:
  // Made hidden; Show puts it on screen.
  static Window* Create(const WindowSettings& settings);

  // Answers a close request (WM_CLOSE): true lets the window be destroyed.
  std::function<bool()> OnCloseQuery;
  // The paths dropped on the window (AcceptsFiles), in the order the drop gives them.
  std::function<void(const std::vector<std::string>& paths)> OnDropFiles;
  // The window is being destroyed; its controls are still there.
  std::function<void()> OnDestroy;
  // The user's session ends (log off, shut down): the process goes without the window
  // being destroyed.
  std::function<void()> OnEndSession;
  // The taskbar has made the window's button (again, after the taskbar itself restarted).
  std::function<void()> OnTaskbarButtonCreated;

  void Show();
  void Hide();
  // Asks the window to close later, from its own message loop.
  void PostClose();

  // The caption's and taskbar's icon (big) and the title bar's (small).
  void SetIcon(HICON big, HICON small);
  // Both icons from the program's icon resource, each at the size the system uses at the
  // window's DPI, and again at a new DPI.
  void SetIconFromResource(int resource);
  // The icon resource the window shows, 0 for none.
  int IconResource() const { return iconResource_; }
  HICON Icon() const;
  HICON SmallIcon() const;
  void SetMaximizeBox(bool present);
  void SetMinimizeBox(bool present);
  // Takes Close off the system menu, which also disables the caption's close button.
  void RemoveCloseCommand();
  // Places the window in the middle of the whole screen (not the work area).
  void CenterOnScreen();
  // No sizing border, no sizing cursors, tracking size fixed at the current size.
  void MakeFixedSize();
  // In pixels at the window's DPI: the settings' client size scaled.
  SIZE ClientSize() const;

  // The window at `dpi`: its client size, frame, font and icons (not its controls).
  void ApplyDpi(UINT dpi) override;

  // A stopped timer; released with the window.
  Timer* CreateTimer(UINT milliseconds);

  // Keeps `object` alive until the window is destroyed; released in reverse order
  // of registration, after all child controls are gone.
  template <class T>
  T* Keep(std::unique_ptr<T> object) {
    T* raw = object.get();
    kept_.push_back(std::make_unique<KeptObject<T>>(std::move(object)));
    return raw;
  }

 protected:
  explicit Window(const WindowSettings& settings);
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  void HandleDestroyed() override;

 private:
  friend class Timer;
  void TakeDroppedFiles(WPARAM dropHandle);
  // The window and every control in it laid out at the new DPI of WM_DPICHANGED, the
  // window placed where the system suggests.
  void MoveToDpi(UINT dpi, const RECT& suggested);
  // The frame's size around the settings' client size at the window's DPI.
  SIZE FrameSize() const;

  struct Kept {
    virtual ~Kept() = default;
  };
  template <class T>
  struct KeptObject : Kept {
    explicit KeptObject(std::unique_ptr<T> o) : object(std::move(o)) {}
    std::unique_ptr<T> object;
  };

  WindowSettings settings_;
  int iconResource_ = 0;
  bool fixedSize_ = false;
  SIZE fixedWindowSize_{};
  std::vector<std::unique_ptr<Timer>> timers_;
  std::vector<std::unique_ptr<Kept>> kept_;
};

}  // namespace ui
