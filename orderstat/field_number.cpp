#include "orderstat/field_number.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <tmmintrin.h>
#endif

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

// The digits of [b, e) as one integer, with at most one `mark` among them: `count` digits,
// `decimals` of them after the mark. False for any other character or a second mark.
bool plain_digits(const char* b, const char* e, char mark, uint64_t& digits, int& count,
                  int& decimals) {
  int after_mark = -1;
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
  decimals = after_mark < 0 ? 0 : count - after_mark;
  return true;
}

// The value of `count` digits, `decimals` of them after the mark, when there are at most 19
// whose integer fits a double exactly: one exact division, correctly rounded as from_chars is.
bool decimal_value(uint64_t digits, int count, int decimals, bool negative, double& value) {
  if (count == 0 || count > 19 || digits > (uint64_t(1) << 53)) return false;
  value = double(digits) / powers_of_ten[decimals];
  if (negative) value = -value;
  return true;
}

#if defined(__SSE2__)
// The `count` digit values of `values` (byte `at` left out, 16 for none) as one integer: one
// shuffle moves the digits to the end over the mark with zeros in front, and two
// multiply-adds join them in pairs and the pairs in fours.
[[gnu::target("ssse3")]] uint64_t digits_joined(__m128i values, int at, int count) {
  const __m128i place =
      _mm_sub_epi8(_mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                   _mm_set1_epi8(char(16 - count)));
  const __m128i past_mark = _mm_cmpgt_epi8(place, _mm_set1_epi8(char(at - 1)));
  const __m128i from = _mm_or_si128(_mm_sub_epi8(place, past_mark),
                                    _mm_cmplt_epi8(place, _mm_setzero_si128()));
  const __m128i digits = _mm_shuffle_epi8(values, from);
  const __m128i pairs = _mm_maddubs_epi16(digits, _mm_setr_epi8(10, 1, 10, 1, 10, 1, 10, 1, 10, 1,
                                                                10, 1, 10, 1, 10, 1));
  const __m128i fours = _mm_madd_epi16(pairs, _mm_setr_epi16(100, 1, 100, 1, 100, 1, 100, 1));
  const uint64_t high = uint64_t(_mm_cvtsi128_si64(fours));
  const uint64_t low = uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(fours, fours)));
  return ((high & 0xFFFFFFFF) * 10000 + (high >> 32)) * 100000000 + (low & 0xFFFFFFFF) * 10000 +
         (low >> 32);
}

// Whether this processor has the shuffle, asked once.
const bool with_ssse3 = (__builtin_cpu_init(), __builtin_cpu_supports("ssse3"));

// plain_decimal's reading of digits [b, e), 1 to 16 characters with 16 bytes readable at b,
// on a processor with_ssse3: all its bytes classed at once, and joined by digits_joined.
[[gnu::target("ssse3")]] bool plain_decimal_16(const char* b, const char* e, bool negative,
                                               char mark, double& value) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
  const __m128i values = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
  const __m128i nines = _mm_subs_epu8(values, _mm_set1_epi8(9));
  const __m128i is_digit = _mm_cmpeq_epi8(nines, _mm_setzero_si128());
  const __m128i is_mark = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(mark));
  const unsigned digit_bits = unsigned(_mm_movemask_epi8(is_digit));
  const unsigned mark_bits = unsigned(_mm_movemask_epi8(is_mark));
  const int length = int(e - b);
  const unsigned within = (1u << length) - 1;
  const unsigned marks = mark_bits & within & ~digit_bits;
  if (((digit_bits | marks) & within) != within || (marks & (marks - 1)) != 0) return false;
  const int at = marks != 0 ? __builtin_ctz(marks) : 16;
  const int count = marks != 0 ? length - 1 : length;
  if (count == 0) return false;
  return decimal_value(digits_joined(values, at, count), count, marks != 0 ? count - at : 0,
                       negative, value);
}
#endif

// The common field, digits with at most one `mark` and at most 19 digits whose integer fits
// a double exactly (see decimal_value). False for anything else, which from_chars then
// reads. Bytes up to `readable` may be loaded.
bool plain_decimal(const char* b, const char* e, const char* readable, char mark,
                   double& value) {
  const bool negative = b < e && *b == '-';
  if (b < e && (*b == '-' || *b == '+')) ++b;
#if defined(__SSE2__)
  if (with_ssse3 && b < e && e - b <= 16 && readable - b >= 16)
    return plain_decimal_16(b, e, negative, mark, value);
#endif
  uint64_t digits = 0;
  int count = 0, decimals = 0;
  return plain_digits(b, e, mark, digits, count, decimals) &&
         decimal_value(digits, count, decimals, negative, value);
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

namespace {
// What a field that is no plain decimal holds: kept out of field_read, so that the common
// field's path saves no registers for it.
[[gnu::noinline]] field_kind other_read(const char* b, const char* e, bool decimal_comma,
                                        double& value) {
  if (decimal_comma) return comma_reading(b, e, value);
  const field_kind kind = point_reading(b, e, value);
  if (kind != field_kind::other || std::find(b, e, ',') == e) return kind;
  double as_comma = 0.0;
  return comma_reading(b, e, as_comma) == field_kind::number ? field_kind::comma_decimal : kind;
}
}  // namespace

field_kind field_read(const char* b, const char* e, bool decimal_comma, double& value,
                      const char* readable) {
  if (plain_decimal(b, e, std::max(readable, e), decimal_comma ? ',' : '.', value))
    return field_kind::number;
  return other_read(b, e, decimal_comma, value);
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
