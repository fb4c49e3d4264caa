/*
 * Checks both number readers on typed answers, through tables that give a text, whether a number
 * is found and the value left afterwards. The variable is preset before each row, so a failed scan
 * that still wrote to it would show. A separate loop drives digit runs of both signs far past the
 * 16-bit range.
 */
#include "common/answer_scan.h"

#include <gtest/gtest.h>

#include <string>

TEST(AnswerScanInt, ReadsLikePercentDAndSaturates) {
  // "\x1b" "5\n" is written as two literals because a hex escape takes in every hex digit after
  // it, so "\x1b5" would be a single escape.
  struct {
    const char* text;
    bool scanned;
    int16_t value;  // expected value; 111 is the untouched start value
  } const cases[] = {
      {"42\n", true, 42},           {"  -3\n", true, -3},        {"\t+17x", true, 17},
      {"12.7\n", true, 12},         {"0", true, 0},              {"1000\n", true, 1000},
      {"32767", true, 32767},       {"32768", true, 32767},      {"70000\n", true, 32767},
      {"-32768", true, -32768},     {"-32769", true, -32768},    {"-70000\n", true, -32768},
      {"99999999999999999999999", true, 32767},
      {"abc\n", false, 111},        {"", false, 111},            {"\n", false, 111},
      {"-", false, 111},            {"+ 5", false, 111},         {"\x1b" "5\n", false, 111},
      {"\n\n 8", true, 8},
  };
  for (const auto& c : cases) {
    int16_t v = 111;
    EXPECT_EQ(answer_scan_int(c.text, &v), c.scanned) << '"' << c.text << '"';
    EXPECT_EQ(v, c.value) << '"' << c.text << '"';
  }
}

TEST(AnswerScanInt, LongDigitRunsOfEveryLength) {
  // Saturation must hold however many digits follow (no wrap-around).
  for (size_t len = 1; len <= 99; ++len) {
    std::string digits(len, '9');
    int16_t v = 0;
    ASSERT_TRUE(answer_scan_int(digits.c_str(), &v));
    // 9999 still fits and 99999 does not, hence the change after four digits. std::stoi runs only
    // for the short strings, as it would throw on the long ones.
    EXPECT_EQ(v, len <= 4 ? int16_t(std::stoi(digits)) : int16_t(32767)) << len;
    ASSERT_TRUE(answer_scan_int(("-" + digits).c_str(), &v));
    EXPECT_EQ(v, len <= 4 ? int16_t(-std::stoi(digits)) : int16_t(-32768)) << len;
  }
}

TEST(AnswerScanDouble, ReadsLikePercentLf) {
  struct {
    const char* text;
    bool scanned;
    double value;
  } const cases[] = {
      {"95\n", true, 95.0},     {" 12.34\n", true, 12.34}, {"-5", true, -5.0},
      {"99.5x", true, 99.5},    {"1e1", true, 10.0},       {"abc", false, -1.0},
      {"\n", false, -1.0},      {"", false, -1.0},         {".", false, -1.0},
  };
  for (const auto& c : cases) {
    double v = -1.0;
    EXPECT_EQ(answer_scan_double(c.text, &v), c.scanned) << '"' << c.text << '"';
    EXPECT_EQ(v, c.value) << '"' << c.text << '"';
  }
}
