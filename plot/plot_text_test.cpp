/*
 * Checks font loading, single glyphs and strings by comparing the display memory with pictures
 * built straight from the font8x8 bytes. Most tests call rom_surface(), which resets the shared
 * surface, slots and text position and loads the 8 x 8 font into slot 0; clipping, viewport and
 * text position are then set for the case. plot_text starts at text_x, text_y and leaves the pen
 * where it stopped, so a test that draws again at the same place must set the position again. The
 * 8 x 8 font has an ascent of 6, which is why expected cells start six rows above the reference
 * point.
 */
#include "plot/plot_text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "plot/font8x8.h"
#include "plot/plot.h"
#include "plot/plot_test_support.h"

namespace {

std::vector<uint8_t> memory() { return {pc_video.memory, pc_video.memory + video_memory_size}; }

// Pixels the 8 x 8 glyph of c has when its cell's top left corner is at (left, top).
pixel_set glyph_at(uint8_t c, int left, int top) {
  // Works from the font bytes alone, with bit 0x80 as the leftmost pixel, so it shares no code
  // with the drawing under test.
  pixel_set s;
  for (int r = 0; r < 8; ++r)
    for (int k = 0; k < 8; ++k)
      if (font8x8[c * 8 + r] & (0x80 >> k)) s.insert({left + k, top + r});
  return s;
}

// fresh_surface empties the slots first; otherwise a second load into slot 0 would return -2. A
// failed ASSERT leaves only this helper, not the test that called it.
void rom_surface() {
  fresh_surface();
  ASSERT_EQ(plot_font_load(0, "IBMROM"), 0);
}

TEST(PlotFont, LoadResultsAndBuiltInMetrics) {
  fresh_surface();
  EXPECT_EQ(plot_font_check(), 0);
  EXPECT_EQ(plot_font_load(0, "IBMROM"), 0);
  EXPECT_EQ(plot_font_check(), -1);
  EXPECT_EQ(plot_font_load(0, "IBMROM"), -2);
  // Slot 8 is the first number past the eight slots. The range is checked before the slot is
  // looked at.
  EXPECT_EQ(plot_font_load(8, "IBMROM"), -1);
  EXPECT_EQ(plot_font_load(-1, "IBMROM"), -1);
  EXPECT_EQ(plot_font_load(1, "Ibmrom"), -3);  // not a built-in spelling: looked for as a file
  EXPECT_EQ(plot_font_load(1, "IBMROM.ZZZ"), -3);

  // Seven names for slots 1 to 7, as slot 0 is already taken; one more row would run out of slots.
  // Slot 1 also shows that the failed loads above left it free.
  struct { const char* name; uint8_t height; int8_t ascent; uint8_t last; } fonts[] = {
      {"ibmrom", 8, 6, 127},    {"EGA8X8", 8, 6, 255},   {"ega8x8", 8, 6, 255},
      {"EGA8X14", 14, 12, 255}, {"ega8x14", 14, 12, 255}, {"VGA8X16", 16, 14, 255},
      {"vga8x16", 16, 14, 255},
  };
  int16_t slot = 1;
  for (auto& f : fonts) {
    ASSERT_EQ(plot_font_load(slot, f.name), 0) << f.name;
    const font_slot& s = font_slots[slot++];
    EXPECT_EQ(s.cell_height, f.height) << f.name;
    EXPECT_EQ(s.ascent, f.ascent) << f.name;
    EXPECT_EQ(s.last_glyph, f.last) << f.name;
    EXPECT_EQ(s.glyph_bytes, f.height) << f.name;
    EXPECT_EQ(s.line_advance, f.height) << f.name;
    EXPECT_EQ(s.cell_width, 8);
    EXPECT_EQ(s.space_advance, 8);
    EXPECT_EQ(s.first_code, 0);
    EXPECT_EQ(s.proportional, 0);
  }
}

TEST(PlotFont, TallFontsStretchTheEightRowGlyphs) {
  for (int c : {'A', 'g', '0'}) {
    // Sixteen rows show each source row twice. Fourteen rows use r * 8 / 14, so source rows 3 and
    // 7 appear once and the others twice: r = 6 gives 3, while r = 7 and 8 give 4.
    for (int r = 0; r < 16; ++r) EXPECT_EQ(font8x16[c * 16 + r], font8x8[c * 8 + r / 2]);
    for (int r = 0; r < 14; ++r) EXPECT_EQ(font8x14[c * 14 + r], font8x8[c * 8 + r * 8 / 14]);
  }
}

TEST(PlotChar, DrawsTheGlyphAboveItsReferenceRow) {
  rom_surface();
  // The result is the glyph index, equal to the code because glyph 0 is code 0. With an ascent of
  // 6 the cell covers rows 173 to 180, one of them below the reference row.
  EXPECT_EQ(plot_char(0, '.', 11, 179, 1, 0), 46);
  pixel_set ink = ink_pixels();
  EXPECT_EQ(ink, glyph_at('.', 11, 173));
  // An empty glyph would let the bounds checks below pass without testing anything.
  ASSERT_FALSE(ink.empty());
  for (auto& p : ink) {
    EXPECT_GE(p.first, 11);
    EXPECT_LE(p.first, 18);
    EXPECT_GE(p.second, 173);
    EXPECT_LE(p.second, 180);
  }
  EXPECT_EQ(text_x, 0);  // plot_char leaves the text position alone
}

TEST(PlotChar, ErrorCodesDrawNothing) {
  rom_surface();
  // The slot is checked first, then whether it holds a font, then the rotation, then the
  // character: code 200 with rotation 3 gives -5, not -1. Code 128 is the first past last_glyph.
  struct { int16_t slot; uint8_t c; int16_t rotation, code; } cases[] = {
      {0, 200, 0, -1}, {0, 128, 0, -1}, {8, 'A', 0, -2}, {-1, 'A', 0, -2},
      {3, 'A', 0, -3}, {0, 'A', 1, -5}, {0, 'A', 8, -5}, {0, 200, 3, -5},
  };
  for (auto& c : cases) {
    EXPECT_EQ(plot_char(c.slot, c.c, 50, 50, 3, c.rotation), c.code)
        << "slot " << c.slot << " char " << int(c.c) << " rotation " << c.rotation;
    EXPECT_TRUE(ink_pixels().empty());
  }
  EXPECT_EQ(plot_char(0, 127, 50, 50, 3, 0), 127);
}

TEST(PlotChar, WorldPointIsTransformedButTheGlyphIsNotScaled) {
  rom_surface();
  plot_viewport(10, 5, 190, 195);
  plot_window(-150, 1030, 1030, -100);
  plot_world(1);
  // The point maps to x = 7 + 10 = 17 and y = 141 + 5 = 146, and the 8 x 8 cell starts six rows
  // higher, unscaled.
  EXPECT_EQ(plot_char(0, '2', -100, 190, 1, 0), '2');
  plot_world(0);
  EXPECT_EQ(ink_pixels(), glyph_at('2', 17, 146 - 6));
}

// A one-pixel glyph in a wide cell shows which way each rotation turns it.
TEST(PlotChar, RotationsTurnByQuarterTurnsClockwise) {
  // Static because the slot keeps a bare pointer, which stays in the slot after the case ends.
  static const uint8_t dot[4] = {0x40, 0, 0, 0};  // pixel (1, 0) of an 8 x 4 cell
  // Rotation 2 makes the cell 4 wide and 8 high and moves pixel (1, 0) to (3, 1); rotation 4 gives
  // (6, 3) and rotation 6 gives (0, 6). The last number is the turned width, the step along a
  // line.
  struct { int16_t rotation; int x, y; int advance; } cases[] = {
      {0, 1, 0, 8}, {2, 3, 1, 4}, {4, 6, 3, 8}, {6, 0, 6, 4}};
  for (auto& c : cases) {
    fresh_surface();
    // The slot was zeroed by fresh_surface, so the fields not set here, such as line_advance,
    // extra_spacing and last_glyph, are 0.
    font_slot& f = font_slots[1];
    f.ascent = 4;
    f.cell_width = 8;
    f.cell_height = 4;
    f.glyph_row_bytes = 1;
    f.glyph_bytes = 4;
    f.space_advance = 8;
    f.bitmap = dot;
    EXPECT_EQ(plot_char(1, 0, 100, 50, 3, c.rotation), 0);
    // The ascent is taken off unturned in every rotation: 50 - 4 = 46 is the top row of the turned
    // cell as well.
    EXPECT_EQ(ink_pixels(), (pixel_set{{100 + c.x, 46 + c.y}})) << "rotation " << c.rotation;
    // A second glyph is needed because plot_text takes a zero-terminated string, so code 0 cannot
    // appear in it.
    static const uint8_t dots[8] = {0x40, 0, 0, 0, 0x40, 0, 0, 0};
    f.last_glyph = 1;
    f.bitmap = dots;
    text_x = text_y = 0;
    plot_text(1, "\x01\x01", 2, 3, c.rotation);  // downwards: line advance 0 + turned height
    EXPECT_EQ(text_y, 2 * (c.rotation == 2 || c.rotation == 6 ? 8 : 4)) << "rotation " << c.rotation;
    text_x = text_y = 0;
    plot_text(1, "\x01\x01", 0, 3, c.rotation);
    EXPECT_EQ(text_x, 2 * c.advance) << "rotation " << c.rotation;
  }
}

TEST(PlotText, StringAdvancesEightPerCell) {
  rom_surface();
  plot_text_pos(200, 16);
  EXPECT_EQ(plot_text(0, "Tolerance", 0, 1, 0), 0);
  // Nine characters of 8 pixels take the pen from 200 to 272, past the last glyph.
  EXPECT_EQ(text_x, 272);
  EXPECT_EQ(text_y, 16);
  pixel_set want;
  std::string s = "Tolerance";
  for (size_t i = 0; i < s.size(); ++i) {
    pixel_set g = glyph_at(uint8_t(s[i]), 200 + 8 * int(i), 10);
    want.insert(g.begin(), g.end());
  }
  EXPECT_EQ(ink_pixels(), want);
  // ink_pixels accepts any colour but 0, so the colour itself is checked separately.
  for (auto& p : want) ASSERT_EQ(plot_get_pixel(p.first, p.second), 1);
}

TEST(PlotText, BlankAndUnknownCodesMoveWithoutDrawing) {
  rom_surface();
  plot_text_pos(20, 30);
  // Five characters: the escape ends before Z, which is no hex digit. The blank and code 0xC8,
  // which is above 127, each move 8, so B starts at 36, Z at 52 and the pen stops at 60.
  plot_text(0, "A B\xC8Z", 0, 3, 0);
  pixel_set want = glyph_at('A', 20, 24), b = glyph_at('B', 36, 24), z = glyph_at('Z', 52, 24);
  want.insert(b.begin(), b.end());
  want.insert(z.begin(), z.end());
  EXPECT_EQ(ink_pixels(), want);
  EXPECT_EQ(text_x, 60);
}

TEST(PlotText, ColourZeroRedrawErases) {
  rom_surface();
  std::vector<uint8_t> blank = memory();
  plot_text_pos(248, 140);
  plot_text(0, "xxxxxx", 0, 0, 0);
  EXPECT_EQ(memory(), blank);
  plot_line(240, 137, 300, 137, 1);  // a line under part of the text survives where no ink falls
  std::vector<uint8_t> with_line = memory();
  plot_text_pos(248, 140);
  plot_text(0, " 20.0%", 0, 2, 0);
  EXPECT_NE(memory(), with_line);
  // The first drawing moved the pen, so the position is set again to erase exactly the same cells.
  plot_text_pos(248, 140);
  plot_text(0, " 20.0%", 0, 0, 0);
  // Row 137 is the fourth row of the text cells, which start at row 134. Only ink pixels are
  // written, so the line is lost just where a glyph had ink.
  for (int x = 240; x <= 300; ++x) {
    bool under_ink = false;
    std::string s = " 20.0%";
    for (size_t i = 0; i < s.size(); ++i) under_ink |= glyph_at(uint8_t(s[i]), 248 + 8 * int(i), 134).count({x, 137}) > 0;
    EXPECT_EQ(plot_get_pixel(x, 137), under_ink ? 0 : 1) << x;
  }
}

TEST(PlotText, ErrorCodesWithClippingOff) {
  rom_surface();
  // Direction is checked first, then rotation, slot range and empty slot: slot 4 with direction 9
  // gives -1, not -4.
  struct { int16_t slot, direction, rotation, code; } cases[] = {
      {0, 8, 0, -1}, {0, -1, 0, -1}, {0, 0, 1, -2}, {0, 0, 7, -2},
      {8, 0, 0, -3}, {-2, 0, 0, -3}, {4, 0, 0, -4}, {4, 9, 0, -1},
  };
  // Set once for all cases, since a rejected call must leave the pen where it was.
  plot_text_pos(100, 100);
  for (auto& c : cases) {
    EXPECT_EQ(plot_text(c.slot, "AB", c.direction, 3, c.rotation), c.code)
        << "slot " << c.slot << " direction " << c.direction << " rotation " << c.rotation;
    EXPECT_TRUE(ink_pixels().empty());
    EXPECT_EQ(text_x, 100);
    EXPECT_EQ(text_y, 100);
  }
}

TEST(PlotText, EveryDirectionPlacesTheNextCharacterAndStopsThePen) {
  // Second character's reference point and the final pen, relative to the start.
  struct { int16_t direction; int bx, by, ex, ey; } cases[] = {
      {0, 8, 0, 16, 0},   {1, -8, 0, -8, 0},   {2, 0, 16, 0, 32},  {3, 0, -16, 0, -32},
      {4, 8, -8, 16, -16}, {5, -8, 8, -8, 8},  {6, 8, 8, 16, 16},  {7, -8, -8, -8, -8},
  };
  for (auto& c : cases) {
    rom_surface();
    // plot_char draws the reference picture at fixed points, without using the pen.
    plot_char(0, 'A', 150, 100, 2, 0);
    plot_char(0, 'W', int16_t(150 + c.bx), int16_t(100 + c.by), 2, 0);
    std::vector<uint8_t> want = memory();
    rom_surface();
    plot_text_pos(150, 100);
    EXPECT_EQ(plot_text(0, "AW", c.direction, 2, 0), 0);
    EXPECT_EQ(memory(), want) << "direction " << c.direction;
    EXPECT_EQ(text_x, 150 + c.ex) << "direction " << c.direction;
    EXPECT_EQ(text_y, 100 + c.ey) << "direction " << c.direction;
  }
}

TEST(PlotText, ClippedTextDrawsInsideAndMovesOnePerCharacter) {
  rom_surface();
  plot_text_pos(180, 8);
  // Unclipped, the unknown code moves the pen. It comes fifth, at x = 212, already right of the
  // edge at 190, so that difference cannot change the ink inside.
  plot_text(0, "Clip\xC8me", 0, 3, 0);
  pixel_set whole = ink_pixels(), inside;
  for (auto& p : whole)
    if (p.first >= 10 && p.first <= 190 && p.second >= 5 && p.second <= 195) inside.insert(p);

  rom_surface();
  // The viewport also sets the clip rectangle, so only the flag remains to be switched on.
  plot_viewport(10, 5, 190, 195);
  plot_state.clip_on = 1;
  plot_text_pos(180, 8);
  EXPECT_EQ(plot_text(0, "Clip\xC8me", 0, 3, 0), 0);
  EXPECT_EQ(ink_pixels(), inside);
  EXPECT_EQ(text_x, 180 + 6 * 8);  // the unknown code neither draws nor moves
  // A bad rotation skips each character before the pen moves, and a bad slot returns at once.
  EXPECT_EQ(plot_text(0, "AB", 0, 3, 1), 0);  // errors are not reported while clipping
  EXPECT_EQ(plot_text(9, "AB", 0, 3, 0), 0);
  EXPECT_EQ(text_x, 180 + 6 * 8);
  EXPECT_EQ(ink_pixels(), inside);
}

// Glyphs written with byte operations must match the same glyphs set pixel by pixel,
// at every offset within a byte and over any background.
TEST(PlotText, BytePathMatchesPixelPath) {
  std::mt19937 rng(5);
  // A mode 4 byte holds four pixels, so eight starting points meet each alignment twice. The
  // colour follows the offset and includes 0, which must clear ink pixels in the random
  // background.
  for (int offset = 0; offset < 8; ++offset) {
    rom_surface();
    for (auto& b : pc_video.memory) b = uint8_t(rng());
    std::vector<uint8_t> background = memory();
    int16_t colour = int16_t(offset % 4);
    plot_text_pos(int16_t(100 + offset), 60);
    plot_text(0, "Hi@9", 0, colour, 0);
    std::vector<uint8_t> fast = memory();
    // Both paths have to start from the same background for whole-memory equality to mean
    // anything.
    std::copy(background.begin(), background.end(), pc_video.memory);
    std::string s = "Hi@9";
    for (size_t i = 0; i < s.size(); ++i)
      for (auto& p : glyph_at(uint8_t(s[i]), 100 + offset + 8 * int(i), 54))
        plot_pixel(int16_t(p.first), int16_t(p.second), colour);
    EXPECT_EQ(fast, memory()) << "offset " << offset;
  }
}

TEST(PlotText, ModeSixDrawsThePixelPath) {
  // Byte-wise drawing is limited to modes 4 and 5, so here the glyphs go through set_pixel. Column
  // 600 exists only on the 640-pixel screen.
  fresh_surface(6);
  ASSERT_EQ(plot_font_load(0, "IBMROM"), 0);
  plot_text_pos(600, 100);
  plot_text(0, "Ok", 0, 1, 0);
  pixel_set want = glyph_at('O', 600, 94), k = glyph_at('k', 608, 94);
  want.insert(k.begin(), k.end());
  EXPECT_EQ(ink_pixels(), want);
}

}  // namespace
