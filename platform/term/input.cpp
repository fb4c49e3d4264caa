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
};
input_state in;

}  // namespace

size_t input_pending() { return in.bytes.size(); }

const uint8_t* input_bytes() { return reinterpret_cast<const uint8_t*>(in.bytes.data()); }

void input_take(size_t n) { input_remove(0, n); }

void input_remove(size_t at, size_t n) {
  if (at >= in.bytes.size()) return;
  n = std::min(n, in.bytes.size() - at);
  if (at < in.held) in.held -= std::min(n, in.held - at);
  in.bytes.erase(at, n);
}

size_t input_held() { return in.held; }

void input_hold(size_t n) { in.held = std::min(n, in.bytes.size()); }

bool input_source_ended() { return in.ended; }

bool input_is_terminal() { return !in.fed && isatty(STDIN_FILENO); }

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
  pollfd fd = {STDIN_FILENO, POLLIN, 0};
  timespec ts = {timeout_ms / 1000, long(timeout_ms % 1000) * 1000000L};
  int r = ppoll(&fd, 1, timeout_ms < 0 ? nullptr : &ts, &old);
  int err = errno;
  sigprocmask(SIG_SETMASK, &old, nullptr);
  if (r < 0) return err == EINTR ? input_wait::interrupted : (in.ended = true, input_wait::ended);
  if (r == 0) return input_wait::timeout;
  if (fd.revents & POLLNVAL) {
    in.ended = true;
    return input_wait::ended;
  }
  char buf[4096];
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
  in.bytes.append(buf, size_t(n));
  return input_wait::data;
}

void input_collect_ready() {
  if (in.fed || in.ended) return;
  pollfd fd = {STDIN_FILENO, POLLIN, 0};
  char buf[4096];
  while (poll(&fd, 1, 0) > 0 && (fd.revents & POLLIN)) {
    ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
    if (n <= 0) return;
    in.bytes.append(buf, size_t(n));
  }
}

void input_end() { in.ended = true; }

void input_feed(const char* bytes, size_t n) {
  in.fed = true;
  in.ended = false;
  in.bytes.append(bytes, n);
}

void input_reset() { in = {}; }
