// The console's line reads, from the shared input buffer.
#pragma once

// Reads one line like fgets from the shared input buffer; nullptr at end of input.
// On a terminal the line is typed with the line editor, which echoes it.
char* con_read_line(char* buffer, int size);

// True once standard input has ended (no read will ever block again).
bool con_input_ended();
