#pragma once
// The base of every window object of the layer. A control object is made on the heap
// by its kind's Create function and belongs to its window handle: it is deleted when
// the window is destroyed (with its parent, or by Destroy). Callers keep plain
// pointers to controls and never delete them.
#include <windows.h>

#include <functional>
#include <string>

#include "ui/Dpi.h"
#include "ui/Font.h"

namespace ui {

// Left and top within the parent's client area; width and height in pixels.
// Settings and SetBounds give them in the design's pixels (at 96 DPI).
struct Bounds {
  int Left = 0, Top = 0, Width = 0, Height = 0;
};

// Sent (never posted) to run a callable on the window's thread; lParam points at a
// std::function<void()>.
constexpr UINT InvokeMessage = WM_APP + 0x100;

class Control {
 public:
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  HWND Handle() const { return handle_; }
  Control* Parent() const { return parent_; }
  // The object bound to a window of this layer, or null.
  static Control* FromHandle(HWND handle);

  std::string Text() const;
  virtual void SetText(const std::string& text);
  bool Enabled() const;
  void SetEnabled(bool enabled);
  // The window's own visible flag (WS_VISIBLE), independent of its parents.
  bool Visible() const;
  void SetVisible(bool visible);
  // Where the control is, in pixels at its DPI.
  Bounds GetBounds() const;
  // Places the control at `bounds` of the design, scaled to its DPI; the place is kept for
  // a change of DPI.
  void SetBounds(const Bounds& bounds);

  // The DPI the control is laid out for, and a length of the design at it.
  UINT Dpi() const { return dpi_; }
  int Scaled(int value) const { return ScaleToDpi(value, dpi_); }
  // Lays the control out anew for `dpi`: its place and its font. The window does this for
  // every control when it moves to a monitor of another DPI.
  virtual void ApplyDpi(UINT dpi);

  // The control keeps its own font made from these settings (the height is the design's,
  // scaled to the control's DPI); children copy them.
  const FontSpec& GetFontSpec() const { return fontSpec_; }
  void SetFont(const FontSpec& font);
  HFONT FontHandle() const { return font_.Handle(); }
  // Cursor shown while the mouse is over the control; null keeps the class cursor.
  void SetCursor(HCURSOR cursor) { cursor_ = cursor; }
  void Invalidate();
  void Destroy();

  // Runs `action` on the thread that owns the window and returns when it has run.
  // From another thread this sends a message, so the owning thread must be pumping
  // messages; on the owning thread the action runs at once.
  void Invoke(const std::function<void()>& action);

 protected:
  explicit Control(Control* parent);
  virtual ~Control();
  // Font settings for a control without a parent, before its window is created.
  void PresetFont(const FontSpec& font) { fontSpec_ = font; }
  // The DPI of a control without a parent, before its window is created.
  void PresetDpi(UINT dpi) { dpi_ = dpi; }
  // A size in pixels at the control's DPI, the place unchanged (a label fitted to its text).
  void SetPixelSize(int width, int height);

  // Registers one of the layer's own window classes once; all share one procedure.
  static void RegisterOwnClass(const char* className, HCURSOR cursor);
  // Creates a window of one of the layer's own classes, bound to this object. A child's
  // bounds are the design's; a top-level window's are in pixels.
  bool CreateOwnClass(const char* className, const std::string& text, DWORD style,
                      DWORD exStyle, const Bounds& bounds, HWND parentOrOwner);
  // Creates a standard control (STATIC, EDIT, LISTBOX) at `bounds` of the design and
  // subclasses it. A Unicode window keeps its text in wide characters, whatever the code
  // page.
  bool CreateStandard(const char* className, const std::string& text, DWORD style,
                      DWORD exStyle, const Bounds& bounds, bool unicode = false);

  virtual LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT DefaultHandling(UINT message, WPARAM wParam, LPARAM lParam);

  // Notifications and colour requests that the parent hands to the child they are about.
  virtual void HandleCommand(WORD code) { (void)code; }
  // Returns the background brush for WM_CTLCOLOR*, or null for the default.
  virtual HBRUSH HandleControlColor(HDC dc) { (void)dc; return nullptr; }
  // Children of a layer window get their notifications routed to them.
  bool RouteChildMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);

  // Called once when the handle is gone, just before the object is deleted.
  virtual void HandleDestroyed() {}

 private:
  static LRESULT CALLBACK OwnClassProc(HWND handle, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK StandardProc(HWND handle, UINT message, WPARAM wParam, LPARAM lParam,
                                       UINT_PTR id, DWORD_PTR data);
  LRESULT Dispatch(UINT message, WPARAM wParam, LPARAM lParam);
  void Bind(HWND handle);

  Control* parent_ = nullptr;
  HWND handle_ = nullptr;
  bool standard_ = false;
  UINT dpi_ = DesignDpi;
  // The place of a child in the design, once it has one.
  Bounds place_;
  bool placed_ = false;
  FontSpec fontSpec_;
  Font font_;
  HCURSOR cursor_ = nullptr;
};

}  // namespace ui
