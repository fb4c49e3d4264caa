// Line reads typed on the terminal, through the line editor.
#pragma once
#include <cstdint>

#include "platform/keys/paste_marks.h"

// Where the terminal's bytes stand in a bracketed paste: kept across key
// reads, line reads and line ends.
extern paste_state typed_paste;

// How a line read on the terminal ended.
enum class ledit_read_end : uint8_t {
  line,    // at its line end or the input's end
  cut,     // the answer filled the buffer before its line ended
  erased,  // the answer's first key was erased: the answer is empty, its next key a first key again
};

// Reads one line into buffer, at most size - 1 bytes, not terminated. Returns
// its length, or -1 when the input ended first. first, when not -1, is the
// answer's first key, which this echoes and then edits like the rest.
int ledit_read_terminal(char* buffer, int size, int first, ledit_read_end* end);

// Runs the recorded signals' handlers; with keys from a terminal, the present
// line (the question) is written again below what a handler wrote.
void ledit_dispatch_signals();

// Shows the terminal's present line (the prompt so far) again after a resume.
void ledit_show_line_again();
