#include "convert/StrictNumbers.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "convert/NumberText.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Digits with at most one point (and a digit somewhere), then an optional exponent of
// an optional sign and digits: the whole text, nothing else.
bool IsDecimal(const std::string& t) {
  size_t i = 0, digits = 0;
  bool point = false;
  for (; i < t.size() && (IsDigit(t[i]) || t[i] == '.'); ++i) {
    if (t[i] == '.') {
      if (point) return false;
      point = true;
    } else {
      ++digits;
    }
  }
  if (digits == 0) return false;
  if (i == t.size()) return true;
  if (t[i] != 'e' && t[i] != 'E') return false;
  ++i;
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
  if (i == t.size()) return false;
  for (; i < t.size(); ++i)
    if (!IsDigit(t[i])) return false;
  return true;
}

// The exponent's digits beyond what a double takes would wrap in the zoom field's rule;
// such a text is refused (it is 0 or infinite anyway).
bool ExponentFits(const std::string& t) {
  const size_t e = t.find_first_of("eE");
  if (e == std::string::npos) return true;
  size_t i = e + 1;
  if (t[i] == '-' || t[i] == '+') ++i;
  return t.size() - i <= 4;
}

constexpr uint64_t MostBytes = ~uint64_t(0);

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
    if (!IsDigit(c) || value > (MostBytes - 9) / 10) return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  if (value > MostBytes / unit) return false;
  value *= unit;
  uint64_t part = 0;
  uint64_t scale = unit;
  for (char c : fraction) {
    if (!IsDigit(c)) return false;
    if (scale == 1) continue;
    scale /= 10;
    part += scale * static_cast<uint64_t>(c - '0');
  }
  if (part > MostBytes - value) return false;
  bytes = value + part;
  return true;
}

}  // namespace

bool ParseZoom(const std::string& text, double& zoom) {
  const bool percent = !text.empty() && text.back() == '%';
  const std::string number = percent ? text.substr(0, text.size() - 1) : text;
  if (!IsDecimal(number) || !ExponentFits(number)) return false;
  double value = TextToFloat(number);
  if (percent) value /= 100.0;
  if (!(value > 0) || !std::isfinite(value)) return false;
  zoom = value;
  return true;
}

bool ParseCount(const std::string& text, int32_t& value) {
  if (text.empty() || text.size() > 10) return false;
  int64_t n = 0;
  for (char c : text) {
    if (!IsDigit(c)) return false;
    n = n * 10 + (c - '0');
  }
  if (n <= 0 || n > std::numeric_limits<int32_t>::max()) return false;
  value = static_cast<int32_t>(n);
  return true;
}

bool ParseSize(const std::string& text, int32_t& width, int32_t& height) {
  const size_t x = text.find_first_of("xX");
  if (x == std::string::npos) return false;
  return ParseCount(text.substr(0, x), width) && ParseCount(text.substr(x + 1), height);
}

namespace {

// A printed number with its exponent as every C library writes it: no plus, no leading
// zeros ("5e-005" is 5e-5).
std::string Printed(const char* format, int digits, double value) {
  char printed[48] = {};
  std::snprintf(printed, sizeof printed, format, digits, value);
  std::string text = printed;
  const size_t e = text.find('e');
  if (e == std::string::npos) return text;
  size_t digit = e + 1;
  const std::string sign = text[digit] == '-' ? "-" : "";
  if (text[digit] == '-' || text[digit] == '+') ++digit;
  while (digit + 1 < text.size() && text[digit] == '0') ++digit;
  return text.substr(0, e + 1) + sign + text.substr(digit);
}

bool ReadsAs(const std::string& text, double zoom) {
  double read = 0;
  return ParseZoom(text, read) && read == zoom;
}

}  // namespace

std::string ZoomText(double zoom) {
  // The zoom field's scan is not the C library's, and builds its fractions from tenths:
  // each length is tried, as a plain number and with an exponent, until one reads back to
  // the very number (0.007 does not, 7e-3 does). A number no text gives exactly gets the
  // nearest of 17 digits.
  for (int digits = 1; digits <= 17; ++digits) {
    const std::string plain = Printed("%.*g", digits, zoom);
    if (ReadsAs(plain, zoom)) return plain;
    const std::string exponent = Printed("%.*e", digits - 1, zoom);
    if (ReadsAs(exponent, zoom)) return exponent;
  }
  return Printed("%.*g", 17, zoom);
}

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
