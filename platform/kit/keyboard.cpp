#include "platform/kit/keyboard.h"

#include <cstdio>
#include <deque>

#include "platform/keys/key_decoder.h"
#include "platform/keys/paste_marks.h"
#include "platform/kit/console.h"
#include "platform/kit/kit_start.h"
#include "platform/kit/line_edit_terminal.h"
#include "platform/show/display.h"
#include "platform/show/display_hooks.h"
#include "platform/show/presenters.h"
#include "platform/term/input.h"
#include "platform/term/term_modes.h"
#include "platform/term/terminal.h"

namespace {

// Wait after an ESC for the rest of a sequence; a lone Esc is what is left.
constexpr int esc_wait_ms = 40;

struct keyboard_state {
  std::deque<uint16_t> queued;  // key codes pushed by tests, read first
  bool ended_last;              // the last read_key gave Esc for end of input
};
keyboard_state kbd;

enum class pasted : uint8_t { none, key, taken, waits };

// The terminal's bytes after the held ones, as far as a bracketed paste
// decides them: its marks are taken, and inside it a line end is Enter (CR LF
// one), other control bytes are dropped and text is its keys. With complete,
// a mark or CR at the end is decided now.
pasted pasted_key(size_t held, bool complete, uint16_t* key) {
  const uint8_t* b = input_bytes() + held;
  const size_t n = input_pending() - held;
  size_t used = 0;
  paste_front front = paste_take_mark(typed_paste, b, n, complete, &used);
  if (front == paste_front::partial) return pasted::waits;
  if (front == paste_front::mark) {
    input_remove(held, used);
    return pasted::taken;
  }
  if (!typed_paste.inside || n == 0) return pasted::none;
  if (b[0] == '\r' && n == 1 && !complete) return pasted::waits;  // its LF may follow
  if (b[0] == '\r' || b[0] == '\n') {
    input_remove(held, b[0] == '\r' && n > 1 && b[1] == '\n' ? 2 : 1);
    *key = key_enter;
    return pasted::key;
  }
  const uint8_t c = b[0];
  input_remove(held, 1);
  if (paste_ignores(c)) return pasted::taken;
  *key = key_from_ascii(c);
  return pasted::key;
}

}  // namespace

uint16_t read_key() {
  display_hook.show_line_again = ledit_show_line_again;  // a view left after a suspend shows it
  kit_start();
  kbd.ended_last = false;
  bool settle = false;  // the last wait inside a paste timed out
  // Paste marks come only from a paste begun while a line read had them on; in a
  // run of key reads (the help, the chart) a lone Esc is an Esc after the usual wait.
  const bool marks_may_come = term_mode_in_use() == term_mode::line;
  for (;;) {
    unsigned wakes = term_wake_count();
    ledit_dispatch_signals();  // after an interrupt prompt the question shows again
    fflush(stdout);
    display_refresh();
    if (!kbd.queued.empty()) {
      uint16_t key = kbd.queued.front();
      kbd.queued.pop_front();
      return key;
    }
    // Keys come after the rest of a cut line, which waits for the next line read.
    bool ended = input_source_ended();
    const bool decided = ended || settle;  // what is pending is decided now
    const size_t held = input_held();
    bool paste_waits = false;  // a paste's mark or CR at the end waits for what follows it
    if (input_is_terminal()) {
      uint16_t key = 0;
      switch (pasted_key(held, decided, &key)) {
        case pasted::key: return key;
        case pasted::taken: continue;
        case pasted::waits: paste_waits = true; break;
        case pasted::none: break;
      }
      if (settle && typed_paste.inside) typed_paste.inside = false;  // quiet for a while: the paste is over
      settle = false;
    }
    key_decode_result r = paste_waits ? key_decode_result{key_decode_status::incomplete, 0, 0}
                                      : key_decode(input_bytes() + held, input_pending() - held, decided);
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
    // A mark begun (a lone ESC too) waits as long as a paste may go quiet, so
    // that a mark cut by a slow link is still a mark.
    const bool pasting = typed_paste.inside;
    const bool mark_wait = pasting || (paste_waits && marks_may_come);
    input_wait w = input_fill(mark_wait ? paste_quiet_ms : partial || paste_waits ? esc_wait_ms : -1, wakes);
    if (w == input_wait::timeout && (pasting || paste_waits)) {
      settle = true;  // what is pending is decided at the next pass, then the paste ends
      continue;
    }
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
  typed_paste = {};
  input_reset();
}
