#include "platform/term/input.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <string>

#include "platform/term/term_modes.h"

namespace {

struct input_state {
  std::string bytes;  // typed ahead, not yet taken
  size_t held;        // leading bytes kept for the next line read
  bool fed;           // bytes come from input_feed, not standard input
  bool ended;         // the source has ended
  size_t before_interrupt;  // leading bytes read before the last interrupt
  unsigned interrupts;      // term_interrupt_count when before_interrupt was set
  bool reply_rest;          // the next bytes read finish a reply whose start was dropped
};
input_state in;

// Called before each read: an interrupt since the last one makes every byte
// buffered so far one typed before it.
void note_interrupts() {
  unsigned now = term_interrupt_count();
  if (now == in.interrupts) return;
  in.interrupts = now;
  in.before_interrupt = in.bytes.size();
}

// How many leading bytes of p finish the begun reply: its parameters and
// intermediates, and its final byte. A byte that can be neither ends it there.
size_t reply_rest_length(const char* p, size_t n) {
  size_t k = 0;
  while (k < n && uint8_t(p[k]) >= 0x20 && uint8_t(p[k]) <= 0x3F) ++k;
  if (k == n) return k;
  in.reply_rest = false;
  return uint8_t(p[k]) >= 0x40 && uint8_t(p[k]) <= 0x7E ? k + 1 : k;
}

}  // namespace

size_t input_pending() { return in.bytes.size(); }

const uint8_t* input_bytes() { return reinterpret_cast<const uint8_t*>(in.bytes.data()); }

void input_take(size_t n) { input_remove(0, n); }

void input_remove(size_t at, size_t n) {
  if (at >= in.bytes.size()) return;
  n = std::min(n, in.bytes.size() - at);
  if (at < in.held) in.held -= std::min(n, in.held - at);
  if (at < in.before_interrupt) in.before_interrupt -= std::min(n, in.before_interrupt - at);
  in.bytes.erase(at, n);
}

size_t input_held() { return in.held; }

void input_hold(size_t n) { in.held = std::min(n, in.bytes.size()); }

bool input_source_ended() { return in.ended; }

bool input_is_terminal() { return !in.fed && isatty(STDIN_FILENO); }

namespace {

// Reads the bytes that poll found ready, with the wakers blocked: an
// interrupt's flush between the poll and the read would leave the read
// waiting on an empty terminal.
input_wait read_ready(short revents) {
  if (revents & POLLNVAL) {
    in.ended = true;
    return input_wait::ended;
  }
  char buf[4096];
  note_interrupts();
  ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
  if (n < 0) {
    if (errno == EINTR) return input_wait::interrupted;
    if (errno == EAGAIN) return input_wait::timeout;
    in.ended = true;  // a hung-up terminal or a read error: nothing more will come
    return input_wait::ended;
  }
  if (n == 0) {
    in.ended = true;
    return input_wait::ended;
  }
  const size_t rest = in.reply_rest ? reply_rest_length(buf, size_t(n)) : 0;
  in.bytes.append(buf + rest, size_t(n) - rest);
  return input_wait::data;
}

}  // namespace

input_wait input_fill(int timeout_ms, unsigned wakes_seen) {
  if (in.ended) return input_wait::ended;
  if (in.fed) {
    in.ended = true;
    return input_wait::ended;
  }
  // Signals that only record are blocked between the check and the wait, and
  // let in again by ppoll itself, so none can slip in unnoticed.
  sigset_t old;
  term_block_wakers(&old);
  if (term_wake_count() != wakes_seen) {
    sigprocmask(SIG_SETMASK, &old, nullptr);
    return input_wait::interrupted;
  }
  // A Ctrl-Z waits blocked until here: the stop is taken as a signal would wake.
  pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {term_stop_fd(), POLLIN, 0}};
  timespec ts = {timeout_ms / 1000, long(timeout_ms % 1000) * 1000000L};
  int r = ppoll(fds, fds[1].fd >= 0 ? 2 : 1, timeout_ms < 0 ? nullptr : &ts, &old);
  int err = errno;
  if (r > 0 && (fds[1].revents & POLLIN)) term_take_stop();
  input_wait w = r > 0 && (fds[1].revents & POLLIN) ? input_wait::interrupted
                 : r > 0                            ? read_ready(fds[0].revents)
                 : r == 0 ? input_wait::timeout
                 : err == EINTR ? input_wait::interrupted
                                : (in.ended = true, input_wait::ended);
  sigprocmask(SIG_SETMASK, &old, nullptr);
  return w;
}

void input_drop_begun_reply(size_t at) {
  if (at >= in.bytes.size()) return;
  input_remove(at, in.bytes.size() - at);
  in.reply_rest = true;
}

void input_collect_ready() {
  if (in.fed || in.ended) return;
  sigset_t old;
  term_block_wakers(&old);  // as in read_ready
  pollfd fd = {STDIN_FILENO, POLLIN, 0};
  while (poll(&fd, 1, 0) > 0 && (fd.revents & POLLIN) && read_ready(fd.revents) == input_wait::data) {
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

void input_drop_before_interrupt() {
  if (!input_is_terminal()) return;
  note_interrupts();
  input_remove(0, in.before_interrupt);
  in.before_interrupt = 0;
}

void input_end() { in.ended = true; }

void input_feed(const char* bytes, size_t n) {
  in.fed = true;
  in.ended = false;
  in.bytes.append(bytes, n);
}

void input_reset() {
  in = {};
  in.interrupts = term_interrupt_count();
}
