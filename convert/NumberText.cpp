#include "convert/NumberText.h"

#include <cstdio>

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// 10 to the power n by squaring, with only the basic double operations, so both
// builds give the same bits; a negative power is the reciprocal.
double PowerOfTen(int32_t n) {
  uint32_t magnitude = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
  double result = 1.0;
  double base = 10.0;
  while (magnitude != 0) {
    if (magnitude & 1u) result *= base;
    base *= base;
    magnitude >>= 1;
  }
  return n < 0 ? 1.0 / result : result;
}

}  // namespace

double TextToFloat(const std::string& text) {
  size_t i = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) i = 1;
  double value = 0.0;
  double scale = 1.0;
  bool fraction = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (IsDigit(c)) {
      const int digit = c - '0';
      if (fraction) {
        scale *= 0.1;
        value += digit * scale;
      } else {
        value = value * 10.0 + digit;
      }
    } else if (c == '.') {
      if (fraction) break;
      fraction = true;
    } else if (c == 'E' || c == 'e') {
      value *= PowerOfTen(TextToInt(text.substr(i + 1)));
      break;
    }
  }
  return negative ? -value : value;
}

double ZoomTextToFloat(const std::string& text) {
  std::string pointed = text;
  for (char& c : pointed)
    if (c == ',') c = '.';
  return TextToFloat(pointed);
}

int32_t TextToInt(const std::string& text) {
  size_t i = 0;
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    i = 1;
  }
  uint32_t value = 0;
  for (; i < text.size() && IsDigit(text[i]); ++i) value = value * 10u + static_cast<uint32_t>(text[i] - '0');
  if (negative) value = 0u - value;
  return static_cast<int32_t>(value);
}

std::string ElapsedText(uint32_t startTicks, uint32_t nowTicks) {
  const uint32_t elapsed = nowTicks - startTicks;
  char text[32];
  std::snprintf(text, sizeof text, "%02lu:%02lu:%02lu", static_cast<unsigned long>(elapsed / 3600000u),
                static_cast<unsigned long>(elapsed / 60000u % 60u),
                static_cast<unsigned long>(elapsed / 1000u % 60u));
  return text;
}
