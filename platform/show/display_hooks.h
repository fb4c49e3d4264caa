// Calls from the display into the floor above it, which owns the text-window
// kit and the line reads and sets them before they can matter; while one is
// unset the display goes without (no window is open, no line is shown again).
#pragma once
#include <cstdint>

// The top window that draws (not a snapshot): its interior on the screen.
struct display_window {
  int16_t row, col, width, height;  // interior, screen positions
  uint32_t drawn;                   // changes when the window opens or is cleared
};

struct display_hooks {
  int (*windows_open)();                            // windows and snapshots open now
  bool (*base_cursor)(int16_t* row, int16_t* col);  // the dialogue's cursor under them
  bool (*top_window)(display_window* out);          // false when none draws
  void (*show_line_again)();  // the line being typed written again (after a suspend)
};

extern display_hooks display_hook;
