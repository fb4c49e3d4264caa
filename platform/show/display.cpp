#include "platform/show/display.h"

#include "platform/pc/screen.h"
#include "platform/pc/video.h"
#include "platform/show/display_entry.h"
#include "platform/show/display_hooks.h"
#include "platform/show/presenters.h"
#include "platform/term/term_facts.h"

namespace {
enum class shown { line, text, graphics, lines };
shown showing = shown::line;  // what the terminal presents now
bool placed = false;          // the PC's rows have been placed on the terminal's

// A terminal that cannot place the cursor (TERM=dumb, TERM unset) is shown
// full-screen moments as plain lines; so are pop-ups where the text screen
// could not be opened (its description not loaded again: no descriptor left).
bool lines_terminal() {
  return !term_facts().can_place_cursor || (text_display_failed() && !video_is_graphics());
}

// Full-screen moments are written as plain lines: on such a terminal, and where
// keys come from a terminal but the output goes to a pipe or file (`| tee log`),
// so the help and the chart's waits are never invisible while they take keys.
bool shown_as_lines() { return term_stdout_is_tty() ? lines_terminal() : term_stdin_is_tty(); }

// Kit windows and snapshots open now: while any is, the moment is full-screen.
int windows_open() { return display_hook.windows_open ? display_hook.windows_open() : 0; }
}  // namespace

bool display_fullscreen_moment() { return video_is_graphics() || windows_open() > 0; }

bool display_fullscreen_wanted() {
  return display_fullscreen_moment() && !shown_as_lines();
}

void display_refresh() {
  // Output to a pipe or file: only a moment written as lines is shown (and the
  // plain dialogue does not ask about standard input at each write).
  bool quiet = showing == shown::line && !display_fullscreen_moment();
  if (!term_stdout_is_tty() && (quiet || !shown_as_lines())) return;
  if (!placed) {
    placed = true;
    if (!shown_as_lines() && !display_fullscreen_moment()) text_display_place_rows();
  }
  shown want = !display_fullscreen_moment() ? shown::line
               : shown_as_lines()           ? shown::lines
               : video_is_graphics()        ? shown::graphics
                                            : shown::text;
  if (showing == shown::graphics && want != shown::graphics) graphics_display_leave();
  if (showing == shown::text && want != shown::text) {
    text_display_leave();
    // Stopped and continued behind the pop-up: the prompt is written again
    // below the shell's lines, so the answer is typed after it.
    if (text_display_line_lost() && display_hook.show_line_again) display_hook.show_line_again();
  }
  if (showing == shown::lines && want != shown::lines) lines_display_leave();
  if (showing == shown::line && want != shown::line) {
    int16_t row = pc_screen.cursor_row, col = pc_screen.cursor_col;
    if (display_hook.base_cursor) display_hook.base_cursor(&row, &col);
    display_entry_note(col, row, want == shown::text ? text_display_cursor_row() : -1);
  }
  showing = want;
  if (want == shown::graphics) graphics_display_refresh();
  if (want == shown::text) text_display_refresh();
  if (want == shown::text && text_display_failed()) {
    showing = shown::lines;
    lines_display_refresh();
  }
  if (want == shown::lines) lines_display_refresh();
}

int display_shutdown() {
  int col = -1;
  if (showing == shown::graphics) col = graphics_display_leave();
  if (showing == shown::text) col = text_display_leave();
  if (showing == shown::lines) col = lines_display_leave();
  showing = shown::line;
  return col;
}

void display_interrupt_begin() {
  if (shown_as_lines()) lines_display_interrupt(true);
  else if (video_is_graphics()) graphics_display_interrupt(true);
}

void display_interrupt_end() {
  if (shown_as_lines()) lines_display_interrupt(false);
  else if (video_is_graphics()) graphics_display_interrupt(false);
}
