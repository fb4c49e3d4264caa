#include "platform/show/display_entry.h"

namespace {
int entry_col = 0;            // the dialogue's cursor column when the full-screen view began
int entry_row = 0;            // and its row on the PC screen
int entry_terminal_row = -1;  // the terminal's cursor row then; -1 unknown
}  // namespace

int display_entry_col() { return entry_col; }

void display_entry_rows(int* pc_row, int* terminal_row) {
  *pc_row = entry_row;
  *terminal_row = entry_terminal_row;
}

void display_entry_note(int col, int pc_row, int terminal_row) {
  entry_col = col;
  entry_row = pc_row;
  entry_terminal_row = terminal_row;
}
