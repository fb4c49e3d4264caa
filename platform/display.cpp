/*
 * Tracks which of three views the terminal shows (dialogue lines, text windows or graphics) and
 * switches between them. A refresh works out the wanted view from the video mode and the open
 * windows, leaves the old view, and only then draws the new one. Shutdown returns to lines from
 * whichever view is up.
 */
#include "platform/display.h"

#include "platform/terminal.h"
#include "platform/video.h"
#include "platform/window.h"

#include "platform/screen.h"

namespace {
enum class shown { line, text, graphics };
shown showing = shown::line;  // what the terminal presents now
int entry_col = 0;            // the dialogue's cursor column when the full-screen view began
}

int display_entry_col() { return entry_col; }

bool display_fullscreen_wanted() { return video_is_graphics() || wn_open_count() > 0; }

void display_refresh() {
  if (!term_stdout_is_tty()) return;
  // Graphics mode wins over open windows.
  shown want = video_is_graphics() ? shown::graphics
               : wn_open_count() > 0 ? shown::text
                                     : shown::line;
  if (showing == shown::graphics && want != shown::graphics) graphics_display_leave();
  if (showing == shown::text && want != shown::text) text_display_leave();
  // Only the step out of the line view records the column; going from text to graphics keeps the
  // earlier one.
  if (showing == shown::line && want != shown::line) {
    int16_t row = 0, col = pc_screen.cursor_col;
    if (want == shown::text) wn_base_cursor(&row, &col);
    entry_col = col;
  }
  showing = want;
  if (want == shown::graphics) graphics_display_refresh();
  if (want == shown::text) text_display_refresh();
}

int display_shutdown() {
  // Stays -1 when no full-screen view was up.
  int col = -1;
  if (showing == shown::graphics) col = graphics_display_leave();
  if (showing == shown::text) col = text_display_leave();
  showing = shown::line;
  return col;
}

void display_interrupt_begin() {
  if (video_is_graphics()) graphics_display_interrupt(true);
}

void display_interrupt_end() {
  if (video_is_graphics()) graphics_display_interrupt(false);
}
