#include "platform/kit/kit_start.h"

#include "platform/kit/line_edit_terminal.h"
#include "platform/kit/window.h"
#include "platform/pc/screen.h"
#include "platform/show/display.h"
#include "platform/show/display_hooks.h"
#include "platform/term/term_hooks.h"
#include "platform/term/term_modes.h"

namespace {

// A full-screen view left the dialogue's cursor where it began; without one
// the PC screen's cursor tells where the last line stands.
int leave_screen() {
  int col = display_shutdown();
  return col >= 0 ? col : pc_screen.cursor_col;
}

}  // namespace

void kit_set_hooks() {
  term_hook.leave_screen = leave_screen;
  term_hook.signal_noted = pc_signal_note;
  display_hook.windows_open = wn_open_count;
  display_hook.base_cursor = wn_base_cursor;
  display_hook.top_window = wn_top_area;
  display_hook.show_line_again = ledit_show_line_again;
}

void kit_start() {
  kit_set_hooks();
  term_init();
}
