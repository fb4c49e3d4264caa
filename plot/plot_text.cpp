#include "plot/plot_text.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/pc/video.h"
#include "platform/pc/video_text.h"
#include "plot/font8x8.h"
#include "plot/font_files.h"
#include "plot/plot.h"

font_slot font_slots[font_slot_count];
int16_t text_x = 0, text_y = 0;

namespace {

// Glyphs read from font files; a slot's bitmap points into its entry for the rest of the run.
std::vector<uint8_t> file_glyphs[font_slot_count];

struct builtin_font {
  const char* names[2];  // the two spellings accepted
  const uint8_t* const* bitmap;
  uint8_t cell_height;
  int8_t ascent;
  uint8_t last_glyph;
};

constexpr builtin_font builtin_fonts[] = {
    {{"IBMROM", "ibmrom"}, &font8x8, 8, 6, 127},
    {{"EGA8X8", "ega8x8"}, &font8x8, 8, 6, 255},
    {{"EGA8X14", "ega8x14"}, &font8x14, 14, 12, 255},
    {{"VGA8X16", "vga8x16"}, &font8x16, 16, 14, 255},
};

// Pen direction of each text direction: sign of the x and y movement.
constexpr int8_t step_x[8] = {1, -1, 0, 0, 1, -1, 1, -1};
constexpr int8_t step_y[8] = {0, 0, 1, -1, -1, 1, 1, -1};

// Each bit of a glyph byte spread to the two bits of a four-colour pixel.
constexpr std::array<uint16_t, 256> build_spread() {
  std::array<uint16_t, 256> t{};
  for (int b = 0; b < 256; ++b)
    for (int bit = 0; bit < 8; ++bit)
      if (b & (0x80 >> bit)) t[b] = uint16_t(t[b] | (0xC000 >> (2 * bit)));
  return t;
}
constexpr std::array<uint16_t, 256> spread = build_spread();
constexpr uint8_t colour_pattern[4] = {0x00, 0x55, 0xAA, 0xFF};

bool slot_in_range(int16_t slot) { return slot >= 0 && slot < font_slot_count; }
bool rotation_ok(int16_t r) { return r == 0 || r == 2 || r == 4 || r == 6; }
bool direction_ok(int16_t d) { return d >= 0 && d <= 7; }

int glyph_index(const font_slot& f, uint8_t c) {
  if (c < f.first_code || c - f.first_code > f.last_glyph) return -1;
  return c - f.first_code;
}

int glyph_width(const font_slot& f, int g) {
  return (f.proportional && g < 96) ? f.widths[g] : f.cell_width;
}

// Tells the display what a left-to-right text wrote where, so that a terminal
// without graphics can show it as characters; the pixels are drawn as always.
void note_text(const font_slot& f, int32_t x, int32_t y, const char* text, size_t n, int advance, int16_t colour) {
  video_text_note(int16_t(x), int16_t(y - f.ascent), advance, f.cell_height, text, int(n), colour);
}

// A glyph ready to draw: its rows, bytes per row, and size in pixels.
struct glyph_bits {
  const uint8_t* rows;
  int row_bytes, width, height;
};

// Whether a cell at (left, top) can be written with byte operations: a four-colour mode,
// wholly on the screen, and strictly inside the clip rectangle when clipping is on.
bool byte_path_ok(int32_t left, int32_t top, int width, int height) {
  if (plot_state.video_mode != 4 && plot_state.video_mode != 5) return false;
  if (left < 0 || top < 0 || left + width > 320 || top + height > 200) return false;
  if (!plot_state.clip_on) return true;
  const int16_t* c = plot_state.clip_rect;
  return c[0] < left && left < c[2] - width && c[1] < top && top + height < c[3];
}

// Draws a bitmap with its top left at device (left, top); ink pixels take the colour.
void draw_bits(const glyph_bits& g, int32_t left, int32_t top, int16_t colour) {
  if (byte_path_ok(left, top, g.width, g.height)) {
    uint8_t pattern = colour_pattern[colour & 3];
    for (int r = 0; r < g.height; ++r) {
      for (int j = 0; j < g.row_bytes && 8 * j < g.width; ++j) {
        uint8_t b = g.rows[r * g.row_bytes + j];
        int left_over = g.width - 8 * j;
        if (left_over < 8) b = uint8_t(b & (0xFF << (8 - left_over)));
        int32_t x = left + 8 * j;
        int32_t at = plot_state.device.pixel_address(x, top + r);
        uint32_t mask = (uint32_t(spread[b]) << 8) >> (2 * (x % 4));
        for (int k = 0; k < 3; ++k) {
          uint8_t m = uint8_t(mask >> (16 - 8 * k));
          if (m) pc_video.memory[at + k] = uint8_t((pc_video.memory[at + k] & ~m) | (m & pattern));
        }
      }
    }
    return;
  }
  if (!plot_state.device.set_pixel) return;
  for (int r = 0; r < g.height; ++r)
    for (int k = 0; k < g.width; ++k)
      if (g.rows[r * g.row_bytes + k / 8] & (0x80 >> (k % 8)))
        plot_state.device.set_pixel(left + k, top + r, colour);
}

// Turns a glyph by rotation / 2 quarter turns clockwise into turned.
glyph_bits turn_glyph(const glyph_bits& g, int16_t rotation, std::vector<uint8_t>& turned) {
  bool quarter = rotation != 4;
  int w = quarter ? g.height : g.width;
  int h = quarter ? g.width : g.height;
  int row_bytes = (w + 7) / 8;
  turned.assign(size_t(row_bytes) * h, 0);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      int sx, sy;
      if (rotation == 2) sx = y, sy = g.height - 1 - x;
      else if (rotation == 4) sx = g.width - 1 - x, sy = g.height - 1 - y;
      else sx = g.width - 1 - y, sy = x;
      if (g.rows[sy * g.row_bytes + sx / 8] & (0x80 >> (sx % 8)))
        turned[y * row_bytes + x / 8] |= uint8_t(0x80 >> (x % 8));
    }
  }
  return {turned.data(), row_bytes, w, h};
}

// Draws glyph g of font f, reference point at device (x, y); -7 when a turned copy cannot be made.
int16_t draw_glyph(const font_slot& f, int g, int32_t x, int32_t y, int16_t colour,
                   int16_t rotation) {
  glyph_bits bits{f.bitmap + size_t(g) * f.glyph_bytes, f.glyph_row_bytes, glyph_width(f, g),
                  f.cell_height};
  std::vector<uint8_t> turned;
  if (rotation != 0) {
    try {
      bits = turn_glyph(bits, rotation, turned);
    } catch (const std::bad_alloc&) {
      return -7;
    }
  }
  draw_bits(bits, x, y - f.ascent, colour);
  return 0;
}

// How far the pen moves for character c (glyph g, -1 when not in the font) in a direction.
// A turned glyph advances by its turned cell; a character not in the font does not move.
void advance(const font_slot& f, uint8_t c, int g, int16_t direction, int16_t rotation,
             int32_t* dx, int32_t* dy) {
  int32_t ax = 0, ay = 0;
  if (c == ' ') {
    ax = ay = f.space_advance;
  } else if (g >= 0) {
    bool quarter = rotation == 2 || rotation == 6;
    int w = quarter ? f.cell_height : glyph_width(f, g);
    int h = quarter ? glyph_width(f, g) : f.cell_height;
    if (direction <= 1) ax = f.extra_spacing + w;
    else if (direction <= 3) ay = f.line_advance + h;
    else ax = w, ay = h;
  }
  *dx = step_x[direction] * ax;
  *dy = step_y[direction] * ay;
}

}  // namespace

int16_t plot_font_check() {
  for (const font_slot& f : font_slots)
    if (f.bitmap) return -1;
  return 0;
}

int16_t plot_font_load(int16_t slot, const char* name) {
  if (!slot_in_range(slot)) return -1;
  font_slot& f = font_slots[slot];
  if (f.bitmap) return -2;
  for (const builtin_font& b : builtin_fonts) {
    if (std::strcmp(name, b.names[0]) != 0 && std::strcmp(name, b.names[1]) != 0) continue;
    f = font_slot{};
    f.ascent = b.ascent;
    f.last_glyph = b.last_glyph;
    f.cell_width = 8;
    f.cell_height = b.cell_height;
    f.glyph_row_bytes = 1;
    f.glyph_bytes = b.cell_height;
    f.space_advance = 8;
    f.line_advance = b.cell_height;
    f.bitmap = *b.bitmap;
    return 0;
  }
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(name, "rb"), std::fclose);
  if (!file) return -3;
  // The suffix is matched in capitals; the caller's string is left as it is.
  std::string upper(name);
  for (char& ch : upper) ch = char(std::toupper(static_cast<unsigned char>(ch)));
  return font_read_file(file.get(), upper.c_str(), f, file_glyphs[slot]);
}

int16_t plot_char(int16_t slot, uint8_t c, int16_t x, int16_t y, int16_t colour,
                  int16_t rotation) {
  if (!slot_in_range(slot)) return -2;
  const font_slot& f = font_slots[slot];
  if (!f.bitmap) return -3;
  if (!rotation_ok(rotation)) return -5;
  int g = glyph_index(f, c);
  if (g < 0) return -1;
  // The glyph is placed at the transformed point and drawn in device pixels, never scaled.
  if (plot_state.world_on) plot_to_device(x, y, &x, &y);
  int16_t rc = draw_glyph(f, g, x, y, colour, rotation);
  if (rc >= 0 && rotation == 0) note_text(f, x, y, reinterpret_cast<const char*>(&c), 1, glyph_width(f, g), colour);
  return rc < 0 ? rc : int16_t(g);
}

void plot_text_pos(int16_t x, int16_t y) {
  if (plot_state.world_on) plot_to_device(x, y, &x, &y);
  text_x = x;
  text_y = y;
}

int16_t plot_text(int16_t slot, const char* text, int16_t direction, int16_t colour,
                  int16_t rotation) {
  size_t n = std::strlen(text);
  if (plot_state.clip_on) {
    // Clipped text reports nothing: what cannot be drawn is skipped without moving.
    if (!slot_in_range(slot) || !font_slots[slot].bitmap || !direction_ok(direction)) return 0;
    const font_slot& f = font_slots[slot];
    if (direction == 0 && rotation == 0 && !f.proportional) note_text(f, text_x, text_y, text, n, f.cell_width + f.extra_spacing, colour);
    for (size_t i = 0; i < n; ++i) {
      uint8_t c = uint8_t(text[i]);
      int g = glyph_index(f, c);
      if (c != ' ') {
        if (g < 0 || !rotation_ok(rotation)) continue;
        if (draw_glyph(f, g, text_x, text_y, colour, rotation) < 0) continue;
      }
      int32_t dx, dy;
      advance(f, c, g, direction, rotation, &dx, &dy);
      text_x = int16_t(text_x + dx);
      text_y = int16_t(text_y + dy);
    }
    return 0;
  }

  if (!direction_ok(direction)) return -1;
  if (!rotation_ok(rotation)) return -2;
  if (!slot_in_range(slot)) return -3;
  const font_slot& f = font_slots[slot];
  if (!f.bitmap) return -4;
  int32_t x = text_x, y = text_y;

  if (direction == 0 && rotation == 0) {
    if (!f.proportional) note_text(f, x, y, text, n, f.cell_width + f.extra_spacing, colour);
    // The common case in one pass: glyphs side by side, blanks and unknown codes just move on.
    for (size_t i = 0; i < n; ++i) {
      uint8_t c = uint8_t(text[i]);
      if (c == ' ') {
        x += f.space_advance;
        continue;
      }
      int g = glyph_index(f, c);
      if (g < 0) {
        x += f.cell_width + f.extra_spacing;
        continue;
      }
      draw_glyph(f, g, x, y, colour, 0);
      x += glyph_width(f, g) + f.extra_spacing;
    }
  } else {
    // Leftward directions step by the width of the character that comes next.
    bool by_next = direction == 1 || direction == 5 || direction == 7;
    for (size_t i = 0; i < n; ++i) {
      uint8_t c = uint8_t(text[i]);
      int g = glyph_index(f, c);
      if (c != ' ' && g >= 0) draw_glyph(f, g, x, y, colour, rotation);
      size_t mover = by_next ? i + 1 : i;
      if (mover >= n) break;
      uint8_t m = uint8_t(text[mover]);
      int32_t dx, dy;
      advance(f, m, glyph_index(f, m), direction, rotation, &dx, &dy);
      x += dx;
      y += dy;
    }
  }
  text_x = int16_t(x);
  text_y = int16_t(y);
  return 0;
}
