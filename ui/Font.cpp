#include "ui/Font.h"

namespace ui {

Font::Font(const FontSpec& settings)
    : handle_(CreateFontA(settings.Height, 0, 0, 0, FW_NORMAL, FALSE, settings.Underline ? TRUE : FALSE, FALSE,
                          settings.Charset, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                          DEFAULT_PITCH | FF_DONTCARE, settings.Face.c_str())) {}

}  // namespace ui
