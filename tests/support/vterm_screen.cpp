/*
 * Keeps a libvterm emulator in step with a program on a pseudo-terminal, so that tests can look at
 * the screen as a user would see it. vts_sync is the centre: it reads new output, feeds the
 * emulator what it hasn't had yet and sends the emulator's replies back to the program. Key
 * presses and waits go through it, while the cell, text, snapshot and dump functions only read the
 * state reached so far. vts_open must come first, as it creates the emulator and registers the
 * callbacks that fill replies and the cursor and alternate-screen flags.
 */
#include "support/vterm_screen.h"

#include <vterm.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "support/pty.h"

namespace {

int on_termprop(VTermProp prop, VTermValue* val, void* user) {
  auto* vt = static_cast<vterm_screen*>(user);
  if (prop == VTERM_PROP_CURSORVISIBLE) vt->cursor_visible = val->boolean;
  if (prop == VTERM_PROP_ALTSCREEN) vt->altscreen = val->boolean;
  return 1;
}

// Called by libvterm for bytes bound for the program, both answers to queries and encoded keys.
// They wait in replies until vts_sync or vts_press sends them.
void on_output(const char* bytes, size_t len, void* user) {
  static_cast<vterm_screen*>(user)->replies.append(bytes, len);
}

// The position in the list decides the event: the fourth slot is for terminal property changes.
// libvterm keeps a pointer to this table, so it must outlive the emulators.
const VTermScreenCallbacks callbacks = {
    nullptr, nullptr, nullptr, on_termprop, nullptr, nullptr, nullptr, nullptr,
};

// Gives -1 for the default colour, 0 to 255 for a palette index and -2 for a direct RGB colour.
// The default is tested first because a default colour also carries an ordinary colour value.
int16_t colour_of(const VTermColor& c, bool foreground) {
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return -1;
  if (VTERM_COLOR_IS_INDEXED(&c)) return c.indexed.idx;
  return -2;
}

// Puts the top bits in the lead byte and six bits in each following one: U+2500 becomes E2 94 80.
void append_utf8(std::string& out, char32_t u) {
  if (u < 0x80) {
    out += char(u);
  } else if (u < 0x800) {
    out += char(0xC0 | (u >> 6));
    out += char(0x80 | (u & 0x3F));
  } else if (u < 0x10000) {
    out += char(0xE0 | (u >> 12));
    out += char(0x80 | ((u >> 6) & 0x3F));
    out += char(0x80 | (u & 0x3F));
  } else {
    out += char(0xF0 | (u >> 18));
    out += char(0x80 | ((u >> 12) & 0x3F));
    out += char(0x80 | ((u >> 6) & 0x3F));
    out += char(0x80 | (u & 0x3F));
  }
}

}  // namespace

vterm_screen::~vterm_screen() {
  if (vt) vterm_free(vt);
}

// May be called again to start over, freeing the previous emulator. The callbacks hold the address
// of vt, so the object must not move while it is open.
void vts_open(vterm_screen& vt, int rows, int cols) {
  if (vt.vt) vterm_free(vt.vt);
  vt.vt = vterm_new(rows, cols);
  vt.rows = rows;
  vt.cols = cols;
  vterm_set_utf8(vt.vt, 1);
  vterm_output_set_callback(vt.vt, on_output, &vt);
  vt.screen = vterm_obtain_screen(vt.vt);
  vterm_screen_set_callbacks(vt.screen, &callbacks, &vt);
  // Without this libvterm keeps no second buffer for programs that switch to the alternate screen.
  vterm_screen_enable_altscreen(vt.screen, 1);
  vterm_screen_reset(vt.screen, 1);
  // Set after the reset, which can itself call back, so these fields start from known values.
  vt.cursor_visible = true;
  vt.altscreen = false;
  vt.replies.clear();
  // The next vts_sync feeds s.output from its beginning.
  vt.fed = 0;
}

void vts_feed(vterm_screen& vt, std::string_view bytes) {
  vterm_input_write(vt.vt, bytes.data(), bytes.size());
  vterm_screen_flush_damage(vt.screen);
}

void vts_sync(vterm_screen& vt, pty_session& s) {
  pty_read(s, 2);  // what has arrived by now (shorter waits read nothing)
  // fed is the offset in s.output up to which the emulator has read, so output gathered by other
  // pty calls is fed too, once and in order.
  if (vt.fed < s.output.size()) {
    vts_feed(vt, std::string_view(s.output).substr(vt.fed));
    vt.fed = s.output.size();
  }
  // A program that asks for the cursor position, say, may wait for this answer before it goes on.
  if (!vt.replies.empty()) {
    pty_send(s, vt.replies);
    vt.replies.clear();
  }
}

void vts_press(vterm_screen& vt, pty_session& s, int key) {
  vts_sync(vt, s);  // the terminal's modes as the program last set them
  // The bytes depend on the modes: Up is ESC [ A normally but ESC O A with application cursor
  // keys. They land in replies, which the sync has just emptied, so only this key is sent.
  vterm_keyboard_key(vt.vt, VTermKey(key), VTERM_MOD_NONE);
  pty_send(s, vt.replies);
  vt.replies.clear();
}

bool vts_wait_for(vterm_screen& vt, pty_session& s, const std::function<bool(const vterm_screen&)>& done,
                  int timeout_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    vts_sync(vt, s);
    // Tested before the deadline, so the condition is checked at least once even with a timeout of
    // 0.
    if (done(vt)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    if (s.status >= 0) {  // ended: its last output has been read
      vts_sync(vt, s);
      return done(vt);
    }
    // Waits up to 20 ms for output, which keeps the loop from spinning; the next sync feeds what
    // arrives.
    pty_read(s, 20);
  }
}

bool vts_wait_text(vterm_screen& vt, pty_session& s, int row, int col, std::string_view text,
                   int timeout_ms) {
  return vts_wait_for(
      vt, s,
      [&](const vterm_screen& v) {
        // A prefix comparison in UTF-8 bytes: whatever follows the text on the row is ignored.
        return vts_text(v, row, col).compare(0, text.size(), text) == 0;
      },
      timeout_ms);
}

// Changes the emulator only; the program learns of a new size through pty_resize.
void vts_resize(vterm_screen& vt, int rows, int cols) {
  vterm_set_size(vt.vt, rows, cols);
  vt.rows = rows;
  vt.cols = cols;
}

vt_cell vts_cell(const vterm_screen& vt, int row, int col) {
  // Positions off the screen yield this blank cell in default colours, so callers needn't check
  // bounds.
  vt_cell out{U' ', -1, -1, false, false, false, false};
  if (row < 0 || col < 0 || row >= vt.rows || col >= vt.cols) return out;
  VTermScreenCell c;
  if (!vterm_screen_get_cell(vt.screen, VTermPos{row, col}, &c)) return out;
  // A cell never written holds 0 and is shown as a space. Only the first code point is kept,
  // without combining marks.
  out.ch = c.chars[0] == 0 ? U' ' : char32_t(c.chars[0]);
  out.fg = colour_of(c.fg, true);
  out.bg = colour_of(c.bg, false);
  out.bold = c.attrs.bold;
  out.blink = c.attrs.blink;
  out.reverse = c.attrs.reverse;
  out.underline = c.attrs.underline != 0;
  return out;
}

void vts_cursor(const vterm_screen& vt, int* row, int* col) {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt.vt), &pos);
  *row = pos.row;
  *col = pos.col;
}

std::string vts_text(const vterm_screen& vt, int row, int col, int count) {
  std::string out;
  // A negative count means up to the right edge, and longer ones are clipped: with 80 columns, col
  // 75 and count 10 give 5 cells. The string can have more bytes than cells.
  int end = count < 0 ? vt.cols : std::min(vt.cols, col + count);
  for (int c = col; c < end; ++c) append_utf8(out, vts_cell(vt, row, c).ch);
  return out;
}

vt_snapshot vts_snapshot(const vterm_screen& vt) {
  vt_snapshot s;
  s.rows = vt.rows;
  s.cols = vt.cols;
  // Cells are stored row by row, an order vts_diff relies on to turn an index back into a
  // position.
  s.cells.reserve(size_t(vt.rows) * size_t(vt.cols));
  for (int r = 0; r < vt.rows; ++r)
    for (int c = 0; c < vt.cols; ++c) s.cells.push_back(vts_cell(vt, r, c));
  vts_cursor(vt, &s.cursor_row, &s.cursor_col);
  s.cursor_visible = vt.cursor_visible;
  if (!s.cursor_visible) s.cursor_row = s.cursor_col = -1;  // where a hidden cursor sits is unseen
  return s;
}

std::string vts_dump(const vterm_screen& vt) {
  int row, col;
  vts_cursor(vt, &row, &col);
  char head[96];
  snprintf(head, sizeof head, "screen %dx%d, cursor (%d, %d) %s%s:\n", vt.rows, vt.cols, row, col,
           vt.cursor_visible ? "shown" : "hidden", vt.altscreen ? ", alternate screen" : "");
  std::string out = head;
  for (int r = 0; r < vt.rows; ++r) {
    char num[16];
    snprintf(num, sizeof num, "%2d|", r);
    out += num;
    out += vts_text(vt, r);
    out += "|\n";
  }
  return out;
}

// Returns an empty string when sizes, cursors and cells agree, so the result can serve both as
// test and as failure message.
std::string vts_diff(const vt_snapshot& a, const vt_snapshot& b) {
  std::string out;
  char line[160];
  // Cells are compared by index, which matches positions only when both sizes are equal, hence the
  // early return.
  if (a.rows != b.rows || a.cols != b.cols) {
    snprintf(line, sizeof line, "sizes %dx%d and %dx%d\n", a.rows, a.cols, b.rows, b.cols);
    return line;
  }
  if (a.cursor_row != b.cursor_row || a.cursor_col != b.cursor_col ||
      a.cursor_visible != b.cursor_visible) {
    snprintf(line, sizeof line, "cursor (%d, %d)%s vs (%d, %d)%s\n", a.cursor_row, a.cursor_col,
             a.cursor_visible ? "" : " hidden", b.cursor_row, b.cursor_col,
             b.cursor_visible ? "" : " hidden");
    out += line;
  }
  // Stops after 20 differing cells to keep the message readable when whole screens differ.
  int shown = 0;
  for (size_t i = 0; i < a.cells.size() && shown < 20; ++i) {
    const vt_cell &x = a.cells[i], &y = b.cells[i];
    if (x == y) continue;
    // The position comes from the index: with 80 columns, i = 165 is row 2, column 5.
    snprintf(line, sizeof line, "(%d, %d): U+%04X fg %d bg %d%s%s%s%s vs U+%04X fg %d bg %d%s%s%s%s\n",
             int(i) / a.cols, int(i) % a.cols, unsigned(x.ch), x.fg, x.bg, x.bold ? " bold" : "",
             x.blink ? " blink" : "", x.reverse ? " reverse" : "", x.underline ? " underline" : "",
             unsigned(y.ch), y.fg, y.bg, y.bold ? " bold" : "", y.blink ? " blink" : "",
             y.reverse ? " reverse" : "", y.underline ? " underline" : "");
    out += line;
    ++shown;
  }
  return out;
}
