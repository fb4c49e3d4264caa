#include "platform/kit/window.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "platform/kit/console.h"
#include "platform/pc/screen.h"
#include "platform/show/display.h"
#include "platform/show/display_hooks.h"
#include "platform/term/term_facts.h"
#include "platform/term/terminal.h"

// One open window or snapshot. The frame's top-left corner sits at (row, col);
// the area it covers is kept in saved, row by row, clipped to the screen.
struct kit_window {
  int16_t row, col;            // top-left of the covered area (the frame's corner)
  int16_t width, height;       // interior size
  bool framed;                 // interior starts one cell inside the area
  bool snapshot;               // made by wn_snapshot: nothing drawn
  uint8_t attr;                // text attribute of the interior
  bool wrap;                   // wn_printf continues on the next row at the right edge
  bool sync;                   // the screen cursor follows the text cursor
  int16_t text_row, text_col;  // text cursor, interior coordinates
  int16_t saved_row, saved_col;        // screen cursor when the window opened
  uint32_t drawn;                      // draw number of its last opening or clearing
  std::vector<screen_cell> saved;      // cells under the covered area
};

namespace {
std::vector<kit_window*> stack;  // open windows, bottom first; the last is on top
int window_limit = 16;           // most windows and snapshots open at once
uint32_t draw_count = 0;         // last draw number handed out

int16_t area_rows(const kit_window* w) { return int16_t(w->height + (w->framed ? 2 : 0)); }
int16_t area_cols(const kit_window* w) { return int16_t(w->width + (w->framed ? 2 : 0)); }

bool on_screen(int r, int c) { return r >= 0 && r < screen_rows && c >= 0 && c < screen_cols; }

bool covers(const kit_window* w, int r, int c) {
  return r >= w->row && r < w->row + area_rows(w) && c >= w->col && c < w->col + area_cols(w);
}

screen_cell& saved_cell(kit_window* w, int r, int c) {
  return w->saved[size_t(r - w->row) * size_t(area_cols(w)) + size_t(c - w->col)];
}

int stack_index(const kit_window* w) {
  for (size_t i = 0; i < stack.size(); ++i)
    if (stack[i] == w) return int(i);
  return -1;
}

// Where the content of the window at stack index i lives for screen cell (r, c):
// under the lowest window above it that covers the cell, else on the screen.
screen_cell& content_cell(size_t i, int r, int c) {
  for (size_t j = i + 1; j < stack.size(); ++j)
    if (covers(stack[j], r, c)) return saved_cell(stack[j], r, c);
  return pc_screen.cells[r][c];
}

[[noreturn]] void bad_handle(const char* operation) {
  // Drop every window without restoring, so the message reaches the normal screen.
  for (kit_window* w : stack) delete w;
  stack.clear();
  screen_clear();
  display_refresh();  // back from any full-screen view, then the terminal is cleared too
  if (term_stdout_is_tty() && term_facts().can_place_cursor) term_write("\x1b[H\x1b[2J", 7);
  con_printf("%s called with a bad handle!!\n", operation);
  exit(1);
}

size_t checked(wn_handle w, const char* operation) {
  int i = stack_index(w);
  if (i < 0) bad_handle(operation);
  return size_t(i);
}

kit_window* open_area(int16_t page, int16_t row, int16_t col, int16_t width, int16_t height) {
  if (int(stack.size()) >= window_limit || width < 0 || height < 0) return nullptr;
  auto* w = new (std::nothrow) kit_window{};
  if (!w) return nullptr;
  w->row = row;
  w->col = col;
  w->width = width;
  w->height = height;
  w->framed = page < 1000;  // page + 1000 asks for a window without a frame
  try {
    w->saved.resize(size_t(area_rows(w)) * size_t(area_cols(w)));
    stack.reserve(stack.size() + 1);
  } catch (const std::bad_alloc&) {
    delete w;
    return nullptr;
  }
  for (int r = row; r < row + area_rows(w); ++r)
    for (int c = col; c < col + area_cols(w); ++c)
      if (on_screen(r, c)) saved_cell(w, r, c) = pc_screen.cells[r][c];
  w->saved_row = pc_screen.cursor_row;
  w->saved_col = pc_screen.cursor_col;
  stack.push_back(w);
  // The display asks about windows from the first one on; unset, it sees none.
  display_hook.windows_open = wn_open_count;
  display_hook.base_cursor = wn_base_cursor;
  display_hook.top_window = wn_top_area;
  return w;
}

// Screen position of interior (r, c).
int screen_row(const kit_window* w, int r) { return w->row + (w->framed ? 1 : 0) + r; }
int screen_col(const kit_window* w, int c) { return w->col + (w->framed ? 1 : 0) + c; }

void put_cell(size_t i, int r, int c, uint8_t ch, uint8_t attr) {
  kit_window* w = stack[i];
  int sr = screen_row(w, r), sc = screen_col(w, c);
  if (r < 0 || r >= w->height || c < 0 || c >= w->width || !on_screen(sr, sc)) return;
  content_cell(i, sr, sc) = screen_cell{ch, attr};
}

void follow_cursor(const kit_window* w) {
  if (!w->sync) return;
  wn_setcursor(0, int16_t(screen_row(w, w->text_row)), int16_t(screen_col(w, w->text_col)));
}

// Lifts the window at stack index i above its upper neighbour, exchanging the
// cells of their overlap so both keep what lies under them.
void raise_one(size_t i) {
  kit_window* low = stack[i];
  kit_window* high = stack[i + 1];
  for (int r = high->row; r < high->row + area_rows(high); ++r)
    for (int c = high->col; c < high->col + area_cols(high); ++c) {
      if (!on_screen(r, c) || !covers(low, r, c)) continue;
      screen_cell& shown = content_cell(i + 1, r, c);  // high's content
      screen_cell low_content = saved_cell(high, r, c);
      screen_cell beneath = saved_cell(low, r, c);
      saved_cell(high, r, c) = beneath;
      saved_cell(low, r, c) = shown;
      shown = low_content;
    }
  stack[i] = high;
  stack[i + 1] = low;
}

// Brings the window to the top, puts back what it covered and the cursor, frees it.
void close_window(size_t i) {
  while (i + 1 < stack.size()) raise_one(i++);
  kit_window* w = stack.back();
  for (int r = w->row; r < w->row + area_rows(w); ++r)
    for (int c = w->col; c < w->col + area_cols(w); ++c)
      if (on_screen(r, c)) pc_screen.cells[r][c] = saved_cell(w, r, c);
  stack.pop_back();
  wn_setcursor(0, w->saved_row, w->saved_col);
  delete w;
}

void draw_frame(size_t i, uint8_t attr) {
  kit_window* w = stack[i];
  int bottom = w->row + area_rows(w) - 1, right = w->col + area_cols(w) - 1;
  for (int r = w->row; r <= bottom; ++r)
    for (int c = w->col; c <= right; ++c) {
      if (!on_screen(r, c)) continue;
      bool top = r == w->row, low = r == bottom, left = c == w->col, rgt = c == right;
      uint8_t ch = top && left ? 0xC9 : top && rgt ? 0xBB : low && left ? 0xC8
                 : low && rgt ? 0xBC : top || low ? 0xCD : left || rgt ? 0xBA : 0;
      if (ch) pc_screen.cells[r][c] = screen_cell{ch, attr};
    }
}

void fill_interior(size_t i) {
  kit_window* w = stack[i];
  for (int r = 0; r < w->height; ++r)
    for (int c = 0; c < w->width; ++c) put_cell(i, r, c, ' ', w->attr);
}

void scroll_up(size_t i) {
  kit_window* w = stack[i];
  for (int r = 0; r + 1 < w->height; ++r)
    for (int c = 0; c < w->width; ++c) {
      int sr = screen_row(w, r + 1), sc = screen_col(w, c);
      if (!on_screen(sr, sc) || !on_screen(sr - 1, sc)) continue;
      content_cell(i, sr - 1, sc) = content_cell(i, sr, sc);
    }
  for (int c = 0; c < w->width; ++c) put_cell(i, w->height - 1, c, ' ', w->attr);
}

int16_t put_text(size_t i, int16_t row, int16_t col, const char* text, uint8_t attr) {
  kit_window* w = stack[i];
  if (row < 0 || row >= w->height) return 0;
  for (int c = col; *text && c < w->width; ++c, ++text)
    if (c >= 0) put_cell(i, row, c, uint8_t(*text), attr);
  return 1;
}
}  // namespace

wn_handle wn_popup(int16_t page, int16_t row, int16_t col, int16_t width, int16_t height,
                   int16_t attr, int16_t border_attr) {
  kit_window* w = open_area(page, row, col, width, height);
  if (!w) return nullptr;
  w->attr = uint8_t(attr);
  size_t i = stack.size() - 1;
  if (w->framed) draw_frame(i, uint8_t(border_attr));
  fill_interior(i);
  w->drawn = ++draw_count;
  wn_hidecursor();
  return w;
}

void wn_close(wn_handle w) { close_window(checked(w, "wn_close")); }

wn_handle wn_snapshot(int16_t page, int16_t row, int16_t col, int16_t width, int16_t height) {
  kit_window* w = open_area(int16_t(page % 1000), row, col, width, height);
  if (w) {
    w->snapshot = true;
    w->attr = screen_default_attr;
  }
  return w;
}

int16_t wn_restore(wn_handle w) {
  close_window(checked(w, "wn_restore"));
  return 1;
}

int16_t wn_puts(wn_handle w, int16_t row, int16_t col, const char* text) {
  size_t i = checked(w, "wn_puts");
  return put_text(i, row, col, text, w->attr);
}

int16_t wn_putsa(wn_handle w, int16_t row, int16_t col, const char* text, int16_t attr) {
  return put_text(checked(w, "wn_putsa"), row, col, text, uint8_t(attr));
}

int16_t wn_printf(wn_handle w, const char* format, ...) {
  size_t i = checked(w, "wn_printf");
  char text[256];
  va_list ap;
  va_start(ap, format);
  int n = vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  if (n < 0) return 0;
  if (n > 255) n = 255;
  for (int k = 0; k < n; ++k) {
    char ch = text[k];
    if (ch == '\n') {
      w->text_col = 0;
      if (w->text_row + 1 >= w->height) scroll_up(i);
      else ++w->text_row;
    } else if (ch == '\r') {
      w->text_col = 0;
    } else {
      if (w->text_col >= w->width) {
        if (!w->wrap) continue;
        w->text_col = 0;
        if (w->text_row + 1 >= w->height) scroll_up(i);
        else ++w->text_row;
      }
      put_cell(i, w->text_row, w->text_col, uint8_t(ch), w->attr);
      ++w->text_col;
    }
  }
  follow_cursor(w);
  return int16_t(n);
}

void wn_locate(wn_handle w, int16_t row, int16_t col) {
  checked(w, "wn_locate");
  w->text_row = row;
  w->text_col = col;
  follow_cursor(w);
}

void wn_clr(wn_handle w) {
  fill_interior(checked(w, "wn_clr"));
  w->drawn = ++draw_count;
  w->text_row = w->text_col = 0;
  follow_cursor(w);
}

void wn_wrap(wn_handle w, bool on) {
  checked(w, "wn_wrap");
  w->wrap = on;
}

void wn_sync(wn_handle w, bool on) {
  checked(w, "wn_sync");
  w->sync = on;
  follow_cursor(w);
}

void wn_hidecursor() { wn_setcursor(0, screen_rows, screen_cols); }

void wn_getcursor(int16_t, int16_t* row, int16_t* col) {
  *row = pc_screen.cursor_row;
  *col = pc_screen.cursor_col;
}

void wn_setcursor(int16_t, int16_t row, int16_t col) {
  pc_screen.cursor_row = row < 0 ? 0 : row > screen_rows ? screen_rows : row;
  pc_screen.cursor_col = col < 0 ? 0 : col > screen_cols ? screen_cols : col;
}

int wn_open_count() { return int(stack.size()); }

bool wn_base_cursor(int16_t* row, int16_t* col) {
  if (stack.empty()) return false;
  *row = stack.front()->saved_row;
  *col = stack.front()->saved_col;
  return true;
}

bool wn_top_area(wn_area* out) {
  for (size_t i = stack.size(); i-- > 0;) {
    const kit_window* w = stack[i];
    if (w->snapshot) continue;
    *out = wn_area{int16_t(screen_row(w, 0)), int16_t(screen_col(w, 0)), w->width, w->height, w->drawn};
    return true;
  }
  return false;
}

void wn_set_limit(int max_windows) { window_limit = max_windows < 0 ? 0 : max_windows; }
