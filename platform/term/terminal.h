// The real terminal behind standard input and output: its restore, what the
// signals noticed, and writes straight to it.
#pragma once
#include <cstddef>

// Bytes that put the terminal's screen back (e.g. leave the alternate screen,
// show the cursor); written with write(2) on a fatal signal, a suspend or exit
// while full-screen. nullptr clears them.
void term_set_restore_sequence(const char* bytes);

// True once after a window-size change or a resume from suspend.
bool term_take_resize();
bool term_take_resume();

// The column that the dialogue's last line on the normal screen has reached,
// noted as it changes, so that a fatal signal can end a line left open there.
void term_note_column(int col);

// Writes bytes straight to the terminal (standard output), retrying short writes.
void term_write(const char* bytes, size_t n);
