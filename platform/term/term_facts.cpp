#include "platform/term/term_facts.h"

#include <curses.h>
#include <sys/ioctl.h>
#include <term.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/term/tty_mode_guard.h"

bool term_stdin_is_tty() { return isatty(STDIN_FILENO); }

// Descriptor 1 stays the same file for the whole run, so it is asked once;
// a test that puts another file there says so with term_stdout_replaced.
namespace {
int stdout_tty = -1;  // -1 not asked yet
}  // namespace

bool term_stdout_is_tty() {
  if (stdout_tty < 0) stdout_tty = isatty(STDOUT_FILENO);
  return stdout_tty == 1;
}

void term_stdout_replaced() { stdout_tty = -1; }

const char* term_capability(const char* name) {
  char* s = tigetstr(name);
  return s == nullptr || s == reinterpret_cast<char*>(-1) ? "" : s;
}

const terminal_facts& term_facts() {
  static terminal_facts facts;
  static bool looked = false;
  if (looked) return facts;
  looked = true;
  tty_mode_guard keep_modes;
  TERMINAL* before = cur_term;
  int status = 0;
  if (setupterm(nullptr, STDOUT_FILENO, &status) != OK) {
    const char* term = std::getenv("TERM");
    if (term == nullptr || *term == '\0') return facts;
    facts.name = std::strstr(term, "256") ? "xterm-256color" : "xterm";
    if (setupterm(facts.name, STDOUT_FILENO, &status) != OK) {
      facts.name = nullptr;
      return facts;
    }
  }
  facts.known = true;
  facts.can_place_cursor = *term_capability("cup") != '\0' && *term_capability("clear") != '\0';
  facts.keypad_mode = std::strstr(term_capability("smkx"), "\x1b=") != nullptr;
  TERMINAL* looked_up = set_curterm(before);
  del_curterm(looked_up);
  return facts;
}

int term_columns() {
  constexpr int pc_columns = 80;  // the PC screen's width stands in for an unknown one
  winsize ws{};
  int fd = term_stdout_is_tty() ? STDOUT_FILENO : STDIN_FILENO;
  if (ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return pc_columns;
}

int term_rows() {
  winsize ws{};
  return ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 ? ws.ws_row : 0;
}
