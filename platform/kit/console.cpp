#include "platform/kit/console.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/kit/kit_start.h"
#include "platform/pc/cp437.h"
#include "platform/pc/screen.h"
#include "platform/show/display.h"
#include "platform/term/term_facts.h"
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
  const bool on_terminal_line = !display_fullscreen_wanted();
  if (on_terminal_line) {
    display_refresh();  // a full-screen view no longer wanted goes before the text does
    if (term_stdout_is_tty()) write_terminal(bytes, n);
    else write_stdout(bytes, n);
  }
  screen_tty_write(bytes, n);
  if (on_terminal_line) term_note_column(pc_screen.cursor_col);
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

const std::string& con_line_so_far() { return line_so_far; }

void con_set_line_so_far(const std::string& text) { line_so_far = text; }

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
