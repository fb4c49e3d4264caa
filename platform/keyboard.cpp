#include "platform/keyboard.h"

#include <cstdio>
#include <deque>

#include "platform/console.h"
#include "platform/display.h"
#include "platform/input.h"
#include "platform/key_decoder.h"
#include "platform/line_edit_terminal.h"
#include "platform/term_modes.h"
#include "platform/terminal.h"

namespace {

// Wait after an ESC for the rest of a sequence; a lone Esc is what is left.
constexpr int esc_wait_ms = 40;

struct keyboard_state {
  std::deque<uint16_t> queued;  // key codes pushed by tests, read first
  bool ended_last;              // the last read_key gave Esc for end of input
};
keyboard_state kbd;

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

uint16_t read_key() {
  term_init();
  kbd.ended_last = false;
  for (;;) {
    unsigned wakes = term_wake_count();
    pc_dispatch_signals();
    fflush(stdout);
    display_refresh();
    if (!kbd.queued.empty()) {
      uint16_t key = kbd.queued.front();
      kbd.queued.pop_front();
      return key;
    }
    // Keys come after the rest of a cut line, which waits for the next line read.
    bool ended = input_source_ended();
    const size_t held = input_held();
    key_decode_result r = key_decode(input_bytes() + held, input_pending() - held, ended);
    if (r.status == key_decode_status::key) {
      // A CR LF that came in one piece from the terminal (a pasted DOS or
      // Windows line end) is one Enter.
      const uint8_t* b = input_bytes() + held;
      bool crlf = r.used == 1 && b[0] == '\r' && input_pending() - held > 1 && b[1] == '\n';
      input_remove(held, crlf && input_is_terminal() ? 2 : r.used);
      return r.key;
    }
    if (r.status == key_decode_status::skipped) {
      input_remove(held, r.used);
      continue;
    }
    if (ended) {  // nothing left: Esc closes whatever waits for a key
      kbd.ended_last = true;
      return key_esc;
    }
    if (input_is_terminal()) term_use_mode(term_mode::keys);
    bool partial = r.status == key_decode_status::incomplete;
    input_wait w = input_fill(partial ? esc_wait_ms : -1, wakes);
    // Back from a suspend on the normal screen: the prompt's line is shown again,
    // or the help or chart wait that is up as plain lines.
    if (w == input_wait::interrupted && !display_fullscreen_wanted() && term_take_resume()) {
      if (display_fullscreen_moment()) lines_display_again();
      else ledit_show_line_again();
    }
    if (w == input_wait::timeout && partial) {
      r = key_decode(input_bytes() + held, input_pending() - held, true);
      input_remove(held, r.used);
      if (r.status == key_decode_status::key) return r.key;
    }
  }
}

bool kbd_key_was_end() { return kbd.ended_last; }

void kbd_push_keys(const uint16_t* keys, size_t n) { kbd.queued.insert(kbd.queued.end(), keys, keys + n); }

void kbd_feed_input(const char* bytes, size_t n) { input_feed(bytes, n); }

void kbd_reset() {
  kbd = {};
  input_reset();
}
