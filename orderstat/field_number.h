// Reading one field of a data file as a number, with a plain reason when it is none.
#pragma once
#include <string>

// The finite number that is the whole of [begin, end), with a point (or with decimal_comma
// a comma) for decimals; false with a reason naming the text otherwise: a word, NaN or an
// infinity, a hexadecimal number, or a value too large for a double or so small that it
// would read as 0.
bool field_number(const char* begin, const char* end, bool decimal_comma, double& value,
                  std::string& why);
// Whether the text reads as a number at all, finite or not (nan and inf do): a header
// field is none.
bool field_number_like(const char* begin, const char* end, bool decimal_comma);
// The text as a message shows it: at most 40 characters, control bytes as '?'.
std::string field_shown(const char* begin, const char* end);
