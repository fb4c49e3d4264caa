#include "platform/keys/key_codes.h"

namespace {

// Key codes of ASCII on a US PC keyboard: the scan code of the key that types
// the character (shifted characters share their key), with the character.
struct ascii_key_table {
  uint16_t keys[128];
};

constexpr ascii_key_table make_ascii_keys() {
  ascii_key_table t{};
  struct key_row {
    const char* plain;
    const char* shifted;
    uint8_t first_scan;
  };
  constexpr key_row rows[] = {{"1234567890-=", "!@#$%^&*()_+", 2},
                              {"qwertyuiop[]", "QWERTYUIOP{}", 16},
                              {"asdfghjkl;'`", "ASDFGHJKL:\"~", 30},
                              {"\\zxcvbnm,./", "|ZXCVBNM<>?", 43}};
  uint8_t scan_of[128] = {};
  for (const key_row& r : rows) {
    for (int i = 0; r.plain[i]; ++i) {
      scan_of[uint8_t(r.plain[i])] = uint8_t(r.first_scan + i);
      scan_of[uint8_t(r.shifted[i])] = uint8_t(r.first_scan + i);
    }
  }
  scan_of[0x20] = scan_space;
  for (int c = 0x20; c < 0x7F; ++c) t.keys[c] = key_code(scan_of[c], uint8_t(c));
  for (int c = 1; c <= 26; ++c) t.keys[c] = key_code(scan_of['a' + c - 1], uint8_t(c));  // Ctrl-letter
  t.keys[0x00] = key_code(3, 0);  // Ctrl-@ is Ctrl-2
  t.keys[0x08] = key_code(scan_backspace, 8);
  t.keys[0x09] = key_code(scan_tab, 9);
  t.keys[0x0A] = key_enter;
  t.keys[0x0D] = key_enter;
  t.keys[0x1B] = key_esc;
  t.keys[0x1C] = key_code(43, 0x1C);  // Ctrl-Backslash
  t.keys[0x1D] = key_code(27, 0x1D);  // Ctrl-]
  t.keys[0x1E] = key_code(7, 0x1E);   // Ctrl-^ (Ctrl-6)
  t.keys[0x1F] = key_code(12, 0x1F);  // Ctrl-_ (Ctrl-minus)
  t.keys[0x7F] = key_code(scan_backspace, 8);
  return t;
}
constexpr ascii_key_table ascii_keys = make_ascii_keys();

}  // namespace

uint16_t key_from_ascii(uint8_t ch) { return ch < 0x80 ? ascii_keys.keys[ch] : key_code(0, ch); }
