// The real terminal behind standard input and output: modes, restore, queries.
#pragma once
#include <cstddef>

bool term_stdin_is_tty();
bool term_stdout_is_tty();  // asked once per run

// Forgets the answer of term_stdout_is_tty (for tests that redirect descriptor 1).
void term_stdout_replaced();

// Bytes that put the terminal's screen back (e.g. leave the alternate screen,
// show the cursor); written with write(2) on a fatal signal, a suspend or exit
// while full-screen. nullptr clears them.
void term_set_restore_sequence(const char* bytes);

// True once after a window-size change or a resume from suspend.
bool term_take_resize();
bool term_take_resume();

// Sends a query to the terminal and reads its reply, a control sequence ending
// in final_byte, within timeout_ms. Other bytes that arrive meanwhile stay in
// the input buffer as typed keys. Returns the reply length, or -1.
int term_query(const char* query, char final_byte, char* reply, int cap, int timeout_ms);

// The same with a device-attributes request sent after the query, which every
// terminal answers: its reply ends the wait early on a terminal that does not
// know the query, and no late reply is left to arrive while the user types.
// The wait may therefore be as long as a slow link needs.
int term_query_fenced(const char* query, char final_byte, char* reply, int cap, int timeout_ms);

// Writes bytes straight to the terminal (standard output), retrying short writes.
void term_write(const char* bytes, size_t n);
