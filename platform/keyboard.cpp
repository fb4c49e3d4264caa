#include "platform/keyboard.h"

#include <cstdio>
// Placeholder until the keyboard layer lands: one byte of stdin per key.
uint16_t read_key() {
  fflush(stdout);
  int c = getchar();
  if (c == EOF) return key_esc;
  return key_from_ascii(uint8_t(c));
}
uint16_t key_from_ascii(uint8_t ch) {
  if (ch == '\n' || ch == '\r') return key_enter;
  if (ch == 27) return key_esc;
  return key_code(0, ch);
}
void kbd_push_keys(const uint16_t*, size_t) {}
void kbd_feed_input(const char*, size_t) {}
void kbd_reset() {}
