#pragma once
// Owning types for the GDI handles the program makes, so that each is released once, when
// its owner goes, on every way out.
#include <windows.h>

#include <utility>

namespace platform {

// A GDI object (brush, pen, region, bitmap, font), deleted with DeleteObject.
template <class Handle>
class GdiObject {
 public:
  GdiObject() = default;
  explicit GdiObject(Handle handle) : Value(handle) {}
  ~GdiObject() { Reset(); }
  GdiObject(GdiObject&& other) noexcept : Value(std::exchange(other.Value, nullptr)) {}
  GdiObject& operator=(GdiObject&& other) noexcept {
    if (this != &other) Reset(std::exchange(other.Value, nullptr));
    return *this;
  }
  GdiObject(const GdiObject&) = delete;
  GdiObject& operator=(const GdiObject&) = delete;

  Handle Get() const { return Value; }
  explicit operator bool() const { return Value != nullptr; }
  void Reset(Handle handle = nullptr) {
    if (Value) DeleteObject(Value);
    Value = handle;
  }
  // Hands the object to another owner without deleting it.
  Handle Release() { return std::exchange(Value, nullptr); }

 private:
  Handle Value = nullptr;
};

using Brush = GdiObject<HBRUSH>;
using Pen = GdiObject<HPEN>;
using Region = GdiObject<HRGN>;
using GdiBitmap = GdiObject<HBITMAP>;
using FontObject = GdiObject<HFONT>;

// A memory device context compatible with `dc` (with the screen for none), deleted when
// this goes.
class MemoryDc {
 public:
  explicit MemoryDc(HDC dc = nullptr) : Value(CreateCompatibleDC(dc)) {}
  ~MemoryDc() {
    if (Value) DeleteDC(Value);
  }
  MemoryDc(const MemoryDc&) = delete;
  MemoryDc& operator=(const MemoryDc&) = delete;
  HDC Get() const { return Value; }
  explicit operator bool() const { return Value != nullptr; }

 private:
  HDC Value;
};

// The device context of a window (of the screen for none), released when this goes.
class WindowDc {
 public:
  explicit WindowDc(HWND window = nullptr) : Window(window), Value(GetDC(window)) {}
  ~WindowDc() {
    if (Value) ReleaseDC(Window, Value);
  }
  WindowDc(const WindowDc&) = delete;
  WindowDc& operator=(const WindowDc&) = delete;
  HDC Get() const { return Value; }

 private:
  HWND Window;
  HDC Value;
};

// An object selected into a device context while this lives; the one it replaced comes
// back when it goes.
class Selection {
 public:
  Selection(HDC dc, HGDIOBJ object) : Dc(dc), Previous(dc && object ? SelectObject(dc, object) : nullptr) {}
  ~Selection() {
    if (Previous) SelectObject(Dc, Previous);
  }
  Selection(const Selection&) = delete;
  Selection& operator=(const Selection&) = delete;

 private:
  HDC Dc;
  HGDIOBJ Previous;
};

// A kernel object (an event, a thread), closed when this goes.
class KernelHandle {
 public:
  // INVALID_HANDLE_VALUE, what CreateFile gives on failure, is held as no handle.
  explicit KernelHandle(HANDLE handle = nullptr) : Value(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
  ~KernelHandle() {
    if (Value) CloseHandle(Value);
  }
  KernelHandle(KernelHandle&& other) noexcept : Value(other.Value) { other.Value = nullptr; }
  KernelHandle(const KernelHandle&) = delete;
  KernelHandle& operator=(const KernelHandle&) = delete;
  HANDLE Get() const { return Value; }
  explicit operator bool() const { return Value != nullptr; }

 private:
  HANDLE Value;
};

}  // namespace platform
