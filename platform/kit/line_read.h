// The console's line reads, from the shared input buffer.
#pragma once
#include <cstdint>

// Reads one line like fgets from the shared input buffer; nullptr at end of input.
// On a terminal the line is typed with the line editor, which echoes it.
char* con_read_line(char* buffer, int size);

// Echoes an answer's first key, first, and reads the rest of its line after it
// into buffer (at most size - 1 bytes in all, terminated). On a terminal a
// printable first key is edited like the rest. False when the answer is
// empty again (its first key erased, or that key one that erases), so that the
// next key is a first key again; nothing is echoed for an erasing key.
bool con_read_answer(char* buffer, int size, uint8_t first);

// True once standard input has ended (no read will ever block again).
bool con_input_ended();
