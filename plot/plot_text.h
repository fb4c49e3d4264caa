// Bitmap text on the plotting surface: eight font slots, glyphs at a point, strings along a path.
#pragma once
#include <cstdint>

constexpr int font_slot_count = 8;

// One loaded font; a slot is free while bitmap is null.
struct font_slot {
  int8_t ascent;             // rows of the cell above the reference row
  uint8_t last_glyph;        // highest glyph index held
  uint8_t first_code;        // character code of glyph 0
  uint8_t proportional;      // 1 = widths[] per glyph, 0 = all cell_width wide
  uint8_t cell_width;        // glyph cell width in pixels
  uint8_t cell_height;       // glyph cell height in rows
  uint16_t glyph_row_bytes;  // bytes per glyph row
  uint16_t glyph_bytes;      // bytes per glyph (glyph_row_bytes * cell_height)
  uint8_t space_advance;     // pen movement of a blank
  uint8_t extra_spacing;     // pixels added to a glyph's width along a line
  uint8_t line_advance;      // rows added to cell_height from line to line
  uint8_t widths[96];        // per-glyph widths of a proportional font
  const uint8_t* bitmap;     // glyphs one after another, rows from the top, MSB leftmost
};

extern font_slot font_slots[font_slot_count];
extern int16_t text_x, text_y;  // text position in device pixels, shared by all slots

int16_t plot_font_check();  // -1 when any slot holds a font, else 0
// Fills a slot with a built-in font by name, or from a font file; 0 or a negative code.
int16_t plot_font_load(int16_t slot, const char* name);
// Draws one glyph with its reference point at (x, y); the glyph index or a negative code.
int16_t plot_char(int16_t slot, uint8_t c, int16_t x, int16_t y, int16_t colour, int16_t rotation);
void plot_text_pos(int16_t x, int16_t y);  // sets the text position (transformed in world mode)
// Draws a string from the text position in a direction 0-7; 0 or a negative code.
int16_t plot_text(int16_t slot, const char* text, int16_t direction, int16_t colour,
                  int16_t rotation);
