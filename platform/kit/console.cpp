#include "platform/kit/console.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/keys/key_decoder.h"
#include "platform/kit/kit_start.h"
#include "platform/kit/line_edit_terminal.h"
#include "platform/pc/cp437.h"
#include "platform/pc/screen.h"
#include "platform/show/display.h"
#include "platform/term/input.h"
#include "platform/term/term_facts.h"
#include "platform/term/term_modes.h"
#include "platform/term/terminal.h"

namespace {

int stdout_error = 0;          // the first failed write to standard output; 0 none
bool stdout_reported = false;  // the failure has been told on standard error
const char* program_name = "";  // for that message, from con_finish or con_name

void note_stdout_error(int err) {
  if (stdout_error == 0) stdout_error = err ? err : EIO;
}

void report_stdout_error() {
  if (stdout_error == 0 || stdout_reported) return;
  stdout_reported = true;
  fprintf(stderr, "%s: write error on standard output: %s\n", program_name, strerror(stdout_error));
}

// An exit from anywhere else (the interrupt prompt's Esc) tells it too.
void at_exit_report() { report_stdout_error(); }

void write_stdout(const char* p, size_t n) {
  if (fflush(stdout) != 0) note_stdout_error(errno);  // keep order with anything written through stdio
  while (n > 0) {
    ssize_t w = write(STDOUT_FILENO, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      note_stdout_error(w < 0 ? errno : EIO);
      return;
    }
    p += w;
    n -= size_t(w);
  }
}

// Control bytes the terminal would act on (ESC above all: an echoed Esc key
// followed by typed text could form a command) are shown as their PC glyphs.
bool acts_on_terminal(uint8_t c) {
  return (c < 0x20 && c != '\n' && c != '\r' && c != '\t' && c != '\b' && c != '\a' && c != 0) || c == 0x7F;
}

void write_terminal(const char* p, size_t n) {
  size_t start = 0;
  for (size_t i = 0; i < n; ++i) {
    if (!acts_on_terminal(uint8_t(p[i]))) continue;
    write_stdout(p + start, i - start);
    char glyph[4];
    size_t len = 1;
    if (cp437_locale_utf8()) len = cp437_to_utf8(uint8_t(p[i]), glyph);
    else glyph[0] = cp437_to_ascii(uint8_t(p[i]));
    write_stdout(glyph, len);
    start = i + 1;
  }
  write_stdout(p + start, n - start);
}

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
// PC's keyboard stood beside its input stream. On a terminal the rest is what
// has arrived; from a pipe it is read in first, but never more than a bound, so
// an endless line cannot hold up the program or fill its memory.
constexpr size_t longest_held_rest = 65536;

void hold_rest_of_line() {
  for (;;) {
    size_t end = line_end(longest_held_rest);
    if (end > 0 || input_source_ended() || input_is_terminal() || input_pending() >= longest_held_rest) {
      input_hold(end > 0 ? end : std::min(input_pending(), longest_held_rest));
      return;
    }
    input_fill(-1, term_wake_count());
  }
}

// The bytes written on the present screen line, for the line editor.
std::string line_so_far;

void note_line(const char* bytes, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (bytes[i] == '\n' || bytes[i] == '\r') line_so_far.clear();
    else line_so_far += bytes[i];
  }
  if (line_so_far.size() > 4096) line_so_far.erase(0, line_so_far.size() - 4096);
}

}  // namespace

void con_write(const char* bytes, size_t n) {
  kit_start();
  note_line(bytes, n);
  pc_dispatch_signals();
  if (!display_fullscreen_wanted()) {
    display_refresh();  // a full-screen view no longer wanted goes before the text does
    if (term_stdout_is_tty()) write_terminal(bytes, n);
    else write_stdout(bytes, n);
  }
  screen_tty_write(bytes, n);
}

int con_printf(const char* format, ...) {
  char small[512];
  va_list ap;
  va_start(ap, format);
  int n = vsnprintf(small, sizeof small, format, ap);
  va_end(ap);
  if (n < 0) return n;
  if (size_t(n) < sizeof small) {
    con_write(small, size_t(n));
    return n;
  }
  std::vector<char> big(size_t(n) + 1);
  va_start(ap, format);
  vsnprintf(big.data(), big.size(), format, ap);
  va_end(ap);
  con_write(big.data(), size_t(n));
  return n;
}

char* con_read_line(char* buffer, int size) {
  kit_start();
  pc_dispatch_signals();
  if (size <= 0) return nullptr;
  int len = 0;
  bool cut = false;
  if (input_is_terminal()) {
    len = ledit_read_terminal(buffer, size, &cut);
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

const std::string& con_line_so_far() { return line_so_far; }

bool con_input_ended() { return input_source_ended() && input_pending() == 0; }

void con_name(const char* program) {
  static bool armed = false;
  program_name = program;
  if (!armed) atexit(at_exit_report);
  armed = true;
}

int con_finish(int status) {
  if (fflush(stdout) != 0) note_stdout_error(errno);
  // A copy is closed, so that an error the file system reports only at close
  // (NFS, quotas) shows while descriptor 1 stays open for the exit path.
  int copy = dup(STDOUT_FILENO);
  if (copy >= 0 && close(copy) != 0 && errno != EINTR) note_stdout_error(errno);
  if (stdout_error == 0) return status;
  report_stdout_error();
  return status == 0 ? 1 : status;
}
