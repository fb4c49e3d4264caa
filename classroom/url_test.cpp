// Reading request targets, cookies and origins; comparing tokens.
#include "classroom/url.h"

#include <gtest/gtest.h>

#include "classroom/token.h"

// An empty {} in the last column means the text is refused, unlike the "" of the last row, an
// empty text that decodes. "%41%" shows that one broken escape refuses the whole text, even after
// a good one.
TEST(UrlDecode, PercentAndPlusAndBrokenEscapes) {
  const struct {
    const char* text;
    bool in_query;
    std::optional<std::string> decoded;
  } cases[] = {
      {"a%2Fb", false, "a/b"},   {"%2e%2E", false, ".."},   {"a+b", false, "a+b"},
      {"a+b", true, "a b"},      {"%41%", false, {}},       {"%4", false, {}},
      {"%zz", false, {}},        {"x%00y", false, {}},      {"", false, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(url_decode(c.text, c.in_query), c.decoded) << c.text;
}

TEST(UrlSegments, DecodedOneByOneSoAnEncodedSlashStaysInItsSegment) {
  using list = std::vector<std::string>;
  EXPECT_EQ(url_segments("/"), list{""});
  // The extra parentheses keep the macro from splitting its arguments at the commas inside the
  // braces.
  EXPECT_EQ(url_segments("/results/ab/c.sav"), (list{"results", "ab", "c.sav"}));
  EXPECT_EQ(url_segments("/results/ab/..%2Fx"), (list{"results", "ab", "../x"}));
  EXPECT_EQ(url_segments("/a//b"), (list{"a", "", "b"}));
  EXPECT_EQ(url_segments("no-slash"), std::nullopt);
  EXPECT_EQ(url_segments("/bad%g0"), std::nullopt);
}

TEST(UrlParam, FirstMatchDecodedAndCookiesTrimmed) {
  EXPECT_EQ(url_param("program=covercal&token=a%2Bb", "token"), "a+b");
  // "tokenx" begins with the name asked for, so a comparison by prefix alone would return "1".
  EXPECT_EQ(url_param("tokenx=1&token=2", "token"), "2");
  // A bare name is found with an empty value, while the absent name on the next line gives
  // nothing.
  EXPECT_EQ(url_param("token", "token"), "");
  EXPECT_EQ(url_param("x=1", "token"), std::nullopt);
  EXPECT_EQ(url_cookie("a=1; pcstats_token=abc ;b=2", "pcstats_token"), "abc");
  // The name must match from its first character, not just at its end.
  EXPECT_EQ(url_cookie("xpcstats_token=abc", "pcstats_token"), std::nullopt);
}

namespace {
// The UTF-8 bytes of a code point below U+10000.
std::string utf8_of(long code) {
  // Writes one, two or three bytes by size: 0xE9 becomes C3 A9 and 0x200B becomes E2 80 8B. A
  // larger code point would need a fourth byte, which this does not write.
  if (code < 0x80) return std::string(1, char(code));
  if (code < 0x800) return {char(0xc0 | (code >> 6)), char(0x80 | (code & 0x3f))};
  return {char(0xe0 | (code >> 12)), char(0x80 | ((code >> 6) & 0x3f)), char(0x80 | (code & 0x3f))};
}
}  // namespace

// The rows sit on both sides of the refused ranges' edges: 0x200A passes and 0x200B does not,
// 0x200F is refused and 0x2010 passes. Changing a range by one therefore fails a row.
TEST(UrlTextOk, NoControlNorACharacterThatHidesOrReordersTheName) {
  const struct {
    long code;
    bool ok;
  } cases[] = {
      {'a', true},     {0x1b, false},   {0x7f, false},   {0x85, false},   {0xa0, true},    {0xe9, true},
      {0x200a, true},  {0x200b, false}, {0x200c, false}, {0x200d, false}, {0x200e, false}, {0x200f, false},
      {0x2010, true},  {0x2027, true},  {0x2028, false}, {0x2029, false}, {0x202a, false}, {0x202b, false},
      {0x202c, false}, {0x202d, false}, {0x202e, false}, {0x202f, true},  {0x2065, true},  {0x2066, false},
      {0x2067, false}, {0x2068, false}, {0x2069, false}, {0x206a, true},  {0xfefe, true},  {0xfeff, false},
      {0x674e, true},
  };
  for (const auto& c : cases) {
    // Each character is tried inside a name and alone, so its position cannot matter; 40 leaves
    // ample room, so the length limit never decides.
    EXPECT_EQ(url_text_ok("Ann" + utf8_of(c.code) + "Lee", 40), c.ok) << std::hex << c.code;
    EXPECT_EQ(url_text_ok(utf8_of(c.code), 40), c.ok) << std::hex << c.code;
  }
}

TEST(UrlPlainName, OnlyPlainNamesInTheFolderItself) {
  for (const char* name : {"covercal.sav", "pctlimit.sav", "a-b_c.1"}) EXPECT_TRUE(url_plain_name(name)) << name;
  // The last name starts with a valid UTF-8 letter, yet is refused because only ASCII letters
  // count as plain.
  for (const char* name : {"", ".", "..", ".hidden", "a/b", "a\\b", "a b", "a\nb", "\xc3\xa9.sav"})
    EXPECT_FALSE(url_plain_name(name)) << name;
  // One more than the 255 characters allowed.
  EXPECT_FALSE(url_plain_name(std::string(256, 'a')));
}

// Port 8081 has the same length as the right one, so only the character comparison can refuse it.
// The ".evil.example" row begins with the whole host and is refused by its length. Both sides are
// empty in the last row, and that must not count as a match.
TEST(UrlSameOrigin, SchemeThenExactlyTheHostAskedFor) {
  const struct {
    const char* origin;
    const char* host;
    bool same;
  } cases[] = {
      {"http://127.0.0.1:8080", "127.0.0.1:8080", true},
      {"http://class.example:8080", "Class.Example:8080", true},  // hosts have no case, on either side
      {"https://Class.Example:8080", "class.example:8080", true},
      {"http://127.0.0.1:8081", "127.0.0.1:8080", false},
      {"http://127.0.0.1:8080.evil.example", "127.0.0.1:8080", false},
      {"http://evil.example", "127.0.0.1:8080", false},
      {"ftp://127.0.0.1:8080", "127.0.0.1:8080", false},
      {"null", "127.0.0.1:8080", false},
      {"http://", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(url_same_origin(c.origin, c.host), c.same) << c.origin;
}

TEST(Token, RandomHexAndWholeComparison) {
  const std::string a = token_random(), b = token_random();
  EXPECT_EQ(a.size(), 32u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  // Two draws of 128 random bits agree by chance once in 2^128, so equal values mean the source is
  // not random.
  EXPECT_NE(a, b);
  EXPECT_TRUE(token_matches(a, a));
  // A comparison that stopped at the shorter length would accept the first three: the empty value,
  // the secret less one digit, and the secret with one added.
  for (const std::string& other : {std::string(), a.substr(0, 31), a + "0", b, std::string(32, '\0')})
    EXPECT_FALSE(token_matches(other, a)) << other;
}
