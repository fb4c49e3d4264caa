// The adapter's picture on the terminal: kitty graphics or sixel where the terminal
// answers that it has them, braille cells with the texts as characters otherwise,
// in the alternate screen, updated before every key wait.
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/pc/cp437.h"
#include "platform/pc/screen.h"
#include "platform/pc/video.h"
#include "platform/pc/video_picture.h"
#include "platform/pc/video_text.h"
#include "platform/show/cell_picture.h"
#include "platform/show/display_entry.h"
#include "platform/show/graphics_probe.h"
#include "platform/show/kitty.h"
#include "platform/show/presenters.h"
#include "platform/show/sixel.h"
#include "platform/term/input.h"
#include "platform/term/term_facts.h"
#include "platform/term/term_modes.h"
#include "platform/term/term_query.h"
#include "platform/term/terminal.h"

namespace {

constexpr const char* enter_bytes = "\x1b[?1049h\x1b[?25l";          // alternate screen, no cursor
constexpr const char* restore_bytes = "\x1b[0m\x1b[?25h\x1b[?1049l";  // and back
constexpr int query_timeout_ms = 250;
constexpr int sixel_max_w = 1000, sixel_max_h = 1000;  // xterm draws no larger by default
constexpr int kitty_max_side = 10000;                    // kitty refuses a larger image
constexpr int assumed_cell_w = 10, assumed_cell_h = 20;  // a VT340's character cell
constexpr uint32_t picture_id = 320200;                  // kitty image id of the picture

struct graphics_view {
  bool probed = false;        // the terminal has been asked about its graphics
  bool sixel = false;         // it answered that it has sixel graphics
  bool kitty = false;         // it answered OK to the kitty graphics query
  bool sixel_listed = false;  // its DA1 answer lists sixel, whichever is used
  bool owed = false;          // its answers were late: taken out of the input when they come
  std::string restore;        // restore sequence while the view is up (kitty: deletes the picture)
  bool entered = false;       // the alternate screen is up
  bool full = true;           // next refresh clears and repaints everything
  int cols = 0, rows = 0;     // terminal size in cells at the last paint
  int cell_w = 0, cell_h = 0; // cell size in pixels (sixel only)
  bool cell_known = false;    // cell size reported by the terminal, not assumed
  video_picture picture;      // the adapter's picture now
  video_picture shown;        // the picture last sent as sixel (empty: none)
  std::vector<std::string> rows_shown;  // cell rows last sent
  bool interrupt = false;     // an interrupt prompt is up
  text_screen before_prompt;  // the text screen when the prompt began
  std::vector<std::string> prompt_shown;  // prompt lines on the bottom rows now
  int prompt_row = 0;         // terminal row (0-based) of the first prompt line
};

graphics_view view;

void send(const std::string& s) {
  if (!s.empty()) term_write(s.data(), s.size());
}

void append_cup(std::string& out, int row, int col) {
  char buf[24];
  int n = std::snprintf(buf, sizeof buf, "\x1b[%d;%dH", row + 1, col + 1);
  out.append(buf, size_t(n));
}

// Asked once per run: kitty graphics, sixel, or neither. Kitty is preferred.
void probe_terminal() {
  view.probed = true;
  graphics_answers a = graphics_probe(query_timeout_ms);
  view.kitty = a.kitty;
  view.sixel_listed = a.sixel;
  view.sixel = a.sixel && !a.kitty;
  view.owed = !a.da1 && term_stdin_is_tty() && term_stdout_is_tty();
  if (view.owed) term_expect_replies(true);  // late answers may come at any time
}

// Answers that came after the time limit are no keys: they are taken out here,
// before each key wait, as far as they have arrived.
void take_late_answers() {
  if (!view.owed) return;
  input_collect_ready();
  graphics_answers a;
  graphics_probe_take(a);
  if (a.da1) {
    view.owed = false;
    term_expect_replies(false);
  }
}

// The cell's size from the text area's, in pixels. No terminal has a cell
// wider or taller than max_cell, and so a cell times the terminal's columns
// or rows (at most 65535 each) stays within int, whatever a reply said.
void set_cell_size(long area_w, long area_h) {
  constexpr long max_cell = 32767;
  view.cell_w = int(std::min(area_w / view.cols, max_cell));
  view.cell_h = int(std::min(area_h / view.rows, max_cell));
  view.cell_known = true;
}

// Reads "height ; width t" of a text-area reply, each number held at 10^9 at most
// as it is read (so the next digit cannot overflow); false when the reply is not
// of that form.
bool read_area(const char* p, long* h, long* w) {
  long* fields[2] = {h, w};
  for (int i = 0; i < 2; ++i) {
    if (*p < '0' || *p > '9') return false;
    for (*fields[i] = 0; *p >= '0' && *p <= '9'; ++p) *fields[i] = std::min(*fields[i] * 10 + (*p - '0'), 1000000000L);
    if (*p++ != (i == 0 ? ';' : 't')) return false;
  }
  return true;
}

// Terminal size in cells and, for sixel, the size of one cell in pixels.
void measure_terminal() {
  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    view.cols = ws.ws_col;
    view.rows = ws.ws_row;
  } else {
    view.cols = 80;
    view.rows = 24;
  }
  if (!view.sixel && !view.kitty) return;
  if (ws.ws_xpixel >= view.cols && ws.ws_ypixel >= view.rows) {
    set_cell_size(ws.ws_xpixel, ws.ws_ypixel);
    return;
  }
  if (view.cell_w > 0) return;  // asked once already; a cell keeps its size on a resize
  // Text area in pixels: reply ESC [ 4 ; height ; width t.
  char reply[64];
  int n = term_query("\x1b[14t", 't', reply, sizeof reply, query_timeout_ms);
  long h = 0, w = 0;
  if (n > 0) {
    std::string r(reply, size_t(n));
    size_t at = r.find("[4;");
    if (at != std::string::npos && read_area(r.c_str() + at + 3, &h, &w) && w >= view.cols && h >= view.rows) {
      set_cell_size(w, h);
      return;
    }
  }
  view.cell_w = assumed_cell_w;
  view.cell_h = assumed_cell_h;
  view.cell_known = false;
  // A kitty picture is sized by the cells it covers: without their size, sixel
  // where the terminal has it (it works with an assumed cell), else cells.
  view.sixel = view.sixel || (view.kitty && view.sixel_listed);
  view.kitty = false;
}

// Whole factor for the sixel or kitty picture: within the width, above the bottom
// row so drawing cannot scroll and the interrupt prompt has its row, and within
// the largest image the terminal takes (sixel: padded to whole cell rows). 0: too small.
int picture_scale() {
  const video_picture& p = view.picture;
  int avail_w = view.cols * view.cell_w, avail_h = (view.rows - 1) * view.cell_h;
  if (view.sixel) {
    avail_w = std::min(avail_w, sixel_max_w);
    avail_h = std::min(avail_h, sixel_max_h / view.cell_h * view.cell_h);
  } else {
    avail_w = std::min(avail_w, kitty_max_side);
    avail_h = std::min(avail_h, kitty_max_side);
  }
  if (p.width <= 0 || p.height <= 0 || avail_w <= 0 || avail_h <= 0) return 0;
  return std::min(avail_w / p.width, avail_h / p.height);
}

void clear_screen(std::string& out) {
  char buf[32];
  int n = std::snprintf(buf, sizeof buf, "\x1b[0;%dm\x1b[H\x1b[2J\x1b[0m",
                        cell_sgr_colour(view.picture.colours[0]) + 10);
  out.append(buf, size_t(n));
}

// Sends the sixel picture, or only the bands of cell rows whose pixels changed
// when the cell height is known so that a band lands exactly on its rows. With
// the cell height known the picture ends on a whole cell row, padded with
// background, so that no terminal fills the rest of that row itself.
void paint_sixel(std::string& out, int scale) {
  const video_picture& p = view.picture;
  const int out_h = view.cell_known ? (p.height * scale + view.cell_h - 1) / view.cell_h * view.cell_h
                                    : p.height * scale;
  bool whole = view.full || !view.cell_known || view.shown.width != p.width ||
               view.shown.height != p.height || view.shown.colour_count != p.colour_count ||
               !std::equal(p.colours, p.colours + 4, view.shown.colours);
  std::vector<char> dirty(size_t((out_h + view.cell_h - 1) / view.cell_h), whole ? 1 : 0);
  if (!whole)
    for (int y = 0; y < p.height; ++y) {
      const uint8_t* a = &p.pixels[size_t(y) * size_t(p.width)];
      const uint8_t* b = &view.shown.pixels[size_t(y) * size_t(p.width)];
      if (std::memcmp(a, b, size_t(p.width)) == 0) continue;
      for (int r = y * scale / view.cell_h; r <= ((y + 1) * scale - 1) / view.cell_h; ++r) dirty[size_t(r)] = 1;
    }
  bool any = std::find(dirty.begin(), dirty.end(), 1) != dirty.end();
  if (!any) return;
  out += "\x1b" "7";
  for (size_t r = 0; r < dirty.size();) {
    if (!dirty[r]) {
      ++r;
      continue;
    }
    size_t end = r;
    while (end < dirty.size() && dirty[end]) ++end;
    append_cup(out, int(r), 0);
    sixel_encode(out, p, scale, int(r) * view.cell_h, std::min(int(end) * view.cell_h, out_h));
    r = end;
  }
  out += "\x1b" "8";
  view.shown = p;
}

// Sends the kitty picture whole whenever it changed: under the same id it replaces
// the one shown (a whole deflated picture is a few kilobytes, see kitty_encode).
void paint_kitty(std::string& out, int scale) {
  if (!view.full && view.shown == view.picture) return;
  out += "\x1b" "7";
  append_cup(out, 0, 0);
  kitty_encode(out, view.picture, scale, picture_id);
  out += "\x1b" "8";
  view.shown = view.picture;
}

// Sends the cell rows that differ from those last sent.
void paint_cells(std::string& out) {
  std::vector<std::string> rows =
      cell_picture_render(view.picture, view.cols, view.rows, graphics_braille_wanted(std::getenv("TERM"), cp437_locale_utf8()),
                          &pc_video_text);
  for (size_t r = 0; r < rows.size(); ++r) {
    if (!view.full && r < view.rows_shown.size() && view.rows_shown[r] == rows[r]) continue;
    append_cup(out, int(r), 0);
    out += rows[r];
  }
  out += "\x1b[0m";
  view.rows_shown = std::move(rows);
}

bool same_row(const text_screen& a, int ra, const text_screen& b, int rb) {
  return std::memcmp(a.cells[ra], b.cells[rb], sizeof a.cells[ra]) == 0;
}

// One row of the PC screen as terminal text, at most cols wide, without trailing blanks.
std::string screen_row_text(int r, int cols = screen_cols) {
  bool utf8 = cp437_locale_utf8();
  std::string s;
  size_t keep = 0;
  for (int c = 0; c < std::min(cols, screen_cols); ++c) {
    uint8_t ch = pc_screen.cells[r][c].ch;
    char buf[4];
    if (utf8)
      s.append(buf, cp437_to_utf8(ch, buf));
    else
      s += cp437_to_ascii(ch);
    if (ch != ' ' && ch != 0) keep = s.size();
  }
  s.resize(keep);
  return s;
}

// The console text written since the prompt began: the rows from where the cursor
// was (after any scrolling) down to the cursor, at most four, without blank rows
// at either end.
std::vector<std::string> prompt_lines() {
  const text_screen& was = view.before_prompt;
  int r0 = std::clamp<int>(was.cursor_row, 0, screen_rows - 1);
  int last = std::clamp<int>(pc_screen.cursor_row, 0, screen_rows - 1);
  // The fewest lines scrolled that keep every row above the old cursor row as it was.
  int scrolled = 0;
  for (; scrolled < r0; ++scrolled) {
    bool kept = true;
    for (int r = 0; r + scrolled < r0 && kept; ++r) kept = same_row(pc_screen, r, was, r + scrolled);
    if (kept) break;
  }
  int first = r0 - scrolled;
  if (same_row(pc_screen, first, was, r0)) ++first;  // the old cursor row itself got nothing new
  first = std::max(first, last - 3);
  std::vector<std::string> lines;
  for (int r = first; r <= last; ++r) lines.push_back(screen_row_text(r, view.cols));
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  while (!lines.empty() && lines.front().empty()) lines.erase(lines.begin());
  return lines;
}

// Erases the bottom rows that the prompt used and has the picture there drawn again.
void remove_prompt(std::string& out) {
  if (view.prompt_shown.empty()) return;
  int bg = cell_sgr_colour(view.picture.colours[0]) + 10;
  for (size_t i = 0; i < view.prompt_shown.size(); ++i) {
    int row = view.prompt_row + int(i);
    append_cup(out, row, 0);
    out += "\x1b[0;" + std::to_string(bg) + "m\x1b[2K";
    if (size_t(row) < view.rows_shown.size()) view.rows_shown[size_t(row)].clear();
  }
  out += "\x1b[0m";
  // A sixel picture reaching the prompt rows (or of unknown extent) is sent again whole;
  // a kitty picture is a layer of its own, untouched by erasing the text.
  int scale = view.sixel ? picture_scale() : 0;
  if (scale > 0 && (!view.cell_known || view.picture.height * scale > view.prompt_row * view.cell_h))
    view.shown = video_picture{};
  view.prompt_shown.clear();
}

void show_prompt(std::string& out) {
  std::vector<std::string> lines = prompt_lines();
  if (lines.size() > size_t(view.rows)) lines.erase(lines.begin(), lines.end() - view.rows);
  if (lines == view.prompt_shown && !view.full) return;
  remove_prompt(out);
  view.prompt_row = view.rows - int(lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    append_cup(out, view.prompt_row + int(i), 0);
    out += "\x1b[0m\x1b[2K";
    out += lines[i];
  }
  view.prompt_shown = lines;
}

}  // namespace

void graphics_display_refresh() {
  // A terminal known to be unable to place the cursor (TERM=dumb) shows no picture.
  const terminal_facts& facts = term_facts();
  if (facts.known && !facts.can_place_cursor) return;
  std::string out;
  bool resumed = term_take_resume();
  bool resized = term_take_resize();
  if (!view.entered || resumed) {
    out += enter_bytes;
    term_set_restore_sequence(restore_bytes);
    view.entered = true;
    view.full = true;
  }
  if (!view.probed) {
    // Asked on the alternate screen, which is cleared next: a terminal that shows
    // the kitty query as text leaves nothing on the user's screen.
    send(out);
    out.clear();
    probe_terminal();
  }
  take_late_answers();
  int cols = view.cols, rows = view.rows;
  measure_terminal();
  if (resized || cols != view.cols || rows != view.rows) view.full = true;
  if (view.kitty) {
    // Every way out (exit, fatal signal, suspend) deletes the picture first.
    view.restore = kitty_delete(picture_id) + restore_bytes;
    term_set_restore_sequence(view.restore.c_str());
  }

  video_picture_take(pc_video, view.picture);
  if (view.full) {
    if (view.kitty) out += kitty_delete(picture_id);  // also when cells take the picture's place
    clear_screen(out);
    view.shown = video_picture{};
    view.rows_shown.clear();
    view.prompt_shown.clear();
  }
  if (!view.interrupt) remove_prompt(out);
  int scale = view.sixel || view.kitty ? picture_scale() : 0;
  if (scale > 0 && view.kitty)
    paint_kitty(out, scale);
  else if (scale > 0)
    paint_sixel(out, scale);
  else
    paint_cells(out);
  if (view.interrupt) show_prompt(out);
  view.full = false;
  send(out);
}

int graphics_display_leave() {
  if (!view.entered) return display_entry_col();
  std::string out = view.kitty ? kitty_delete(picture_id) + restore_bytes : std::string(restore_bytes);
  int left_at = display_entry_col();  // the normal screen's cursor, as the picture began
  // Back in a text mode the screen was cleared by the mode switch; at an exit from
  // the graphics mode the dialogue on the normal screen is left as it was.
  if (!video_is_graphics()) {
    out += "\x1b[H\x1b[2J";
    // Text written since the switch went to the alternate screen: show it again.
    int last = std::clamp<int>(pc_screen.cursor_row, 0, screen_rows - 1);
    for (int r = 0; r <= last; ++r) {
      out += screen_row_text(r);
      if (r < last) out += "\r\n";
    }
    left_at = std::clamp<int>(pc_screen.cursor_col, 0, screen_cols - 1);
    append_cup(out, last, left_at);
  }
  send(out);
  term_set_restore_sequence(nullptr);
  graphics_view kept = std::move(view);
  view = graphics_view{};
  view.probed = kept.probed;
  view.sixel = kept.sixel;
  view.kitty = kept.kitty;
  view.sixel_listed = kept.sixel_listed;
  view.owed = kept.owed;
  view.cell_w = kept.cell_w;
  view.cell_h = kept.cell_h;
  view.cell_known = kept.cell_known;
  return left_at;
}

void graphics_display_interrupt(bool active) {
  view.interrupt = active;
  if (active) view.before_prompt = pc_screen;
}
