#include "ui/Font.h"

#include <utility>

namespace ui {

Font::Font(const FontSpec& settings) {
  handle_ = CreateFontA(settings.Height, 0, 0, 0, FW_NORMAL, FALSE,
                        settings.Underline ? TRUE : FALSE, FALSE, settings.Charset, OUT_DEFAULT_PRECIS,
                        CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                        settings.Face.c_str());
}

Font::~Font() {
  if (handle_) DeleteObject(handle_);
}

Font::Font(Font&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

Font& Font::operator=(Font&& other) noexcept {
  if (this != &other) {
    if (handle_) DeleteObject(handle_);
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

}  // namespace ui
