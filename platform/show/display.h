// Presents the PC screen on the terminal during full-screen moments: while a
// kit window or snapshot is open (text), or the adapter is in a graphics mode.
#pragma once

// True while a kit window or snapshot is open or the adapter is in a graphics
// mode, however the terminal presents it.
bool display_fullscreen_moment();

// True while console writes go to the virtual screen only: during a full-screen
// moment, unless the terminal shows it as plain lines (it cannot place the cursor).
bool display_fullscreen_wanted();

// Brings the terminal up to date with the PC; called before every key wait.
// Enters or leaves the full-screen view as needed. Does nothing when standard
// output is not a terminal.
void display_refresh();

// Leaves any full-screen view; called at exit. Returns the terminal's cursor
// column afterwards, or -1 when no view was up.
int display_shutdown();

// Around an interrupt prompt shown during a full-screen moment; the caller
// saves and restores the text screen, the display shows the prompt meanwhile.
void display_interrupt_begin();
void display_interrupt_end();
