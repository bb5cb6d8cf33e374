#include "ui/Font.h"

#include "ui/Dpi.h"

namespace ui {

Font::Font(const FontSpec& settings, UINT dpi)
    : handle_(CreateFontA(ScaleToDpi(settings.Height, dpi), 0, 0, 0, FW_NORMAL, FALSE, settings.Underline ? TRUE : FALSE, FALSE,
                          settings.Charset, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                          DEFAULT_PITCH | FF_DONTCARE, settings.Face.c_str())) {}

}  // namespace ui
