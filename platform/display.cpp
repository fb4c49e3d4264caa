#include "platform/display.h"

#include "platform/terminal.h"
#include "platform/video.h"
#include "platform/window.h"

namespace {
enum class shown { line, text, graphics };
shown showing = shown::line;  // what the terminal presents now
}

bool display_fullscreen_wanted() { return video_is_graphics() || wn_open_count() > 0; }

void display_refresh() {
  if (!term_stdout_is_tty()) return;
  shown want = video_is_graphics() ? shown::graphics
               : wn_open_count() > 0 ? shown::text
                                     : shown::line;
  if (showing == shown::graphics && want != shown::graphics) graphics_display_leave();
  if (showing == shown::text && want != shown::text) text_display_leave();
  showing = want;
  if (want == shown::graphics) graphics_display_refresh();
  if (want == shown::text) text_display_refresh();
}

void display_shutdown() {
  if (showing == shown::graphics) graphics_display_leave();
  if (showing == shown::text) text_display_leave();
  showing = shown::line;
}

void display_interrupt_begin() {
  if (video_is_graphics()) graphics_display_interrupt(true);
}

void display_interrupt_end() {
  if (video_is_graphics()) graphics_display_interrupt(false);
}
