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

// The dialogue's cursor column when the present full-screen view began: the
// normal screen's cursor is there when the view is left.
int display_entry_col();

// The dialogue's cursor row on the PC screen when the present view began, and
// the terminal's cursor row then (-1 when the terminal was not asked).
void display_entry_rows(int* pc_row, int* terminal_row);

// Around an interrupt prompt shown during a full-screen moment; the caller
// saves and restores the text screen, the display shows the prompt meanwhile.
void display_interrupt_begin();
void display_interrupt_end();

// The presenters behind display_refresh.
// Each leave returns the terminal's cursor column afterwards.
void text_display_refresh();    // the text screen through ncursesw
bool text_display_failed();     // it could not start (its terminal description did not load)
int text_display_leave();
bool text_display_line_lost();  // the last leave came back on a fresh line (a suspend while up)
void lines_display_refresh();   // plain lines, where the cursor cannot be placed
int lines_display_leave();
void lines_display_interrupt(bool active);  // an interrupt prompt is up (true) or gone
void lines_display_again();     // back from a suspend: the next refresh writes the moment whole again

// Before the program's first output: the PC screen's cursor goes to the
// terminal's, so the PC's rows lie on the terminal's rows as the user sees them.
void text_display_place_rows();
// The terminal's cursor row now, asked only where the view's rows can differ
// from the PC's (a terminal of other than 25 rows); -1 when not known.
int text_display_cursor_row();
void graphics_display_refresh();  // the adapter's picture (sixel or cells)
int graphics_display_leave();
// Marks an interrupt prompt as up (true) or gone (false) while in graphics mode:
// its console text must be visible, and the picture comes back exactly after it.
void graphics_display_interrupt(bool active);
