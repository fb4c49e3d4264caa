// Line reads typed on the terminal, through the line editor.
#pragma once

// Reads one line into buffer, at most size - 1 bytes, not terminated. Returns
// its length, or -1 when the input ended first; *cut when the answer filled
// the buffer before its line ended.
int ledit_read_terminal(char* buffer, int size, bool* cut);

// Runs the recorded signals' handlers; with keys from a terminal, the present
// line (the question) is written again below what a handler wrote.
void ledit_dispatch_signals();

// Shows the terminal's present line (the prompt so far) again after a resume.
void ledit_show_line_again();
