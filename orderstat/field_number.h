// Reading one field of a data file as a number, with a plain reason when it is none.
#pragma once
#include <string>

// What a field holds.
enum class field_kind {
  number,          // a finite double
  not_finite,      // nan or an infinity
  out_of_range,    // too large for a double, or so small it would read as 0
  hexadecimal,     // 0x10, 0X1p3
  point_in_comma,  // a decimal point where a decimal comma was asked for
  comma_decimal,   // no number, but one with a decimal comma (9,606)
  other,           // a word, an empty field, 12..5
};

// What [begin, end) holds, with a point (or with decimal_comma a comma) for decimals; the
// value when it is a number. Every path of the reader asks this one function.
field_kind field_read(const char* begin, const char* end, bool decimal_comma, double& value);
// Why a field that is no number is refused, naming the text and, where there is one, the fix.
std::string field_why(field_kind kind, const char* begin, const char* end);
// field_read and field_why in one: true for a number, else false with the reason.
bool field_number(const char* begin, const char* end, bool decimal_comma, double& value,
                  std::string& why);
// Whether the text reads as a number at all, finite or not (nan and inf do): a header
// field is none.
bool field_number_like(const char* begin, const char* end, bool decimal_comma);
// The text as a message shows it: at most 40 characters, every byte that is not printable
// ASCII (controls, DEL, 0x80 and up) as '?'.
std::string field_shown(const char* begin, const char* end);
