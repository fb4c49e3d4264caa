#include "platform/kit/line_read.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "platform/keys/key_decoder.h"
#include "platform/keys/paste_marks.h"
#include "platform/kit/console.h"
#include "platform/kit/kit_start.h"
#include "platform/kit/line_edit_terminal.h"
#include "platform/show/display.h"
#include "platform/show/display_hooks.h"
#include "platform/term/input.h"
#include "platform/term/term_modes.h"

namespace {

// Where the buffered line ends: just after its line feed, or, for keys typed
// on a terminal, after an Enter that arrived as a carriage return (with the
// line feed after it, if any) or as the keypad's Enter; 0 when no end is
// buffered yet.
size_t line_end(size_t limit) {
  const uint8_t* b = input_bytes();
  const size_t n = std::min(input_pending(), limit);
  const bool raw_keys = input_is_terminal();
  for (size_t i = 0; i < n; ++i) {
    if (b[i] == '\n') return i + 1;
    if (!raw_keys) continue;
    if (b[i] == '\r') return i + 1 + (i + 1 < n && b[i + 1] == '\n');  // CR LF is one end
    size_t used = 0;
    if (b[i] == 0x1B && keypad_char(b + i, n - i, &used) == '\n') return i + used;
  }
  return 0;
}

// A line cut at the buffer's end keeps its rest, up to and including its end,
// for the next line read; key reads meanwhile take the keys after it, as the
// PC's keyboard stood beside its input stream. The rest is read in first, from
// a pipe or as the user types it on (without echo), but never more than a
// bound, so an endless line cannot hold up the program or fill its memory. A
// paste's rest ends at its end mark too, or when it goes quiet without one.
constexpr size_t longest_held_rest = 65536;
constexpr char paste_end_mark[] = "\x1b[201~";
constexpr uint8_t ctrl_u = 0x15, ctrl_w = 0x17;

void hold_rest_of_line() {
  const bool terminal = input_is_terminal();
  for (;;) {
    size_t end = line_end(longest_held_rest);
    const std::string_view pending(reinterpret_cast<const char*>(input_bytes()), input_pending());
    const bool pasting = terminal && typed_paste.inside;
    const size_t mark = pasting ? pending.find(paste_end_mark) : std::string_view::npos;
    if (mark != std::string_view::npos && (end == 0 || mark < end)) {
      input_hold(mark + sizeof paste_end_mark - 1);  // the paste ends with its rest
      typed_paste.inside = false;
      return;
    }
    // A pasted CR at the end may have its LF still coming.
    const bool cr_waits = pasting && end == pending.size() && pending.back() == '\r';
    if ((end > 0 && !cr_waits) || input_source_ended() || pending.size() >= longest_held_rest) {
      input_hold(end > 0 ? end : std::min(pending.size(), longest_held_rest));
      return;
    }
    if (terminal) input_hold(pending.size());  // an interrupt prompt's key comes after it
    unsigned wakes = term_wake_count();
    if (terminal) pc_dispatch_signals();
    if (input_fill(pasting ? paste_quiet_ms : -1, wakes) == input_wait::timeout) {
      if (!cr_waits) typed_paste.inside = false;  // a paste quiet without its end mark is over
      input_hold(end > 0 ? end : pending.size());
      return;
    }
  }
}

}  // namespace

char* con_read_line(char* buffer, int size) {
  display_hook.show_line_again = ledit_show_line_again;  // a view left after a suspend shows it
  kit_start();
  pc_dispatch_signals();
  if (size <= 0) return nullptr;
  int len = 0;
  bool cut = false;
  if (input_is_terminal()) {
    ledit_read_end end = ledit_read_end::line;
    len = ledit_read_terminal(buffer, size, -1, &end);
    cut = end == ledit_read_end::cut;
  } else {
    // From a pipe or a file the bytes are taken as they are, up to a line feed.
    bool line_end = false;
    for (;;) {
      while (len < size - 1 && input_pending() > 0 && !line_end) {
        uint8_t c = input_bytes()[0];
        input_take(1);
        buffer[len++] = char(c);
        line_end = c == '\n';
      }
      if (line_end || len == size - 1 || input_source_ended()) break;
      unsigned wakes = term_wake_count();
      pc_dispatch_signals();
      if (input_pending() > 0) continue;
      fflush(stdout);
      display_refresh();
      input_fill(-1, wakes);
    }
    cut = !line_end && len == size - 1;
  }
  if (len < 0 || (len == 0 && size > 1)) return nullptr;  // end of input: the buffer is left alone
  if (cut) hold_rest_of_line();
  buffer[len] = 0;
  return buffer;
}

bool con_input_ended() { return input_source_ended() && input_pending() == 0; }

bool con_read_answer(char* buffer, int size, uint8_t first) {
  display_hook.show_line_again = ledit_show_line_again;
  kit_start();
  ledit_dispatch_signals();  // an interrupt prompt before the echo: the question shows again first
  if (size <= 1) return true;
  // On a terminal an erasing key erases nothing of an empty answer: the next
  // key is still its first.
  const uint8_t erase = term_user_erase();
  if (input_is_terminal() && (first == '\b' || first == 0x7F || first == ctrl_u || first == ctrl_w ||
                              (first == erase && erase != 0 && erase < 0x20)))
    return false;
  buffer[0] = char(first);
  // A printable first key is edited with the rest on a terminal; any other
  // key, and every byte from a pipe, stays first in the answer as echoed.
  if (!input_is_terminal() || first < 0x20 || first == 0x7F) {
    con_printf("%c", first);
    if (!con_read_line(buffer + 1, size - 1)) buffer[1] = 0;
    return true;
  }
  ledit_read_end end = ledit_read_end::line;
  int len = ledit_read_terminal(buffer, size, first, &end);
  if (end == ledit_read_end::erased) return false;
  if (len < 0) len = 1;  // the input ended: the answer is the first key alone
  if (end == ledit_read_end::cut) hold_rest_of_line();
  buffer[len] = 0;
  return true;
}
