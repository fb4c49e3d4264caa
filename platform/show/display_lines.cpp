// Full-screen moments on a terminal that cannot place the cursor (TERM=dumb,
// an editor's shell buffer, TERM unset): nothing is drawn full-screen and not
// one escape byte is sent. The top window's text is written as plain lines, top
// to bottom, whenever it is opened, cleared or uncovered; rows that change
// later (the menu's marker moving) are written alone. The chart is not drawn:
// each of its key waits is one plain line.
#include <cstring>
#include <string>
#include <vector>

#include "platform/pc/cp437.h"
#include "platform/pc/screen.h"
#include "platform/pc/video.h"
#include "platform/show/display_entry.h"
#include "platform/show/display_hooks.h"
#include "platform/show/presenters.h"
#include "platform/term/terminal.h"

namespace {

constexpr char chart_key_line[] = "press a KEY...";

struct lines_view {
  bool active = false;             // a moment is being shown as lines
  bool wrote = false;              // something was written during this moment
  int col = 0;                     // the terminal's cursor column, as the last writes left it
  int16_t seen_row = 0, seen_col = 0;  // the PC cursor at the last refresh
  uint32_t drawn = 0;              // draw number of the window last written whole; 0 none
  std::vector<std::string> rows;   // that window's rows as last written (CP437, trimmed)
  bool interrupt = false;          // an interrupt prompt is up: its console text alone shows
  bool chart = false;              // this moment is the chart's
  bool picture_known = false;      // a key line has been written for this picture
  uint8_t picture[sizeof pc_video.memory]{};  // the adapter memory at the last key line
};

lines_view view;

bool blank(const std::string& row) { return row.empty(); }

// The interior rows of the top window, each cut after its last non-blank cell.
std::vector<std::string> window_rows(const display_window& a) {
  std::vector<std::string> rows;
  for (int r = a.row; r < a.row + a.height; ++r) {
    std::string row;
    if (r >= 0 && r < screen_rows)
      for (int c = a.col; c < a.col + a.width && c < screen_cols; ++c)
        if (c >= 0) row.push_back(char(pc_screen.cells[r][c].ch));
    size_t end = row.find_last_not_of(std::string(" \0", 2));
    row.resize(end == std::string::npos ? 0 : end + 1);
    rows.push_back(row);
  }
  return rows;
}

// A row that changed only by cells turning blank (a marker erased).
bool only_erased(const std::string& before, const std::string& now) {
  for (size_t i = 0; i < now.size(); ++i) {
    char was = i < before.size() ? before[i] : ' ';
    if (now[i] != was && now[i] != ' ' && now[i] != '\0') return false;
  }
  return true;
}

// Appends CP437 text as the terminal's glyphs; control bytes show as their glyphs too.
void append_glyphs(std::string& out, const std::string& cells) {
  bool utf8 = cp437_locale_utf8();
  for (char ch : cells) {
    uint8_t c = uint8_t(ch);
    if (c >= 0x20 && c < 0x7F) {
      out.push_back(ch);
    } else if (c == 0) {
      out.push_back(' ');
    } else if (utf8) {
      char g[4];
      out.append(g, cp437_to_utf8(c, g));
    } else {
      out.push_back(cp437_to_ascii(c));
    }
  }
}

// Writes out, which ends with a line end unless open_at is the column it leaves.
void send(const std::string& out, int open_at) {
  if (out.empty()) return;
  term_write(out.data(), out.size());
  view.col = open_at;
  term_note_column(open_at);
  view.wrote = true;
}

void start_line(std::string& out) {
  if (view.col > 0) out += "\n";
}

void show_window() {
  display_window a{};
  if (!display_hook.top_window || !display_hook.top_window(&a)) return;
  std::vector<std::string> rows = window_rows(a);
  std::string out;
  if (a.drawn != view.drawn) {
    // Whole: a blank line before it, blank runs kept as one blank line.
    start_line(out);
    out += "\n";
    size_t first = 0, last = rows.size();
    while (first < last && blank(rows[first])) ++first;
    while (last > first && blank(rows[last - 1])) --last;
    for (size_t i = first; i < last; ++i) {
      if (blank(rows[i]) && i > first && blank(rows[i - 1])) continue;
      append_glyphs(out, rows[i]);
      out += "\n";
    }
  } else {
    for (size_t i = 0; i < rows.size(); ++i) {
      const std::string& before = i < view.rows.size() ? view.rows[i] : std::string();
      if (rows[i] == before || blank(rows[i]) || only_erased(before, rows[i])) continue;
      if (out.empty()) start_line(out);
      append_glyphs(out, rows[i]);
      out += "\n";
    }
  }
  send(out, 0);
  view.drawn = a.drawn;
  view.rows = rows;
}

// One key line for each new picture the chart waits on.
void show_chart_wait() {
  if (view.picture_known && std::memcmp(view.picture, pc_video.memory, sizeof view.picture) == 0) return;
  std::memcpy(view.picture, pc_video.memory, sizeof view.picture);
  view.picture_known = true;
  std::string out;
  start_line(out);
  out += chart_key_line;
  send(out, int(sizeof chart_key_line - 1));
}

}  // namespace

void lines_display_refresh() {
  if (!view.active) {
    bool interrupt = view.interrupt;
    view = lines_view{};
    view.active = true;
    view.interrupt = interrupt;
    view.col = display_entry_col();
    view.seen_row = pc_screen.cursor_row;
    view.seen_col = pc_screen.cursor_col;
  }
  // Console text written meanwhile (a missing help file's notice) moved the
  // PC cursor as it moved the terminal's.
  int16_t row = pc_screen.cursor_row, col = pc_screen.cursor_col;
  if ((row != view.seen_row || col != view.seen_col) && row < screen_rows && col < screen_cols) view.col = col;
  if (view.interrupt) return;
  view.chart |= video_is_graphics();
  if (video_is_graphics()) show_chart_wait();
  else show_window();
  view.seen_row = pc_screen.cursor_row;
  view.seen_col = pc_screen.cursor_col;
}

int lines_display_leave() {
  // Back at the dialogue after the help was written: the dialogue's line so
  // far is written again, so that the answer is typed after its prompt.
  int row = pc_screen.cursor_row, col = pc_screen.cursor_col;
  if (view.wrote && !view.chart && row >= 0 && row < screen_rows && col > 0 && col < screen_cols) {
    std::string cells, out;
    for (int c = 0; c < col; ++c) cells.push_back(char(pc_screen.cells[row][c].ch));
    start_line(out);
    append_glyphs(out, cells);
    send(out, col);
  }
  int left_at = view.col;
  view.active = false;
  return left_at;
}

void lines_display_again() {
  view.drawn = 0;
  view.picture_known = false;
}

void lines_display_interrupt(bool active) {
  view.interrupt = active;
  if (active) return;
  // The interrupt prompt ends its text with a line end; what it covered is written again.
  view.col = 0;
  view.drawn = 0;
  view.picture_known = false;
}
