// What a field holds: the kinds a field can be, and plain decimals read to the very double
// from_chars gives.
#include "orderstat/field_number.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstring>
#include <random>
#include <string>

namespace {
field_kind kind_of(const std::string& text, bool decimal_comma, double& value) {
  return field_read(text.data(), text.data() + text.size(), decimal_comma, value);
}
}  // namespace

// Each row gives a text, the decimal mark asked for and the kind expected. For the kinds that are
// no number the 0 in the last column is only a filler and is not compared.
TEST(FieldNumber, KindsOfFields) {
  struct {
    const char* text;
    bool decimal_comma;
    field_kind kind;
    double value;  // when a number
  } cases[] = {
      {"101.234", false, field_kind::number, 101.234},
      {"+.5", false, field_kind::number, 0.5},
      {"5.", false, field_kind::number, 5.0},
      {"-0", false, field_kind::number, -0.0},
      {"1e-310", false, field_kind::number, 1e-310},
      {"12345678901234567890", false, field_kind::number, 12345678901234567890.0},
      {"9,606", true, field_kind::number, 9.606},
      {"-9,5e2", true, field_kind::number, -950.0},
      {"1.5", true, field_kind::point_in_comma, 0},
      {"9,606", false, field_kind::comma_decimal, 0},
      {"1,234,5", false, field_kind::other, 0},
      {"0x10", false, field_kind::hexadecimal, 0},
      {"0X10", false, field_kind::hexadecimal, 0},
      {"-0X1p3", false, field_kind::hexadecimal, 0},
      {"nan", false, field_kind::not_finite, 0},
      {"-Infinity", false, field_kind::not_finite, 0},
      {"1e400", false, field_kind::out_of_range, 0},
      {"1e-400", true, field_kind::out_of_range, 0},
      {"12..5", false, field_kind::other, 0},
      {"", false, field_kind::other, 0},
      {".", false, field_kind::other, 0},
      {"-", false, field_kind::other, 0},
      {"+-5", false, field_kind::other, 0},
      {"1 5", false, field_kind::other, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    double value = 0.0;
    EXPECT_EQ(kind_of(c.text, c.decimal_comma, value), c.kind);
    if (c.kind == field_kind::number) {
      EXPECT_EQ(value, c.value);
      // EXPECT_EQ takes -0.0 and 0.0 as equal, so the sign bit is compared on its own; without
      // this line the "-0" row would pass even if the sign were lost.
      EXPECT_EQ(std::signbit(value), std::signbit(c.value));
    }
  }
}

// Texts of 20 digits, or whose digits make an integer above 2^53, are beyond plain_decimal and go
// on to from_chars, so both paths are run. The fixed seed gives the same texts on each run.
TEST(FieldNumber, PlainDecimalsReadAsFromCharsReadsThem) {
  // Random decimals of 1 to 20 digits with the point anywhere, and both decimal marks.
  std::mt19937_64 random(7);
  for (int i = 0; i < 200000; ++i) {
    const int digits = 1 + int(random() % 20);
    std::string text = random() % 4 == 0 ? "-" : "";
    for (int d = 0; d < digits; ++d) text += char('0' + random() % 10);
    // Puts the point before the last k digits, with k from 0 to digits. For "-123", k = 0 gives
    // "-123.", k = 1 gives "-12.3" and k = 3 gives "-.123", so the point stays behind the sign.
    text.insert(text.size() - size_t(random() % (digits + 1)), ".");
    double expected = 0.0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), expected);
    // from_chars may stop early and still give a value; unless it read the whole text, `expected`
    // would be the value of a prefix.
    ASSERT_EQ(r.ptr, text.data() + text.size()) << text;
    double point = 0.0, comma = 0.0;
    ASSERT_EQ(kind_of(text, false, point), field_kind::number) << text;
    EXPECT_EQ(point, expected) << text;
    std::string with_comma = text;
    with_comma[with_comma.find('.')] = ',';
    ASSERT_EQ(kind_of(with_comma, true, comma), field_kind::number) << with_comma;
    EXPECT_EQ(comma, expected) << with_comma;
  }
}

TEST(FieldNumber, ShownWithoutBytesATerminalActsOn) {
  // Each refused byte becomes one '?', so the DEL and the two characters of two bytes each end as
  // five.
  const std::string raw = "a\tb\x1b[2J\x7F\xC2\x85\xC3\xA4";
  EXPECT_EQ(field_shown(raw.data(), raw.data() + raw.size()), "a?b?[2J?????");
  const std::string longer(50, 'x');
  EXPECT_EQ(field_shown(longer.data(), longer.data() + 50), std::string(37, 'x') + "...");
}
