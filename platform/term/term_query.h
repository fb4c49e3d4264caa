// Questions to the terminal, whose replies are taken out of the typed input.
#pragma once

// Sends a query to the terminal and reads its reply, a control sequence ending
// in final_byte, within timeout_ms. Other bytes that arrive meanwhile stay in
// the input buffer as typed keys. Returns the reply length, or -1.
int term_query(const char* query, char final_byte, char* reply, int cap, int timeout_ms);

// The same with a device-attributes request sent after the query, which every
// terminal answers: its reply ends the wait early on a terminal that does not
// know the query, and no late reply is left to arrive while the user types.
// The wait may therefore be as long as a slow link needs.
int term_query_fenced(const char* query, char final_byte, char* reply, int cap, int timeout_ms);

// The terminal's cursor (row and column from 0) from a cursor position report,
// fenced as above, waited for up to a second. A terminal that does not answer
// in time is not asked again: false then, and from then on.
bool term_cursor_position(int* row, int* col);
