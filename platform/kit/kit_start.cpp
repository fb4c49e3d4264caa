#include "platform/kit/kit_start.h"

#include "platform/pc/screen.h"
#include "platform/show/display.h"
#include "platform/term/term_hooks.h"
#include "platform/term/term_modes.h"

namespace {

// At exit: a full-screen view left the dialogue's cursor where it began;
// without one the PC screen's cursor tells where the last line stands.
int leave_screen() {
  int col = display_shutdown();
  return col >= 0 ? col : pc_screen.cursor_col;
}

}  // namespace

void kit_start() {
  term_hook.leave_screen = leave_screen;
  term_init();
}
