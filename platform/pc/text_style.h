// How a PC text attribute looks on a terminal of given abilities.
#pragma once
#include <cstdint>

enum class colour_depth { mono, eight, sixteen };

struct term_style_caps {
  colour_depth depth;  // colours the terminal can show
  bool blink;          // the terminal can blink text
  bool default_colours;  // attribute 0x07 may use the terminal's own colours
};

struct cell_style {
  int16_t fg;      // terminal colour number, -1 for the terminal's default
  int16_t bg;      // terminal colour number, -1 for the terminal's default
  bool bold;       // intensity shown as bold
  bool blink;
  bool reverse;
  bool underline;
};

// Terminal colour number of a PC colour 0..15 (PC order: blue is 1, red is 4).
int16_t pc_colour_to_terminal(uint8_t colour);

// The look of a text attribute: 16 colours with bit 7 as blink or, where blink
// is missing, as a bright background; 8 colours with bright foregrounds as
// bold; monochrome as normal, reverse or underlined video.
cell_style text_style_of(uint8_t attr, const term_style_caps& caps);
