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

constexpr uint64_t MaxBytes = ~uint64_t(0);

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// `number` (digits with at most one point, a digit somewhere) times `unit`, a power of ten,
// in whole bytes: exactly, the fraction's digits beyond the unit's dropped.
bool DecimalTimes(const std::string& number, uint64_t unit, uint64_t& bytes) {
  const size_t point = number.find('.');
  const std::string whole = number.substr(0, point);
  const std::string fraction = point == std::string::npos ? std::string() : number.substr(point + 1);
  if (whole.empty() && fraction.empty()) return false;
  uint64_t value = 0;
  for (char c : whole) {
    if (!IsDigit(c) || value > (MaxBytes - 9) / 10) return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  if (value > MaxBytes / unit) return false;
  value *= unit;
  uint64_t part = 0;
  uint64_t scale = unit;
  for (char c : fraction) {
    if (!IsDigit(c)) return false;
    if (scale == 1) continue;
    scale /= 10;
    part += scale * static_cast<uint64_t>(c - '0');
  }
  if (part > MaxBytes - value) return false;
  bytes = value + part;
  return true;
}

}  // namespace

bool ParseByteSize(const std::string& text, uint64_t& bytes) {
  size_t digits = text.size();
  while (digits > 0 && !IsDigit(text[digits - 1]) && text[digits - 1] != '.') --digits;
  std::string unit = text.substr(digits);
  for (char& c : unit) c = Lower(c);
  const uint64_t scale = unit.empty() ? 1 : unit == "k" || unit == "kb" ? 1000 : unit == "m" || unit == "mb" ? 1000000 : 0;
  return scale != 0 && DecimalTimes(text.substr(0, digits), scale, bytes);
}

bool ParseKilobytes(const std::string& text, uint64_t& bytes) {
  size_t first = 0, last = text.size();
  while (first < last && text[first] == ' ') ++first;
  while (last > first && text[last - 1] == ' ') --last;
  std::string number = text.substr(first, last - first);
  for (char& c : number)
    if (c == ',') c = '.';
  return DecimalTimes(number, 1000, bytes);
}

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
