#include "platform/kit/line_edit_terminal.h"

#include <langinfo.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/keys/line_edit.h"
#include "platform/kit/console.h"
#include "platform/pc/cp437.h"
#include "platform/pc/screen.h"
#include "platform/show/display.h"
#include "platform/term/input.h"
#include "platform/term/term_facts.h"
#include "platform/term/term_modes.h"
#include "platform/term/term_query.h"
#include "platform/term/terminal.h"

namespace {

constexpr int esc_wait_ms = 40;  // the rest of an escape sequence comes at once, as for key reads

// The locale's character set is plain ASCII (the C locale).
bool locale_ascii() {
  if (cp437_locale_utf8()) return false;  // the locale is set up by now
  const char* set = nl_langinfo(CODESET);
  return set && (std::strcmp(set, "ANSI_X3.4-1968") == 0 || std::strcmp(set, "ASCII") == 0);
}

ledit_setup terminal_setup(int size) {
  return {term_columns(), cp437_locale_utf8(), term_facts().can_place_cursor,
          size_t(size > 0 ? size - 1 : 0), term_user_erase(), locale_ascii()};
}

// What the screen's line shows before the answer: the bytes the console wrote
// on it, or the PC screen's row when those are not all that is there (text
// written around a full-screen moment).
std::string line_prefix() {
  std::string written = con_line_so_far();
  int advances = 0;
  bool plain = true;
  for (unsigned char c : written) {
    if (c == '\t') plain = false;
    if (c >= 0x20 && c != 0x7F) ++advances;
  }
  if (plain && advances == pc_screen.cursor_col) return written;
  std::string row;
  const int r = std::min<int>(pc_screen.cursor_row, screen_rows - 1);
  const int cols = std::min<int>(pc_screen.cursor_col, screen_cols);
  for (int c = 0; c < cols; ++c) row += char(pc_screen.cells[r][c].ch ? pc_screen.cells[r][c].ch : ' ');
  return row;
}

// Writes to where the user types: standard output, or the terminal itself
// when standard output goes elsewhere.
void to_terminal(const std::string& bytes) {
  if (bytes.empty()) return;
  if (term_stdout_is_tty()) {
    term_write(bytes.data(), bytes.size());
    return;
  }
  fflush(stdout);
  const char* p = bytes.data();
  size_t n = bytes.size();
  while (n > 0) {
    ssize_t w = write(STDIN_FILENO, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    p += w;
    n -= size_t(w);
  }
}

void echo(const std::string& bytes) {
  if (term_user_echo()) to_terminal(bytes);
}

// Empty rows of the PC screen right above row.
int blank_rows_above(const text_screen& screen, int row) {
  int n = 0;
  for (int r = std::min(row, screen_rows) - 1; r >= 0; --r, ++n)
    for (const auto& cell : screen.cells[r])
      if (cell.ch != ' ' && cell.ch != 0) return n;
  return n;
}

// Under tmux or screen, which rewrap their rows to a new width.
bool inside_multiplexer() {
  for (const char* name : {"TMUX", "STY"}) {
    const char* v = std::getenv(name);
    if (v && *v) return true;
  }
  return false;
}

// A new width rewraps the line. The terminal is asked where the cursor stands
// now, so that the redraw starts on the line's first row whether the terminal
// rewrapped its rows itself or kept them; one that does not answer gets the
// redraw that erases nothing above the line.
std::string resize_line(ledit_line& line, const text_screen& base) {
  const bool shown = line.setup.can_place_cursor && term_user_echo() && term_stdout_is_tty();
  int width = term_columns();
  for (int asked = 0; shown && asked < 3 && ledit_resizes(line, width); ++asked) {
    ledit_cursor seen{0, 0, blank_rows_above(base, base.cursor_row), inside_multiplexer()};
    if (!term_cursor_position(&seen.row, &seen.col)) break;
    // Resized again before the report: it may show either width, so ask again.
    const int now = term_columns();
    if (now == width) return ledit_resize_seen(line, width, seen);
    width = now;
  }
  return ledit_resize(line, width);
}

// Runs the recorded signals' handlers. When one wrote to the console (the
// interrupt prompt), line is written again on a line of its own below it, so
// that the question shows again; true then.
bool dispatch_then_write_again(const std::string& line) {
  if (!pc_signals_pending()) return false;
  const text_screen before = pc_screen;
  pc_dispatch_signals();
  if (std::memcmp(&pc_screen, &before, sizeof pc_screen) == 0) return false;
  if (pc_screen.cursor_col != 0) con_write("\n", 1);
  con_write(line.data(), line.size());
  return true;
}

// The PC screen shows the prompt's line with the answer as it stands.
void show_on_screen(const text_screen& base, const std::string& answer) {
  pc_screen = base;
  screen_tty_write(answer.data(), answer.size());
  term_note_column(pc_screen.cursor_col);
}

}  // namespace

paste_state typed_paste;

int ledit_read_terminal(char* buffer, int size, int first, ledit_read_end* end) {
  fflush(stdout);
  display_refresh();  // a full-screen view that closed before this read goes first
  const std::string prefix = line_prefix();  // the screen's line before the answer
  text_screen base = pc_screen;
  std::string shown = prefix;
  if (first >= 0) {
    // Without UTF-8 a byte past ASCII shows as '?', as the line editor shows it.
    const bool lead = first >= 0xC2 && first <= 0xF4;  // may begin a UTF-8 character
    const bool unknown = first >= 0x80 && !cp437_locale_utf8() && (first < 0xA0 || lead || locale_ascii());
    con_printf("%c", unknown ? '?' : first);
    shown += char(first);
  }
  ledit_line line;
  ledit_begin(line, terminal_setup(size), shown.data(), shown.size(), first >= 0 ? 1 : 0);
  bool complete = false;
  bool quiet = false;  // a paste sent nothing for a while: it ends once what it left is taken
  ledit_status status = ledit_status::more;
  for (;;) {
    // Signals are counted from before the bytes are taken, so a resize that
    // comes while they are edited still wakes the wait below.
    unsigned wakes = term_wake_count();
    // The width is looked at before each batch of bytes, so that a resize that
    // came with them applies first, whichever of the signal and the bytes was
    // seen first.
    echo(resize_line(line, base));
    size_t used = 0;
    std::string out;
    bool ended = input_source_ended();
    line.paste = typed_paste;  // key reads (the interrupt prompt's) go on from the same paste
    // The rest of a line cut before comes first and is edited on its own.
    const size_t rest = std::min(input_held(), input_pending());
    status = rest > 0 ? ledit_take_rest(line, input_bytes(), rest, &used, &out)
                      : ledit_take(line, input_bytes(), input_pending(), complete || ended, &used, &out);
    input_take(used);
    if (quiet) line.paste.inside = false;
    typed_paste = line.paste;
    complete = quiet = false;
    echo(out);
    show_on_screen(base, line.answer);
    if (status == ledit_status::line_end || status == ledit_status::full || status == ledit_status::input_end ||
        status == ledit_status::emptied || ended)
      break;
    if (dispatch_then_write_again(prefix)) {  // the answer as typed goes on below the interrupt prompt
      base = pc_screen;
      echo(ledit_echo_after_prefix(line));
      show_on_screen(base, line.answer);
      continue;
    }
    if (status == ledit_status::more && input_pending() > 0) continue;
    fflush(stdout);
    display_refresh();
    term_use_mode(term_mode::line);
    // A paste mark cut by a slow link gets the time a paste may go quiet, so
    // that its late rest is still the mark; a lone Esc waits that long too.
    const bool mark = status == ledit_status::mark_unfinished, pasting = line.paste.inside;
    const bool unfinished = status == ledit_status::unfinished || mark;
    input_wait w = input_fill(pasting || mark ? paste_quiet_ms : unfinished ? esc_wait_ms : -1, wakes);
    if (w == input_wait::timeout) {
      complete = unfinished;
      quiet = pasting && unfinished;
      if (pasting && !unfinished) typed_paste.inside = false;  // a paste without its end mark is over
    }
    if (w != input_wait::interrupted) continue;
    if (term_take_resume()) {
      ledit_resize(line, term_columns());  // the size may have changed while stopped
      echo(ledit_redraw(line));
    } else {
      echo(resize_line(line, base));  // a new width rewraps the line
    }
  }
  if (status == ledit_status::full) {
    // The answer ends here; the rest of its line waits for the next line read.
    echo("\n");
    screen_tty_write("\n", 1);
    term_note_column(0);
  }
  if (status == ledit_status::input_end) input_end();
  // Erased back to the prompt: the console's line is the prompt alone again.
  if (status == ledit_status::emptied) con_set_line_so_far(prefix);
  std::memcpy(buffer, line.answer.data(), line.answer.size());
  *end = status == ledit_status::full      ? ledit_read_end::cut
         : status == ledit_status::emptied ? ledit_read_end::erased
                                           : ledit_read_end::line;
  if (line.answer.empty() && status != ledit_status::full && status != ledit_status::emptied) return -1;
  return int(line.answer.size());
}

void ledit_dispatch_signals() {
  if (input_is_terminal()) dispatch_then_write_again(line_prefix());
  else pc_dispatch_signals();
}

void ledit_show_line_again() {
  if (!term_stdout_is_tty() || display_fullscreen_wanted()) return;
  const std::string prefix = line_prefix();
  ledit_line line;
  ledit_begin(line, terminal_setup(1), prefix.data(), prefix.size());
  to_terminal(ledit_redraw(line));
}
