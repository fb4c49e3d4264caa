#include "platform/pc/cp437.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cwchar>
#include <set>

namespace {

// Every byte shows as one printable, one-column glyph, distinct from every other
// (0x00 shares the blank with 0x20), and its UTF-8 bytes decode back to it.
TEST(Cp437, EveryByteHasItsOwnPrintableGlyph) {
  ASSERT_NE(setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  std::set<char32_t> seen;
  for (int b = 0; b < 256; ++b) {
    char32_t u = cp437_to_unicode(uint8_t(b));
    SCOPED_TRACE(b);
    EXPECT_FALSE(u < 0x20 || (u >= 0x7F && u < 0xA0)) << "control code point";
    EXPECT_EQ(wcwidth(wchar_t(u)), 1);
    if (b != 0) {
      EXPECT_TRUE(seen.insert(u).second) << "duplicate glyph";
    }
    char buf[4];
    size_t n = cp437_to_utf8(uint8_t(b), buf);
    mbstate_t st{};
    wchar_t back = 0;
    EXPECT_EQ(mbrtowc(&back, buf, n, &st), n);
    EXPECT_EQ(char32_t(back), u);
  }
  setlocale(LC_CTYPE, "C");
}

// The characters the windows and the chart are drawn with.
TEST(Cp437, KnownGlyphsAndFallbacks) {
  struct { uint8_t ch; char32_t glyph; char ascii; } cases[] = {
      {0x00, U' ', ' '},  {0x41, U'A', 'A'},  {0xC9, U'╔', '+'}, {0xBB, U'╗', '+'},
      {0xC8, U'╚', '+'},  {0xBC, U'╝', '+'},  {0xCD, U'═', '='}, {0xBA, U'║', '|'},
      {0xC4, U'─', '-'},  {0xB3, U'│', '|'},  {0xDA, U'┌', '+'}, {0xDB, U'█', '#'},
      {0xDC, U'▄', '_'},  {0xDF, U'▀', '~'},  {0x1B, U'←', '<'}, {0x0D, U'♪', 'd'},
      {0x7F, U'⌂', '^'},  {0x82, U'é', 'e'},  {0xE1, U'ß', 'B'}, {0xE6, U'µ', 'u'},
      {0xF8, U'°', 'o'},  {0xFE, U'■', '#'},  {0xFF, U'\u00A0', ' '},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.ch));
    EXPECT_EQ(cp437_to_unicode(c.ch), c.glyph);
    EXPECT_EQ(cp437_to_ascii(c.ch), c.ascii);
  }
}

// The fallback never yields a control byte, and plain ASCII stays itself.
TEST(Cp437, AsciiFallbackIsPrintable) {
  for (int b = 0; b < 256; ++b) {
    char a = cp437_to_ascii(uint8_t(b));
    EXPECT_TRUE(a >= 0x20 && a < 0x7F) << b;
    if (b >= 0x20 && b < 0x7F) {
      EXPECT_EQ(a, char(b));
    }
  }
}

}  // namespace
