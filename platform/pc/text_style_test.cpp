/*
 * Checks text_style_of against a table: each row pairs an attribute and a terminal's abilities
 * with the style expected. The single test walks the table and compares the result field by field.
 * A new case needs only a new row, pointing at one of the ability sets below.
 */
#include "platform/pc/text_style.h"

#include <gtest/gtest.h>

namespace {

// The fields are depth, blink and default_colours; the last one lets 0x07 come out as -1, -1.
constexpr term_style_caps full{colour_depth::sixteen, true, true};
// Without blink, 0xF4 turns bit 7 into a brighter background: PC 7 is terminal 7, plus 8 gives 15.
constexpr term_style_caps no_blink{colour_depth::sixteen, false, true};
constexpr term_style_caps eight{colour_depth::eight, true, false};
// With 0x9A, background 1 becomes 4, foreground 10 becomes 2 with bold, and bit 7 is lost.
constexpr term_style_caps eight_no_blink{colour_depth::eight, false, false};
// The mono branch returns before default_colours is read, so that flag has no effect here.
constexpr term_style_caps mono{colour_depth::mono, true, false};

struct style_case {
  const char* what;
  uint8_t attr;
  const term_style_caps* caps;
  cell_style want;
};

// fg, bg, bold, blink, reverse, underline
const style_case cases[] = {
    {"menu text black on light grey", 0x70, &full, {0, 7, false, false, false, false}},
    {"menu frame light grey on blue", 0x17, &full, {7, 4, false, false, false, false}},
    {"marker red on light grey", 0x74, &full, {1, 7, false, false, false, false}},
    {"about text blue on light grey", 0x71, &full, {4, 7, false, false, false, false}},
    {"about frame light grey on red", 0x47, &full, {7, 1, false, false, false, false}},
    {"brown is ANSI yellow, cyan is 6", 0x36, &full, {3, 6, false, false, false, false}},
    {"bright colours are 8..15", 0x1E, &full, {11, 4, false, false, false, false}},
    {"dark grey, light magenta", 0x0D, &full, {13, 0, false, false, false, false}},
    {"dialogue grey on black uses defaults", 0x07, &full, {-1, -1, false, false, false, false}},
    {"without defaults grey on black is explicit", 0x07, &eight, {7, 0, false, false, false, false}},
    {"bit 7 blinks", 0xF4, &full, {1, 7, false, true, false, false}},
    {"bit 7 brightens the background without blink", 0xF4, &no_blink, {1, 15, false, false, false, false}},
    {"8 colours: bright foreground is bold", 0x1F, &eight, {7, 4, true, false, false, false}},
    {"8 colours: blink kept", 0x9A, &eight, {2, 4, true, true, false, false}},
    {"8 colours, no blink: bit 7 dropped", 0x9A, &eight_no_blink, {2, 4, true, false, false, false}},
    {"mono: black on grey is reverse", 0x70, &mono, {-1, -1, false, false, true, false}},
    {"mono: blue on black underlined", 0x01, &mono, {-1, -1, false, false, false, true}},
    {"mono: bright blue on black underlined, bold", 0x09, &mono, {-1, -1, true, false, false, true}},
    {"mono: marker red on grey is normal", 0x74, &mono, {-1, -1, false, false, false, false}},
    {"mono: blinking bright reverse", 0xF8, &mono, {-1, -1, true, true, true, false}},
    {"mono: coloured background is normal", 0x17, &mono, {-1, -1, false, false, false, false}},
};

TEST(TextStyle, AttributesOnEachKindOfTerminal) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    cell_style s = text_style_of(c.attr, *c.caps);
    // cell_style has no equality operator, and separate checks also show which field differs.
    EXPECT_EQ(s.fg, c.want.fg);
    EXPECT_EQ(s.bg, c.want.bg);
    EXPECT_EQ(s.bold, c.want.bold);
    EXPECT_EQ(s.blink, c.want.blink);
    EXPECT_EQ(s.reverse, c.want.reverse);
    EXPECT_EQ(s.underline, c.want.underline);
  }
}

}  // namespace
