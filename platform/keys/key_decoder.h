// Turns the bytes a terminal sends for key presses into PC key codes.
#pragma once
#include <cstddef>
#include <cstdint>

enum class key_decode_status : uint8_t {
  key,         // a key was decoded
  skipped,     // an unknown escape sequence was taken whole; it is no key
  incomplete,  // the bytes begin an escape sequence that has not all arrived
  empty,       // no bytes
};

struct key_decode_result {
  key_decode_status status;
  uint16_t key;  // the key code, when status is key
  size_t used;   // bytes taken from the front of the input
};

// Decodes the key at the front of bytes. `complete` means no more bytes will
// follow soon, so an unfinished sequence is decided now: a lone ESC is Esc.
key_decode_result key_decode(const uint8_t* bytes, size_t n, bool complete);

// The character of an application-keypad sequence ("ESC O r" is '2', "ESC O M"
// a line feed) at the front of bytes, with its length in *used; 0 for anything else.
char keypad_char(const uint8_t* bytes, size_t n, size_t* used);
