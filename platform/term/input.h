// The bytes typed ahead: one buffer shared by key reads, line reads and
// terminal queries, so nothing read ahead is lost or reordered.
#pragma once
#include <cstddef>
#include <cstdint>

enum class input_wait : uint8_t { data, timeout, ended, interrupted };

size_t input_pending();        // bytes buffered, not yet taken
const uint8_t* input_bytes();  // the buffered bytes
void input_take(size_t n);     // drops n bytes from the front
void input_remove(size_t at, size_t n);  // drops bytes from the middle (terminal replies)

// The rest of a line that a line read cut at its buffer's end: it waits at the
// front for the next line read, and key reads take the keys after it.
size_t input_held();
void input_hold(size_t n);

bool input_source_ended();  // the source has ended; nothing more will be read
bool input_is_terminal();   // the bytes come from a terminal (not a pipe or fed bytes)

// Reads more bytes, waiting up to timeout_ms (-1: no limit). Returns at once
// with interrupted when a signal came after wakes_seen (term_wake_count).
input_wait input_fill(int timeout_ms, unsigned wakes_seen);

// Drops the bytes from at to the end: the start of a terminal's reply whose
// rest has not come. The rest, up to its final byte, is dropped as it arrives,
// however late, so that none of it is taken for keys.
void input_drop_begun_reply(size_t at);

// Reads the bytes a terminal already holds, without waiting.
void input_collect_ready();

// From a terminal: drops the bytes read before the last interrupt, so that the
// interrupt's handler waits for a key pressed after it. Pipes and fed bytes
// keep everything.
void input_drop_before_interrupt();

// Ends the input as the source's own end would (Ctrl-D in the line editor).
void input_end();

// Replaces standard input with these bytes, ended after them (tests).
void input_feed(const char* bytes, size_t n);
void input_reset();  // drops every buffered byte, back to standard input
