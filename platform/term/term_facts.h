// What the terminal is: whether the standard descriptors are one, what its
// description says, its size.
#pragma once

bool term_stdin_is_tty();
bool term_stdout_is_tty();  // asked once per run

// Forgets the answer of term_stdout_is_tty (for tests that redirect descriptor 1).
void term_stdout_replaced();

// What the terminal's description (TERM) says, looked up once without taking
// the screen: whether it is known, can place the cursor (TERM=dumb cannot, so
// nothing full-screen is shown there) and has the VT keypad application mode.
// A TERM missing from this machine's terminfo (a newer terminal reached over
// ssh) is taken as xterm, the family every such terminal follows.
struct terminal_facts {
  bool known;             // TERM, or the xterm description standing in for it
  bool can_place_cursor;
  bool keypad_mode;
  const char* name;       // the description used; nullptr for TERM itself
};
const terminal_facts& term_facts();

// A string capability of the terminal description in use; "" when it has none.
const char* term_capability(const char* name);

// The terminal's columns (standard output's, else standard input's); 80 when
// it does not say.
int term_columns();

// The terminal's number of rows; 0 when it does not say.
int term_rows();
