#pragma once
// Fonts by face, height, charset and underline, each owned by one object.
#include <windows.h>

#include <string>

#include "platform/Gdi_win.h"

namespace ui {

struct FontSpec {
  std::string Face = "Comic Sans MS";
  int Height = -12;  // logical height: negative is character height, positive cell height
  BYTE Charset = DEFAULT_CHARSET;
  bool Underline = false;
};

// Owns one HFONT made from a FontSpec, its height the design's (at 96 DPI) scaled to `dpi`.
class Font {
 public:
  Font() = default;
  Font(const FontSpec& settings, UINT dpi);

  HFONT Handle() const { return handle_.Get(); }

 private:
  platform::FontObject handle_;
};

}  // namespace ui
