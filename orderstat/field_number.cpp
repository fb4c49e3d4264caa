#include "orderstat/field_number.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace {
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Whether the text begins with a digit, after an optional sign and point.
bool starts_as_number(const char* b, const char* e) {
  if (b < e && (*b == '+' || *b == '-')) ++b;
  if (b < e && *b == '.') ++b;
  return b < e && is_digit(*b);
}

bool is_hex(const char* b, const char* e) {
  if (b < e && (*b == '+' || *b == '-')) ++b;
  return e - b >= 2 && b[0] == '0' && (b[1] == 'x' || b[1] == 'X');
}

// from_chars over the whole text; a leading '+' is allowed as strtod allows it.
std::from_chars_result whole(const char* b, const char* e, double& value) {
  if (e - b >= 2 && *b == '+' && (is_digit(b[1]) || b[1] == '.')) ++b;
  const auto result = std::from_chars(b, e, value);
  if (result.ec == std::errc() && result.ptr != e) return {result.ptr, std::errc::invalid_argument};
  return result;
}

// A decimal comma read as a point, in `buffer`; false for a point or a text too long.
bool comma_as_point(const char* b, const char* e, char (&buffer)[128], const char*& end) {
  if (e - b >= 128) return false;
  char* out = buffer;
  for (const char* p = b; p < e; ++p) {
    if (*p == '.') return false;
    *out++ = *p == ',' ? '.' : *p;
  }
  end = out;
  return true;
}

// Too large, or too small to be told from 0: strtod on a copy says which.
std::string out_of_range(const char* b, const char* e) {
  const std::string text(b, e);
  const double near = std::strtod(text.c_str(), nullptr);
  return "'" + field_shown(b, e) + "' is too " + (std::isinf(near) ? "large" : "small") +
         " for a double" + (std::isinf(near) ? "" : ": it would read as 0");
}
}  // namespace

std::string field_shown(const char* begin, const char* end) {
  std::string text(begin, end);
  if (text.size() > 40) text = text.substr(0, 37) + "...";
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20) c = '?';
  return text;
}

namespace {
// What a field holds, before any message is made.
enum class reading { number, not_finite, out_of_range, hexadecimal, comma_and_point, other };

reading read_field(const char*& b, const char*& e, bool decimal_comma, double& value,
                   char (&buffer)[128]) {
  if (decimal_comma) {
    const char* to = nullptr;
    if (!comma_as_point(b, e, buffer, to)) return reading::comma_and_point;
    b = buffer;
    e = to;
  }
  if (b == e) return reading::other;
  const auto result = whole(b, e, value);
  if (result.ec == std::errc::result_out_of_range) return reading::out_of_range;
  if (result.ec == std::errc()) return std::isfinite(value) ? reading::number : reading::not_finite;
  return is_hex(b, e) ? reading::hexadecimal : reading::other;
}
}  // namespace

bool field_number(const char* b, const char* e, bool decimal_comma, double& value,
                  std::string& why) {
  const char* from = b;
  const char* to = e;
  char buffer[128];
  const reading r = read_field(from, to, decimal_comma, value, buffer);
  if (r == reading::number) return true;
  const std::string shown = "'" + field_shown(b, e) + "'";
  switch (r) {
    case reading::number:
      return true;
    case reading::not_finite:
      why = shown + " is not a finite number";
      break;
    case reading::out_of_range:
      why = out_of_range(from, to);
      break;
    case reading::hexadecimal:
      why = shown + " is a hexadecimal number: write it in decimal";
      break;
    case reading::comma_and_point:
      why = "not a number with a decimal comma: " + shown;
      break;
    case reading::other:
      why = "not a number: " + shown;
      break;
  }
  return false;
}

bool field_number_like(const char* b, const char* e, bool decimal_comma) {
  if (starts_as_number(b, e)) return true;
  double value = 0.0;
  char buffer[128];
  const reading r = read_field(b, e, decimal_comma, value, buffer);
  return r == reading::number || r == reading::not_finite;
}
