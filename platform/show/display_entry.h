// Where the dialogue stood when the present full-screen view began, noted by
// the dispatcher for the presenters.
#pragma once

// The dialogue's cursor column when the present full-screen view began: the
// normal screen's cursor is there when the view is left.
int display_entry_col();

// The dialogue's cursor row on the PC screen when the present view began, and
// the terminal's cursor row then (-1 when the terminal was not asked).
void display_entry_rows(int* pc_row, int* terminal_row);

// Notes the three as the view begins.
void display_entry_note(int col, int pc_row, int terminal_row);
