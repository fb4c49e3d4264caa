#include "platform/pc/video_picture.h"

namespace {

// The published CGA palettes of modes 4 and 5: colours of pixel values 1 to 3.
constexpr uint8_t cga_palettes[3][3] = {
    {2, 4, 6},  // palette 0: green, red, brown
    {3, 5, 7},  // palette 1: cyan, magenta, light grey
    {3, 4, 7},  // mode 5: cyan, red, light grey
};

uint8_t scan_byte(const video_adapter& a, int y, int byte) {
  return a.memory[0x2000 * (y % 2) + 80 * (y / 2) + byte];
}

// True when registers 1 to 3 still hold their power-on values: nothing programmed them,
// so the adapter shows its own CGA palette from the colour-select value.
bool palette_unprogrammed(const video_adapter& a) {
  return a.palette[1] == 1 && a.palette[2] == 2 && a.palette[3] == 3;
}

}  // namespace

rgb_colour ega_colour(uint8_t value) {
  auto level = [value](int high_bit, int low_bit) {
    return uint8_t(((value >> high_bit) & 1) * 0xAA + ((value >> low_bit) & 1) * 0x55);
  };
  return {level(2, 5), level(1, 4), level(0, 3)};
}

rgb_colour cga_colour(uint8_t index) {
  index &= 15;
  if (index == 6) return {0xAA, 0x55, 0x00};
  uint8_t bright = (index & 8) ? 0x55 : 0;
  return {uint8_t((index & 4 ? 0xAA : 0) + bright), uint8_t((index & 2 ? 0xAA : 0) + bright),
          uint8_t((index & 1 ? 0xAA : 0) + bright)};
}

void video_picture_take(const video_adapter& a, video_picture& out) {
  if (a.mode == 4 || a.mode == 5) {
    out.width = 320;
    out.height = 200;
    out.colour_count = 4;
    out.pixels.resize(320 * 200);
    for (int y = 0; y < 200; ++y)
      for (int b = 0; b < 80; ++b) {
        uint8_t v = scan_byte(a, y, b);
        for (int p = 0; p < 4; ++p) out.pixels[y * 320 + b * 4 + p] = uint8_t((v >> (6 - 2 * p)) & 3);
      }
    if (palette_unprogrammed(a)) {
      bool bright = a.color_select & 0x10;
      int which = a.mode == 5 ? 2 : (a.color_select & 0x20) ? 1 : 0;
      out.colours[0] = cga_colour(a.color_select & 0x0F);
      for (int i = 0; i < 3; ++i) out.colours[i + 1] = cga_colour(uint8_t(cga_palettes[which][i] | (bright ? 8 : 0)));
    } else {
      for (int i = 0; i < 4; ++i) out.colours[i] = ega_colour(a.palette[i]);
    }
    return;
  }
  if (a.mode == 6) {
    out.width = 640;
    out.height = 400;
    out.colour_count = 2;
    out.pixels.resize(640 * 400);
    for (int y = 0; y < 200; ++y)
      for (int b = 0; b < 80; ++b) {
        uint8_t v = scan_byte(a, y, b);
        for (int p = 0; p < 8; ++p) {
          uint8_t px = uint8_t((v >> (7 - p)) & 1);
          out.pixels[(2 * y) * 640 + b * 8 + p] = px;
          out.pixels[(2 * y + 1) * 640 + b * 8 + p] = px;
        }
      }
    // Mode 6 shows black and the foreground colour of the colour-select register;
    // a register never written holds the BIOS's own choice, bright white.
    uint8_t fg = a.color_select & 0x0F;
    out.colours[0] = {0, 0, 0};
    out.colours[1] = cga_colour(fg ? fg : 15);
    out.colours[2] = out.colours[3] = {0, 0, 0};
    return;
  }
  out.width = out.height = out.colour_count = 0;
  out.pixels.clear();
}
