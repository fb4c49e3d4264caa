// The keyboard read the programs call: one key at a time, after the display is
// brought up to date.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/keys/key_codes.h"

// Waits for one key press and returns its key code; echoes nothing.
// Refreshes the display first. At end of input it returns Esc without waiting.
uint16_t read_key();

// True when the last read_key returned Esc because the input had ended.
bool kbd_key_was_end();

// Test sources: queued key codes are read before any input bytes; fed bytes
// replace standard input (decoded like a pipe, then end of input).
void kbd_push_keys(const uint16_t* keys, size_t n);
void kbd_feed_input(const char* bytes, size_t n);
void kbd_reset();  // drops queued keys and fed input, back to standard input
