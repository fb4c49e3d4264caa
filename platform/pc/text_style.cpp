#include "platform/pc/text_style.h"

namespace {
// ANSI colour numbers run black, red, green, yellow, blue, magenta, cyan, white;
// the PC's run black, blue, green, cyan, red, magenta, brown, light grey.
constexpr int16_t ansi_of_pc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
}  // namespace

int16_t pc_colour_to_terminal(uint8_t colour) {
  return int16_t(ansi_of_pc[colour & 7] + (colour & 8));
}

cell_style text_style_of(uint8_t attr, const term_style_caps& caps) {
  cell_style s{-1, -1, false, false, false, false};
  const uint8_t fg = attr & 0x0F;
  const uint8_t bg = (attr >> 4) & 0x07;
  const bool blink_bit = (attr & 0x80) != 0;

  if (caps.depth == colour_depth::mono) {
    // The monochrome adapter's reading: black on light grey is reverse video,
    // blue on black underlined, everything else normal; intensity and blink stay.
    s.reverse = (fg & 7) == 0 && bg == 7;
    s.underline = (fg & 7) == 1 && bg == 0;
    s.bold = (fg & 8) != 0;
    s.blink = blink_bit && caps.blink;
    return s;
  }
  // Plain light grey on black is the dialogue's own look: the terminal's colours.
  if (attr == 0x07 && caps.default_colours) return s;

  if (caps.depth == colour_depth::sixteen) {
    s.fg = pc_colour_to_terminal(fg);
    s.bg = pc_colour_to_terminal(bg);
    if (blink_bit) {
      if (caps.blink)
        s.blink = true;
      else
        s.bg = int16_t(s.bg + 8);
    }
    return s;
  }
  s.fg = pc_colour_to_terminal(fg & 7);
  s.bg = pc_colour_to_terminal(bg);
  s.bold = (fg & 8) != 0;
  s.blink = blink_bit && caps.blink;
  return s;
}
