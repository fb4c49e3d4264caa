#include "orderstat/field_number.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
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

constexpr double powers_of_ten[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                    1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                    1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The common field, digits with at most one `mark` and at most 19 digits whose integer fits
// a double exactly, by one exact division: correctly rounded, as from_chars is. False for
// anything else, which from_chars then reads.
bool plain_decimal(const char* b, const char* e, char mark, double& value) {
  const bool negative = b < e && *b == '-';
  if (b < e && (*b == '-' || *b == '+')) ++b;
  uint64_t digits = 0;
  int count = 0, after_mark = -1;
  for (; b < e; ++b) {
    const unsigned d = unsigned(static_cast<unsigned char>(*b)) - unsigned('0');
    if (d < 10) {
      digits = digits * 10 + d;
      ++count;
    } else if (*b == mark && after_mark < 0) {
      after_mark = count;
    } else {
      return false;
    }
  }
  const int decimals = after_mark < 0 ? 0 : count - after_mark;
  if (count == 0 || count > 19 || digits > (uint64_t(1) << 53)) return false;
  value = double(digits) / powers_of_ten[decimals];
  if (negative) value = -value;
  return true;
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

// What from_chars makes of the text, a point for decimals.
field_kind point_reading(const char* b, const char* e, double& value) {
  if (b == e) return field_kind::other;
  const auto result = whole(b, e, value);
  if (result.ec == std::errc::result_out_of_range) return field_kind::out_of_range;
  if (result.ec == std::errc())
    return std::isfinite(value) ? field_kind::number : field_kind::not_finite;
  return is_hex(b, e) ? field_kind::hexadecimal : field_kind::other;
}

// The text with its decimal comma as a point, read as a point number.
field_kind comma_reading(const char* b, const char* e, double& value) {
  char buffer[128];
  const char* to = nullptr;
  if (!comma_as_point(b, e, buffer, to)) return field_kind::point_in_comma;
  return point_reading(buffer, to, value);
}

// Too large, or too small to be told from 0: strtod on a copy says which.
std::string out_of_range(const char* b, const char* e) {
  std::string text(b, e);
  std::replace(text.begin(), text.end(), ',', '.');
  const double near = std::strtod(text.c_str(), nullptr);
  return "'" + field_shown(b, e) + "' is too " + (std::isinf(near) ? "large" : "small") +
         " for a double" + (std::isinf(near) ? "" : ": it would read as 0");
}
}  // namespace

field_kind field_read(const char* b, const char* e, bool decimal_comma, double& value) {
  if (plain_decimal(b, e, decimal_comma ? ',' : '.', value)) return field_kind::number;
  if (decimal_comma) return comma_reading(b, e, value);
  const field_kind kind = point_reading(b, e, value);
  if (kind != field_kind::other || std::find(b, e, ',') == e) return kind;
  double as_comma = 0.0;
  return comma_reading(b, e, as_comma) == field_kind::number ? field_kind::comma_decimal : kind;
}

std::string field_shown(const char* begin, const char* end) {
  std::string text(begin, end);
  if (text.size() > 40) text = text.substr(0, 37) + "...";
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) c = '?';
  return text;
}

std::string field_why(field_kind kind, const char* b, const char* e) {
  const std::string shown = "'" + field_shown(b, e) + "'";
  switch (kind) {
    case field_kind::number:
      return {};
    case field_kind::not_finite:
      return shown + " is not a finite number";
    case field_kind::out_of_range:
      return out_of_range(b, e);
    case field_kind::hexadecimal:
      return shown + " is a hexadecimal number: write it in decimal";
    case field_kind::point_in_comma:
      return "not a number with a decimal comma: " + shown;
    case field_kind::comma_decimal: {
      std::string point = field_shown(b, e);
      std::replace(point.begin(), point.end(), ',', '.');
      return "not a number: " + shown + ": for a decimal comma, use --decimal-comma to read it as " +
             point;
    }
    case field_kind::other:
      break;
  }
  return "not a number: " + shown;
}

bool field_number(const char* b, const char* e, bool decimal_comma, double& value,
                  std::string& why) {
  const field_kind kind = field_read(b, e, decimal_comma, value);
  if (kind == field_kind::number) return true;
  why = field_why(kind, b, e);
  return false;
}

bool field_number_like(const char* b, const char* e, bool decimal_comma) {
  if (starts_as_number(b, e)) return true;
  double value = 0.0;
  const field_kind kind = field_read(b, e, decimal_comma, value);
  return kind == field_kind::number || kind == field_kind::not_finite;
}
