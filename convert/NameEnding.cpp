#include "convert/NameEnding.h"

#include <cstdint>
#include <cstring>

namespace {

// The length of the UTF-8 sequence at `at` (1 to 4), or 0 when it is not a well-formed
// one: a stray continuation byte, a cut sequence, an overlong form, a surrogate or a
// value beyond U+10FFFF. `code` receives the character.
size_t SequenceAt(const std::string& text, size_t at, uint32_t& code) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  size_t length;
  uint32_t least;
  if (lead < 0x80) {
    code = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, least = 0x80, code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, least = 0x800, code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, least = 0x10000, code = lead & 0x07;
  } else {
    return 0;
  }
  if (text.size() - at < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(at + i) & 0x3F);
  }
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

// C0 and C1 control characters and DEL.
bool IsControl(uint32_t code) { return code < 0x20 || (code >= 0x7F && code <= 0x9F); }

}  // namespace

bool NameEndingValid(const std::string& text) {
  int characters = 0;
  for (size_t at = 0; at < text.size();) {
    uint32_t code = 0;
    const size_t length = SequenceAt(text, at, code);
    if (length == 0 || IsControl(code)) return false;
    if (code < 0x80 && std::strchr("\\/:*?\"<>|", static_cast<char>(code))) return false;
    if (++characters > NameEndingLimit) return false;
    at += length;
  }
  return true;
}
