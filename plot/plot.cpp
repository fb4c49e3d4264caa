/*
 * Draws pixels and lines into CGA video memory, optionally mapping world coordinates to the
 * viewport first. plot_init installs the drawing routines and the row size, and plot_set_mode
 * selects the pixel layout; both are needed before anything appears. plot_line and plot_pixel map
 * their points when world_on is set, then call through plot_state.device, whose routines clip and
 * write the bytes. The state all lives in plot_state, so a changed mode, clip rectangle or window
 * affects the next drawing call.
 */
#include "plot/plot.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/pc/video.h"

// Video mode 0 gives a screen width of 0, so the device routines reject all pixels until a
// graphics mode is set.
plot_surface plot_state = {
    -1, 0, 0, {0, 0, 0, 0}, 0, 0, 0, {}, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.0f, 0.0f, 0,
    {0, 1, 2, 3, 4, 5, 6, 7, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F}};

namespace {

constexpr int32_t screen_height = 200;
constexpr int32_t bank_offset = 0x2000;

// Keep-mask of pixel p within a byte, and the colour's bits at pixel p, in modes 4 and 5.
constexpr uint8_t mask4[4] = {0x3F, 0xCF, 0xF3, 0xFC};
// Indexed by pixel, then colour: pixel 1 in colour 2 keeps the byte's other bits with 0xCF and
// adds 0x20.
constexpr uint8_t bits4[4][4] = {{0x00, 0x40, 0x80, 0xC0},
                                 {0x00, 0x10, 0x20, 0x30},
                                 {0x00, 0x04, 0x08, 0x0C},
                                 {0x00, 0x01, 0x02, 0x03}};
// Whole bytes of one colour, modes 4 and 5.
constexpr uint8_t pattern4[4] = {0x00, 0x55, 0xAA, 0xFF};

bool two_bit_mode() { return plot_state.video_mode == 4 || plot_state.video_mode == 5; }
bool one_bit_mode() { return plot_state.video_mode == 6; }

bool outside_clip(int32_t x, int32_t y) {
  const int16_t* c = plot_state.clip_rect;
  return plot_state.clip_on && (x < c[0] || x > c[2] || y < c[1] || y > c[3]);
}

// Even rows lie in the first bank and odd rows 0x2000 bytes later. In mode 4, pixel (5, 3) is at
// 0x2000 + 80 * 1 + 1. The coordinates must already be on screen, as nothing is checked here.
int32_t cga_pixel_address(int32_t x, int32_t y) {
  int32_t ppb = one_bit_mode() ? 8 : 4;
  return bank_offset * (y % 2) + plot_state.row_bytes * (y / 2) + x / ppb;
}

void cga_set_pixel(int32_t x, int32_t y, int16_t colour) {
  if (outside_clip(x, y)) return;
  // Needed besides the clip test, because clipping may be off and the rectangle may reach beyond
  // the screen.
  if (x < 0 || x >= plot_screen_width() || y < 0 || y >= screen_height) return;
  uint8_t& byte = pc_video.memory[cga_pixel_address(x, y)];
  if (two_bit_mode()) {
    int p = x % 4;
    byte = uint8_t((byte & mask4[p]) | bits4[p][colour & 3]);
  } else {
    uint8_t bit = uint8_t(0x80 >> (x % 8));
    byte = (colour & 1) ? uint8_t(byte | bit) : uint8_t(byte & ~bit);
  }
}

// Row y from x1 to x2: a partial first byte, whole bytes of the colour's pattern, a partial last byte.
void cga_horizontal_span(int32_t x1, int32_t x2, int32_t y, int16_t colour) {
  if (plot_state.clip_on) {
    const int16_t* c = plot_state.clip_rect;
    if (x1 < c[0]) x1 = c[0];
    else if (x1 > c[2]) return;
    if (x2 > c[2]) x2 = c[2];
    else if (x2 < c[0]) return;
    if (y < c[1] || y > c[3]) return;
  }
  int32_t width = plot_screen_width();
  if (y < 0 || y >= screen_height || width == 0) return;
  // The screen limits come after the clip limits, so a clip rectangle larger than the screen
  // cannot lead to writes outside the row.
  if (x1 < 0) x1 = 0;
  if (x2 >= width) x2 = width - 1;
  if (x1 > x2) return;

  int bpp = two_bit_mode() ? 2 : 1;
  int ppb = 8 / bpp;
  uint8_t pattern = two_bit_mode() ? pattern4[colour & 3] : ((colour & 1) ? 0xFF : 0x00);
  int32_t first = cga_pixel_address(x1, y);
  int32_t last = cga_pixel_address(x2, y);
  // In mode 4, a span from 5 to 14 gives left 0x3F (pixels 1 to 3 of byte 1) and right 0xFC
  // (pixels 0 to 2 of byte 3); byte 2 is filled whole.
  uint8_t left = uint8_t(0xFF >> (bpp * (x1 % ppb)));
  uint8_t right = uint8_t(0xFF << (bpp * (ppb - 1 - x2 % ppb)));
  auto put = [&](int32_t at, uint8_t m) {
    pc_video.memory[at] = uint8_t((pc_video.memory[at] & ~m) | (pattern & m));
  };
  // When both ends share a byte, the masks are combined to spare the pixels on either side: 5 to 6
  // gives 0x3F & 0xFC = 0x3C.
  if (first == last) {
    put(first, uint8_t(left & right));
    return;
  }
  put(first, left);
  for (int32_t at = first + 1; at < last; ++at) pc_video.memory[at] = pattern;
  put(last, right);
}

// Column x from top to bottom, one scan line at a time, stepping between the two banks.
void cga_vertical_span(int32_t x, int32_t top, int32_t bottom, int16_t colour) {
  if (plot_state.clip_on) {
    const int16_t* c = plot_state.clip_rect;
    if (x < c[0] || x > c[2]) return;
    if (top < c[1]) top = c[1];
    else if (top > c[3]) return;
    if (bottom > c[3]) bottom = c[3];
    else if (bottom < c[1]) return;
  }
  if (x < 0 || x >= plot_screen_width()) return;
  if (top < 0) top = 0;
  if (bottom >= screen_height) bottom = screen_height - 1;
  if (top > bottom) return;

  uint8_t keep, bits;
  if (two_bit_mode()) {
    keep = mask4[x % 4];
    bits = bits4[x % 4][colour & 3];
  } else {
    keep = uint8_t(~(0x80 >> (x % 8)));
    bits = (colour & 1) ? uint8_t(~keep) : 0;
  }
  int32_t at = cga_pixel_address(x, top);
  for (int32_t y = top; y <= bottom; ++y) {
    pc_video.memory[at] = uint8_t((pc_video.memory[at] & keep) | bits);
    // From an even row the next one is a bank further on; from an odd row it is back a bank and
    // one scan line down, as from 0x2000 in row 1 to 80 in row 2.
    at += (y % 2 == 0) ? bank_offset : -(bank_offset - plot_state.row_bytes);
  }
}

// A line in device pixels; the error term decides when the minor coordinate steps.
void cga_draw_line(int16_t ax1, int16_t ay1, int16_t ax2, int16_t ay2, int16_t colour) {
  // Widened to 32 bits so that the difference of two distant 16-bit ends does not overflow.
  int32_t x1 = ax1, y1 = ay1, x2 = ax2, y2 = ay2;
  // Ordering the ends by x lets the loops step x upwards only, and a line covers the same pixels
  // whichever end is given first.
  if (x2 < x1) {
    std::swap(x1, x2);
    std::swap(y1, y2);
  }
  int32_t dx = x2 - x1;
  int32_t dy = std::abs(y2 - y1);
  int32_t sy = y2 >= y1 ? 1 : -1;
  const plot_device& d = plot_state.device;
  if (dy == 0) {
    d.horizontal_span(x1, x2, y1, colour);
  } else if (dx == 0) {
    d.vertical_span(x1, std::min(y1, y2), std::max(y1, y2), colour);
  } else if (dx == dy) {
    for (int32_t i = 0; i <= dx; ++i) d.set_pixel(x1 + i, y1 + i * sy, colour);
  } else if (dy < dx) {
    // For dx = 4 and dy = 1 the threshold is 2: the error passes it after the third pixel, so the
    // rows are 0, 0, 0, 1, 1 relative to the start.
    int32_t err = 0, threshold = dx / 2, x = x1, y = y1;
    for (int32_t i = 0; i <= dx; ++i) {
      d.set_pixel(x, y, colour);
      ++x;
      err += dy;
      if (err > threshold) {
        err -= dx;
        y += sy;
      }
    }
  } else {
    // The steep case swaps the roles: y moves on every pass, up or down by sy, and the error
    // decides when x advances.
    int32_t err = 0, threshold = dy / 2, x = x1, y = y1;
    for (int32_t i = 0; i <= dy; ++i) {
      d.set_pixel(x, y, colour);
      y += sy;
      err += dx;
      if (err > threshold) {
        err -= dy;
        ++x;
      }
    }
  }
}

// One row of the palette table: BIOS palette select (-1 = not called), colour-select bits,
// palette registers 1 to 3.
struct palette_row {
  int8_t bios_palette;
  uint8_t select_bits;
  uint8_t registers[3];
};

// Indexed by the palette argument of plot_set_mode, which uses mode 5 for rows 4 to 7; their -1
// skips the BIOS palette call.
constexpr palette_row palette_rows[8] = {
    {0, 0x00, {2, 4, 6}},          {0, 0x10, {0x32, 0x14, 0x3E}},
    {1, 0x20, {3, 5, 7}},          {1, 0x30, {0x1B, 0x3D, 0x3F}},
    {-1, 0x00, {3, 4, 7}},         {-1, 0x10, {0x1B, 0x14, 0x3F}},
    {-1, 0x00, {3, 4, 7}},         {-1, 0x10, {0x1B, 0x14, 0x3F}}};
// Stands in for palette numbers outside 0 to 7, so the table is never indexed out of range.
constexpr palette_row other_palette = {0, 0x00, {2, 4, 6}};

// Writes a palette register and its shadow; out-of-range numbers or values are skipped.
void set_register(int reg, int value) {
  // Returning before both writes keeps the shadow in step with the register.
  if (reg < 0 || reg > 15 || value < 0 || value > 63) return;
  video_set_palette_register(reg, value);
  plot_state.palette_shadow[reg] = uint8_t(value);
}

}  // namespace

int32_t plot_screen_width() {
  if (two_bit_mode()) return 320;
  if (one_bit_mode()) return 640;
  return 0;
}

int16_t plot_get_pixel(int32_t x, int32_t y) {
  if (x < 0 || x >= plot_screen_width() || y < 0 || y >= screen_height) return -1;
  uint8_t byte = pc_video.memory[cga_pixel_address(x, y)];
  // The leftmost pixel occupies the highest bits, so x % 4 = 1 is shifted down by 4.
  if (two_bit_mode()) return int16_t((byte >> (6 - 2 * (x % 4))) & 3);
  return int16_t((byte >> (7 - x % 8)) & 1);
}

void plot_init() {
  plot_state.video_segment = 0xB800;
  // 80 bytes hold a scan line in either layout: 320 pixels at four a byte or 640 at eight.
  plot_state.row_bytes = 80;
  plot_state.device = {cga_set_pixel, cga_draw_line, cga_vertical_span, cga_horizontal_span,
                       cga_pixel_address};
}

int16_t plot_set_mode(int16_t mode, int16_t palette, int16_t background) {
  if (mode == 4 || mode == 5) {
    // A palette above 3 turns mode 4 into mode 5, and video_mode records the mode really set.
    int16_t bios_mode = palette > 3 ? 5 : mode;
    video_set_mode(bios_mode);
    plot_state.video_mode = bios_mode;
    video_set_background(uint8_t(background));
    const palette_row& row = (palette >= 0 && palette <= 7) ? palette_rows[palette] : other_palette;
    if (row.bios_palette >= 0) video_select_palette(uint8_t(row.bios_palette));
    // The background shares the byte with the row's bits: background 1 with palette 1 writes 0x11.
    video_write_color_select(uint8_t(background + row.select_bits));
    set_register(0, background);
    for (int r = 0; r < 3; ++r) set_register(r + 1, row.registers[r]);
  } else if (mode == 6) {
    video_set_mode(6);
    plot_state.video_mode = 6;
    // In mode 6 the palette argument is the foreground colour, with 0 meaning 7; the background
    // argument is not used.
    int16_t foreground = palette == 0 ? 7 : palette;
    video_select_palette(uint8_t(foreground));
    set_register(1, foreground);
    video_write_color_select(uint8_t(foreground));
  } else if ((mode >= 0 && mode <= 3) || mode == 7) {
    video_set_mode(mode);
    plot_state.video_mode = mode;
  }
  // Modes of other adapters are not offered: the screen and the state stay as they were.
  return 0;
}

void plot_clip_rect(int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
  plot_state.clip_rect[0] = x0;
  plot_state.clip_rect[1] = y0;
  plot_state.clip_rect[2] = x1;
  plot_state.clip_rect[3] = y1;
}

// The scales are not recomputed here, so plot_window has to be called after the viewport changes;
// otherwise points map with the old extent.
void plot_viewport(int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
  plot_state.vx0 = x0;
  plot_state.vy0 = y0;
  plot_state.vx1 = x1;
  plot_state.vy1 = y1;
  plot_clip_rect(x0, y0, x1, y1);
}

void plot_window(int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
  plot_state.wx0 = x0;
  plot_state.wy0 = y0;
  plot_state.wx1 = x1;
  plot_state.wy1 = y1;
  // The differences fit in 17 bits, so they are exact floats and one float division
  // gives the single-precision value nearest to the true quotient.
  plot_state.scale_x = float(int32_t(plot_state.vx1) - plot_state.vx0) / float(int32_t(x1) - x0);
  plot_state.scale_y = float(int32_t(plot_state.vy1) - plot_state.vy0) / float(int32_t(y1) - y0);
}

void plot_world(int16_t on) {
  if (on) {
    plot_state.world_on = 1;
    // World mode forces clipping on, so the caller's flag is saved first and put back on leaving;
    // -1 means that there is nothing to put back.
    plot_state.saved_clip = plot_state.clip_on;
    plot_state.clip_on = 1;
  } else {
    plot_state.world_on = 0;
    if (plot_state.saved_clip != -1) plot_state.clip_on = plot_state.saved_clip;
  }
}

namespace {
// T((v - origin) * scale) + device origin: truncation toward zero, low 16 bits, 16-bit add.
int16_t map_axis(int16_t v, int16_t origin, float scale, int16_t device_origin) {
  // With origin 0, scale 3.19 and device origin 10, the value 50 gives 159.5, is cut to 159 and
  // lands on 169.
  double product = double(int32_t(v) - origin) * double(scale);
  if (!std::isfinite(product)) product = 0.0;  // a degenerate window must not be undefined
  // The step through a 64-bit integer matters: converting an out-of-range double directly to 16
  // bits is undefined, while narrowing an integer keeps its low bits.
  uint16_t offset = uint16_t(int64_t(product));
  return int16_t(uint16_t(offset + uint16_t(device_origin)));
}
}  // namespace

// The inputs are copies, so a caller may pass the addresses of the same variables as outputs, as
// plot_line does.
void plot_to_device(int16_t x, int16_t y, int16_t* out_x, int16_t* out_y) {
  *out_x = map_axis(x, plot_state.wx0, plot_state.scale_x, plot_state.vx0);
  *out_y = map_axis(y, plot_state.wy0, plot_state.scale_y, plot_state.vy0);
}

void plot_move(int16_t x, int16_t y) {
  plot_state.cur_x = x;
  plot_state.cur_y = y;
}

void plot_line_to(int16_t x, int16_t y, int16_t colour) {
  // plot_line maps its own copies, which leaves the current point in the caller's coordinates for
  // the next call.
  plot_line(x, y, plot_state.cur_x, plot_state.cur_y, colour);
  plot_move(x, y);
}

void plot_line(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t colour) {
  if (!plot_state.device.draw_line) return;  // nothing to draw with before plot_init
  if (plot_state.world_on) {
    plot_to_device(x1, y1, &x1, &y1);
    plot_to_device(x2, y2, &x2, &y2);
  }
  // Clipping happens in the span and pixel routines, after the mapping, so the clip rectangle is
  // compared with device pixels.
  plot_state.device.draw_line(x1, y1, x2, y2, colour);
}

void plot_pixel(int16_t x, int16_t y, int16_t colour) {
  // The pointer is null until plot_init has run; the call then does nothing.
  if (!plot_state.device.set_pixel) return;
  if (plot_state.world_on) plot_to_device(x, y, &x, &y);
  plot_state.device.set_pixel(x, y, colour);
}
