// The presenters behind display_refresh: full-screen text, plain lines and the
// adapter's picture, each entered, refreshed and left by the dispatcher.
#pragma once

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
