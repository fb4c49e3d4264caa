#include "platform/pc/screen.h"

#include <cstring>

namespace {

constexpr text_screen blank_screen() {
  text_screen s{};
  for (auto& row : s.cells)
    for (auto& cell : row) cell = {' ', screen_default_attr};
  return s;
}

}  // namespace

// The screen starts blank, cursor at the top left, before any code runs.
constinit text_screen pc_screen = blank_screen();

namespace {

// A printable byte written in the last column leaves the cursor there with a
// wrap pending, as a terminal does: the next printable byte wraps first, while
// a line feed or carriage return does not add an empty line.
struct tty_wrap {
  bool pending;
  int16_t row, col;  // where the cursor stood when the wrap became pending
};
tty_wrap wrap;

void blank_row(int r) {
  for (auto& cell : pc_screen.cells[r]) cell = {' ', screen_default_attr};
}

void line_feed() {
  if (pc_screen.cursor_row < screen_rows - 1) {
    ++pc_screen.cursor_row;
    return;
  }
  std::memmove(&pc_screen.cells[0], &pc_screen.cells[1], sizeof pc_screen.cells[0] * (screen_rows - 1));
  blank_row(screen_rows - 1);
}

}  // namespace

void screen_clear() {
  for (int r = 0; r < screen_rows; ++r) blank_row(r);
  pc_screen.cursor_row = 0;
  pc_screen.cursor_col = 0;
  wrap.pending = false;
}

void screen_tty_write(const char* bytes, size_t n) {
  text_screen& s = pc_screen;
  // A hidden cursor (row 25, column 80) or one moved since the wrap became
  // pending: bring it back on the screen and forget the wrap.
  if (wrap.pending && (s.cursor_row != wrap.row || s.cursor_col != wrap.col)) wrap.pending = false;
  if (s.cursor_row < 0) s.cursor_row = 0;
  if (s.cursor_col < 0) s.cursor_col = 0;
  if (s.cursor_row >= screen_rows) s.cursor_row = screen_rows - 1;
  if (s.cursor_col >= screen_cols) s.cursor_col = screen_cols - 1;

  for (size_t i = 0; i < n; ++i) {
    uint8_t c = uint8_t(bytes[i]);
    switch (c) {
      case '\n':  // the terminal's output processing turns LF into CR LF
        wrap.pending = false;
        s.cursor_col = 0;
        line_feed();
        break;
      case '\r':
        wrap.pending = false;
        s.cursor_col = 0;
        break;
      case '\t':
        wrap.pending = false;
        s.cursor_col = int16_t(s.cursor_col / 8 * 8 + 8);
        if (s.cursor_col > screen_cols - 1) s.cursor_col = screen_cols - 1;
        break;
      case '\b':
        wrap.pending = false;
        if (s.cursor_col > 0) --s.cursor_col;
        break;
      default:
        if (c < 0x20 || c == 0x7F) break;  // other control bytes show nothing
        if (wrap.pending) {
          wrap.pending = false;
          s.cursor_col = 0;
          line_feed();
        }
        s.cells[s.cursor_row][s.cursor_col] = {c, screen_default_attr};
        if (s.cursor_col < screen_cols - 1) {
          ++s.cursor_col;
        } else {
          wrap = {true, s.cursor_row, s.cursor_col};
        }
    }
  }
}
