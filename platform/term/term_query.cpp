#include "platform/term/term_query.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "platform/term/input.h"
#include "platform/term/term_facts.h"
#include "platform/term/term_modes.h"
#include "platform/term/terminal.h"

namespace {
// Takes the reply out of the input after from; see ask_terminal. A reply
// begun when the wait ends is dropped with its rest, whenever that comes.
int wait_reply(size_t from, char final_byte, char* reply, int cap, int timeout_ms, bool fenced) {
  int copied = -1;
  size_t begun = 0;  // where a reply stands whose rest has not come; 0: none
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    const uint8_t* b = input_bytes();
    size_t n = input_pending();
    begun = 0;
    for (size_t j = from; j + 1 < n; ++j) {
      if (b[j] != 0x1B || b[j + 1] != '[') continue;
      size_t k = j + 2;
      while (k < n && b[k] >= 0x20 && b[k] <= 0x3F) ++k;
      if (k >= n) {  // the rest has not arrived yet
        begun = j + 1;
        break;
      }
      bool fence = fenced && b[k] == 'c' && b[j + 2] == '?';
      if (b[k] != uint8_t(final_byte) && !fence) continue;
      size_t len = k + 1 - j;
      if (!fence && copied < 0) {
        copied = int(std::min(len, size_t(cap - 1)));
        std::memcpy(reply, b + j, size_t(copied));
        reply[copied] = 0;
        // A terminal sends the fence's reply right behind; one that has none
        // (Emacs's term) is waited for only briefly.
        deadline = std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(100));
      }
      input_remove(j, len);
      if (!fenced || fence) return copied;
      b = input_bytes();
      n = input_pending();
      --j;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || input_fill(int(left.count()), term_wake_count()) == input_wait::ended) {
      if (begun > 0) input_drop_begun_reply(begun - 1);
      return copied;
    }
  }
}

// Asks and waits; with fenced, the query is followed by a device-attributes
// request and the wait lasts until its reply, taking every reply ending in
// final_byte that came before it.
int ask_terminal(const char* query, char final_byte, char* reply, int cap, int timeout_ms, bool fenced) {
  term_init();
  if (!term_reads_terminal() || !term_stdout_is_tty() || cap <= 0) return -1;
  // A line read in progress keeps its mode (raw as well, with its paste marks).
  if (term_mode_in_use() != term_mode::line) term_use_mode(term_mode::keys);
  size_t from = input_pending();  // bytes typed before the query stay keys
  term_expect_replies(true);      // an interrupt meanwhile must not flush the reply away
  term_write(query, std::strlen(query));
  if (fenced) term_write("\x1b[c", 3);
  int copied = wait_reply(from, final_byte, reply, cap, timeout_ms, fenced);
  term_expect_replies(false);
  return copied;
}
}  // namespace

int term_query(const char* query, char final_byte, char* reply, int cap, int timeout_ms) {
  return ask_terminal(query, final_byte, reply, cap, timeout_ms, false);
}

int term_query_fenced(const char* query, char final_byte, char* reply, int cap, int timeout_ms) {
  return ask_terminal(query, final_byte, reply, cap, timeout_ms, true);
}


bool term_cursor_position(int* row, int* col) {
  // A slow link's round trip: the fenced question ends as soon as the terminal
  // has answered, whether or not it knows the cursor question.
  constexpr int timeout_ms = 1000;
  static bool silent = false;
  if (silent) return false;
  char reply[32];
  int n = term_query_fenced("\x1b[6n", 'R', reply, sizeof reply, timeout_ms);
  int r = 0, c = 0;
  if (n > 0 && std::sscanf(reply, "\x1b[%d;%dR", &r, &c) == 2 && r >= 1 && c >= 1) {
    *row = r - 1;
    *col = c - 1;
    return true;
  }
  silent = true;
  return false;
}
