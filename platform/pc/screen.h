// The PC's 80 x 25 colour text screen: cells of character (CP437) and attribute.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int screen_rows = 25;
constexpr int screen_cols = 80;
constexpr uint8_t screen_default_attr = 0x07;  // light grey on black

struct screen_cell {
  uint8_t ch;    // CP437 character code
  uint8_t attr;  // colour attribute: bits 0-3 foreground, 4-6 background, 7 blink
};

struct text_screen {
  screen_cell cells[screen_rows][screen_cols];  // what the PC screen shows
  int16_t cursor_row;                           // page 0 cursor; row 25 means hidden
  int16_t cursor_col;                           // page 0 cursor; column 80 means hidden
};

extern text_screen pc_screen;

// Fills the screen with blanks in attribute 0x07 and homes the cursor.
void screen_clear();

// Applies console bytes to the screen with TTY rules (LF, CR, TAB, BS, scrolling).
void screen_tty_write(const char* bytes, size_t n);
