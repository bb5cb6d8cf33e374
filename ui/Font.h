#pragma once
// Fonts by face, height, charset and underline, each owned by one object.
#include <windows.h>

#include <string>

namespace ui {

struct FontSpec {
  std::string Face = "Comic Sans MS";
  int Height = -12;  // logical height: negative is character height, positive cell height
  BYTE Charset = DEFAULT_CHARSET;
  bool Underline = false;
};

// Owns one HFONT made from a FontSpec.
class Font {
 public:
  Font() = default;
  explicit Font(const FontSpec& settings);
  ~Font();
  Font(Font&& other) noexcept;
  Font& operator=(Font&& other) noexcept;
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  HFONT Handle() const { return handle_; }

 private:
  HFONT handle_ = nullptr;
};

}  // namespace ui
