// The PC text screen shown full-screen on the terminal through ncursesw.
//
// ncurses only paints: keys are read by the keyboard layer, so ncurses never
// reads input, and every ncurses call that may touch the terminal's modes or
// signal handlers runs under guards that put ours back afterwards.
#include <curses.h>
#include <sys/ioctl.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#include "platform/pc/cp437.h"
#include "platform/pc/screen.h"
#include "platform/pc/text_style.h"
#include "platform/show/display_entry.h"
#include "platform/show/presenters.h"
#include "platform/term/term_facts.h"
#include "platform/term/term_modes.h"
#include "platform/term/term_query.h"
#include "platform/term/terminal.h"
#include "platform/term/tty_mode_guard.h"

// ncurses defines these as macros over the terminfo table; they clash with ours.
#undef lines
#undef columns

namespace {

struct look {
  attr_t attrs;  // ncurses video attributes
  short pair;    // colour pair
};

struct text_view {
  SCREEN* screen = nullptr;  // made once, at the first full-screen moment
  bool failed = false;       // the screen could not be opened: plain lines stand in
  bool shown = false;        // the alternate screen is up now
  bool utf8 = false;         // cells are sent as Unicode glyphs, else ASCII
  bool has_ca_mode = false;  // the terminal keeps the normal screen aside
  bool suspended = false;    // stopped while shown: the shell wrote on the normal screen meanwhile
  bool line_lost = false;    // the last leave came back below the shell's lines, not on the prompt's
  term_style_caps caps{};
  look looks[256]{};         // attribute byte -> ncurses look
  bool look_known[256]{};
  short pair_of[17][17]{};   // (fg + 1, bg + 1) -> colour pair, 0 while unassigned
  short next_pair = 1;
  std::string restore;       // bytes that give the terminal back its normal screen
};

text_view view;

// Keeps the process's own signal handlers: newterm installs ncurses's handlers
// where none are set, and those would end the program in their own way.
struct signal_guard {
  static constexpr int kept[] = {SIGINT, SIGQUIT, SIGTERM, SIGTSTP, SIGWINCH, SIGCONT};
  struct sigaction saved[sizeof kept / sizeof kept[0]]{};
  signal_guard() {
    for (size_t i = 0; i < sizeof kept / sizeof kept[0]; ++i) sigaction(kept[i], nullptr, &saved[i]);
  }
  ~signal_guard() {
    for (size_t i = 0; i < sizeof kept / sizeof kept[0]; ++i) sigaction(kept[i], &saved[i], nullptr);
  }
};

// Sends a terminfo string (with its padding) straight to the terminal.
std::string* send_buffer = nullptr;
int collect(int ch) {
  send_buffer->push_back(char(ch));
  return ch;
}
void send_capability(const char* s) {
  if (s == nullptr || *s == '\0') return;
  std::string out;
  send_buffer = &out;
  tputs(s, 1, collect);
  send_buffer = nullptr;
  term_write(out.data(), out.size());
}

short colour_pair(int16_t fg, int16_t bg) {
  if (fg < 0 && bg < 0) return 0;
  short& p = view.pair_of[fg + 1][bg + 1];
  if (p == 0 && view.next_pair < COLOR_PAIRS && init_pair(view.next_pair, fg, bg) == OK)
    p = view.next_pair++;
  return p;
}

const look& look_of(uint8_t attr) {
  if (!view.look_known[attr]) {
    cell_style s = text_style_of(attr, view.caps);
    attr_t a = A_NORMAL;
    if (s.bold) a |= A_BOLD;
    if (s.blink) a |= A_BLINK;
    if (s.reverse) a |= A_REVERSE;
    if (s.underline) a |= A_UNDERLINE;
    short pair = view.caps.depth == colour_depth::mono ? 0 : colour_pair(s.fg, s.bg);
    view.looks[attr] = look{a, pair};
    view.look_known[attr] = true;
  }
  return view.looks[attr];
}

wchar_t glyph_of(uint8_t ch) {
  if (view.utf8) {
    wchar_t u = wchar_t(cp437_to_unicode(ch));
    if (wcwidth(u) == 1) return u;
  }
  return wchar_t(cp437_to_ascii(ch));
}

bool open_screen() {
  if (!term_facts().can_place_cursor) return false;
  view.utf8 = cp437_locale_utf8();
  fflush(stdout);
  {
    signal_guard keep_signals;
    tty_mode_guard keep_modes;
    view.screen = newterm(term_facts().name, stdout, stdin);
  }
  if (view.screen == nullptr) return false;
  typeahead(-1);  // never look at standard input while painting
  leaveok(stdscr, FALSE);
  scrollok(stdscr, FALSE);

  bool colours = has_colors() && start_color() == OK;
  view.caps.depth = !colours         ? colour_depth::mono
                    : COLORS >= 16   ? colour_depth::sixteen
                    : COLORS >= 8    ? colour_depth::eight
                                     : colour_depth::mono;
  view.caps.blink = *term_capability("blink") != '\0';
  view.caps.default_colours = colours && use_default_colors() == OK;
  view.has_ca_mode = *term_capability("smcup") != '\0';
  view.restore = std::string(term_capability("sgr0")) + term_capability("cnorm") + term_capability("rmcup");
  return true;
}

// The first PC row shown: the dialogue stays on the terminal rows where the
// user saw it when the view began, as far as the whole PC screen (or, on a
// terminal of fewer rows, as much of it as fits) stays in view. Without the
// terminal's answer the dialogue's cursor is taken to be on the same row, or
// on the bottom row when the terminal has fewer. A visible cursor is always
// in view, as the terminal's own scrolling would keep it.
int view_top() {
  const int lo = std::min(0, screen_rows - LINES), hi = std::max(0, screen_rows - LINES);
  int pc_row = 0, terminal_row = -1;
  display_entry_rows(&pc_row, &terminal_row);
  if (terminal_row < 0) terminal_row = std::min(pc_row, LINES - 1);
  int top = std::clamp(pc_row - terminal_row, lo, hi);
  int row = pc_screen.cursor_row, col = pc_screen.cursor_col;
  bool cursor_on = row >= 0 && col >= 0 && row < screen_rows && col < screen_cols;
  if (cursor_on && row < top) top = row;
  if (cursor_on && row >= top + LINES) top = row - LINES + 1;
  return top;
}

// Draws every terminal cell: the PC screen at the top left, blanks elsewhere,
// then the cursor (hidden when the PC's is off screen or outside the terminal).
void paint() {
  const int top = view_top();
  for (int r = 0; r < LINES; ++r) {
    for (int c = 0; c < COLS; ++c) {
      cchar_t cell;
      wchar_t text[2] = {L' ', L'\0'};
      look lk{A_NORMAL, 0};
      if (r + top >= 0 && r + top < screen_rows && c < screen_cols) {
        const screen_cell& pc = pc_screen.cells[r + top][c];
        text[0] = glyph_of(pc.ch);
        lk = look_of(pc.attr);
      }
      setcchar(&cell, text, lk.attrs, lk.pair, nullptr);
      mvwadd_wch(stdscr, r, c, &cell);  // the last cell of the screen reports ERR, drawn all the same
    }
  }
  int row = pc_screen.cursor_row - top, col = pc_screen.cursor_col;
  bool visible = row >= 0 && col >= 0 && row + top < screen_rows && col < screen_cols && row < LINES &&
                 col < COLS;
  if (visible) {
    wmove(stdscr, row, col);
    leaveok(stdscr, FALSE);
    curs_set(1);
  } else {
    leaveok(stdscr, TRUE);
    curs_set(0);
  }
}

// Follows the terminal's window size; true when it changed.
bool follow_window_size() {
  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) return false;
  if (ws.ws_row == LINES && ws.ws_col == COLS) return false;
  resizeterm(ws.ws_row, ws.ws_col);
  return true;
}

// Forgets what ncurses believes the terminal shows, so the next update repaints
// all of it; the cursor is shown once so that hiding it again is really sent.
void forget_terminal_contents() {
  clearok(curscr, TRUE);
  curs_set(1);
}

}  // namespace

void text_display_place_rows() {
  int row = 0, col = 0;
  if (!term_stdin_is_tty()) return;
  bool answered = term_cursor_position(&row, &col);
  term_use_mode(term_mode::none);  // the user's own modes until the first read
  if (!answered) return;
  // A taller terminal shows the PC screen on its bottom rows, where the
  // dialogue scrolls on both alike.
  row -= std::max(0, term_rows() - screen_rows);
  pc_screen.cursor_row = int16_t(std::clamp(row, 0, screen_rows - 1));
  pc_screen.cursor_col = int16_t(std::clamp(col, 0, screen_cols - 1));
}

int text_display_cursor_row() {
  int rows = term_rows(), row = 0, col = 0;
  if (rows == screen_rows || !term_stdin_is_tty() || !term_cursor_position(&row, &col)) return -1;
  return row;
}

void text_display_refresh() {
  if (view.failed) return;
  if (view.screen == nullptr) {
    term_take_resize();  // the new screen starts at the current size
    term_take_resume();
    if (!open_screen()) {
      view.failed = true;
      return;
    }
  }
  fflush(stdout);
  signal_guard keep_signals;
  tty_mode_guard keep_modes;
  bool resized = term_take_resize();
  bool resumed = term_take_resume();
  if (!view.shown) {
    // Entering again after endwin: ncurses switches to the alternate screen
    // itself, which starts blank.
    forget_terminal_contents();
  } else if (resumed) {
    // Back from a suspend: the restore bytes took the alternate screen away.
    send_capability(term_capability("smcup"));
    forget_terminal_contents();
    view.suspended = true;
  }
  if (follow_window_size() || resized) forget_terminal_contents();
  term_set_restore_sequence(view.restore.c_str());
  view.shown = true;
  paint();
  wnoutrefresh(stdscr);
  doupdate();
}

bool text_display_failed() { return view.failed; }

bool text_display_line_lost() { return view.line_lost; }

int text_display_leave() {
  if (view.screen == nullptr || !view.shown) return display_entry_col();
  fflush(stdout);
  signal_guard keep_signals;
  tty_mode_guard keep_modes;
  if (!view.has_ca_mode) {
    // No separate normal screen to return to: show the dialogue as it is now.
    paint();
    wnoutrefresh(stdscr);
    doupdate();
  }
  endwin();
  term_keypad_numeric();
  // The terminal's cursor goes back to where the PC's is: on the normal screen
  // that is the row it came back on, but endwin ends with a carriage return;
  // without a normal screen it is the place in the repainted dialogue.
  // The normal screen keeps its rows and shows the dialogue as it was when the
  // view began, so only that column is put back; a repainted screen gets the
  // cursor where the PC has it.
  int row = pc_screen.cursor_row - view_top(), col = pc_screen.cursor_col;
  int left_at = 0;  // endwin ends with a carriage return
  view.line_lost = view.has_ca_mode && view.suspended;
  view.suspended = false;
  if (view.line_lost) {
    // The normal screen's cursor is below what the shell wrote at the stop
    // and at fg; the dialogue's line is written there again by the caller.
  } else if (view.has_ca_mode) {
    int entry = display_entry_col() % COLS;  // a prompt wider than the terminal wrapped
    if (entry > 0) send_capability(tiparm(term_capability("cuf"), entry));
    left_at = std::max(entry, 0);
  } else if (row >= 0 && col >= 0 && row < screen_rows && col < screen_cols && row < LINES && col < COLS &&
             *term_capability("cup")) {
    send_capability(tiparm(term_capability("cup"), row, col));
    left_at = col;
  }
  view.shown = false;
  term_set_restore_sequence(nullptr);
  return left_at;
}
