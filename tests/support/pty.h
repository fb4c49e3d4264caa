// Runs a program under a new pseudo-terminal for end-to-end tests.
//
// The program runs as the foreground process group of its own session, like a
// job started by a shell, so Ctrl-C, Ctrl-Z (0x03, 0x1A sent as bytes) and window
// size changes reach it as they would from a real terminal. A small keeper process
// leads the session and reports the program's exits and stops back to the test.
//
//   pty_session s;
//   pty_options opt;
//   opt.cwd = dir;
//   opt.env = {"TERM=xterm-256color"};
//   ASSERT_TRUE(pty_spawn(s, {COVERCAL_BIN, "out.sav"}, opt));
//   ASSERT_TRUE(pty_read_until(s, "Sample Size", 5000));
//   pty_send(s, "42\r");
//   EXPECT_EQ(pty_wait(s, 5000), 0);
//
// Everything the program writes is kept, in order, in s.output; a caller that
// feeds a terminal emulator keeps its own offset into it.
#pragma once
#include <sys/types.h>
#include <termios.h>

#include <string>
#include <string_view>
#include <vector>

struct pty_options {
  int rows = 25;                 // window size of the terminal
  int cols = 80;
  std::string cwd;               // working directory of the program; empty: the test's
  std::vector<std::string> env;  // "NAME=value" entries added to (or replacing in) the environment
};

struct pty_session {
  int master = -1;          // our side of the terminal: program output in, keys out
  int slave = -1;           // the program's side, kept open here for tcgetattr
  pid_t keeper = -1;        // session leader that waits for the program
  pid_t pid = -1;           // the program; also its process group id
  int events = -1;          // pipe from the keeper: wait statuses of the program
  int status = -1;          // exit status once known (code, or 128 + signal); -1 before
  bool stopped = false;     // the program is stopped now (last event was a stop)
  termios initial{};        // the terminal's modes before the program started
  std::string output;       // every byte the program wrote, in order
  size_t search_from = 0;   // where pty_read_until looks next (just after the last match)
  ~pty_session();           // kills a program still running and closes everything
};

// Starts argv[0] (a path) with its arguments under a new terminal; false on failure.
bool pty_spawn(pty_session& s, const std::vector<std::string>& argv, const pty_options& opt = {});

// Sends bytes as typed keys (a whole escape sequence in one write, as a terminal does).
void pty_send(pty_session& s, std::string_view bytes);

// Reads what the program writes within timeout_ms (returning early once output has
// been quiet for 30 ms); returns the new bytes, also appended to s.output.
std::string pty_read(pty_session& s, int timeout_ms);

// Reads until needle occurs in s.output at or after s.search_from, then moves
// s.search_from past it; false when timeout_ms passes first.
bool pty_read_until(pty_session& s, std::string_view needle, int timeout_ms);

// Changes the terminal's window size; the program gets SIGWINCH.
void pty_resize(pty_session& s, int rows, int cols);

// Sends a signal to the program's process group.
void pty_signal(pty_session& s, int sig);

// Waits for the program to end, reading its output meanwhile. Returns its exit
// code, or 128 + signal number when a signal ended it; -1 on timeout.
int pty_wait(pty_session& s, int timeout_ms);

// Waits until the program is stopped (job control), reading its output meanwhile;
// false on timeout or when it ended instead.
bool pty_wait_stopped(pty_session& s, int timeout_ms);

// Waits until a stopped program has been continued; false on timeout.
bool pty_wait_continued(pty_session& s, int timeout_ms);

// The terminal's modes now (taken from the slave side); false on failure.
bool pty_termios(const pty_session& s, termios* t);

// True when the two sets of modes are equal in every flag and control character.
bool pty_same_modes(const termios& a, const termios& b);
