#include "platform/term/terminal.h"

#include <poll.h>
#include <sys/signalfd.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "platform/term/term_facts.h"
#include "platform/term/term_hooks.h"
#include "platform/term/term_modes.h"

namespace {

void on_signal(int sig);

// Everything the terminal layer knows; the signal handlers read it, so the
// fields they touch are atomics or written before the handlers are armed.
struct terminal_state {
  bool initialised;                      // term_init has run
  int modes_fd;                          // terminal whose modes we change and restore; -1 none
  bool stdin_tty;                        // key and line reads come from a terminal
  termios original;                      // modes found at start, put back on every way out
  termios keys;                          // key reads: no canonical input, no echo, ISIG kept, NOFLSH
  termios line;                          // line reads: as keys, the line editor echoes
  std::atomic<int> wanted;               // term_mode the pending read needs
  volatile sig_atomic_t resized;         // window size changed since term_take_resize
  volatile sig_atomic_t resumed;         // continued after a stop since term_take_resume
  std::atomic<unsigned> wakes;           // signals taken; wakes a blocked read
  std::atomic<unsigned> interrupts;      // SIGINTs noted for a handler of the program's own
  std::atomic<int> replies_owed;         // queries whose replies may still be on their way
  std::atomic<bool> keypad_app;          // the keypad was switched to application mode
  std::atomic<bool> paste_marks;         // bracketed paste was switched on
  std::atomic<bool> released;            // given back for good at exit: no resume takes it again
  std::atomic<bool> dying;               // ending by a signal: writes wait only until dying_by
  timespec dying_by;                     // when a stopped terminal (Ctrl-S) is given up on
  bool xterm;                            // the terminal is xterm itself
  std::atomic<bool> numlock_saved;       // xterm's NumLock mode is saved, to be restored
  char restore[2][512];                  // restore sequences for the screen: in use, and the next
  std::atomic<size_t> restore_in_use;    // its length * 2 + which of the two; length 0: none
  sigset_t wakers;                       // signals whose handler only records
  int stop_fd = -1;                      // readable while a SIGTSTP waits; -1: it takes its default
  bool stdout_tty;                       // standard output is a terminal (asked at term_init)
  std::atomic<int> line_col;             // the normal screen's last line has reached this column
};
terminal_state term;

// While keys are read one by one, the numeric keypad sends its own sequences,
// so its keys act by their PC scan codes (keypad 2 moves down, not "2"); line
// reads get the plain digits back. xterm itself (it sets XTERM_VERSION) sends
// digits with NumLock on unless its NumLock handling, mode 1035, is off: there
// that mode is saved once, turned off, and restored once when the keypad goes
// back to numeric.
constexpr char keypad_application[] = "\x1b=";
constexpr char keypad_numeric[] = "\x1b>";
constexpr char xterm_save_numlock[] = "\x1b[?1035s";
constexpr char xterm_numlock_off[] = "\x1b[?1035l";
constexpr char xterm_restore_numlock[] = "\x1b[?1035r";

// Line reads take a paste as one block: the terminal marks where it begins and ends.
constexpr char paste_marks_on[] = "\x1b[?2004h";
constexpr char paste_marks_off[] = "\x1b[?2004l";

// Every signal whose default action ends the process, apart from SIGINT (which
// has its own path) and SIGKILL (which cannot be caught); the real-time signals
// too, see is_fatal. Signals 32 and 33, below SIGRTMIN, are the C library's
// own: its sigaction refuses them, so they end us without a restore.
constexpr int fatal_signals[] = {
    SIGTERM, SIGHUP,  SIGQUIT, SIGABRT, SIGSEGV, SIGBUS,    SIGFPE,  SIGILL,  SIGTRAP, SIGSYS,
    SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGPOLL,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};

bool is_fatal(int sig) {
  for (int f : fatal_signals)
    if (sig == f) return true;
  return sig >= SIGRTMIN && sig <= SIGRTMAX;
}

// Handlers that change the modes run one at a time: a resume's never cuts into
// another's (SIGTSTP has no handler: it stays blocked for term_take_stop).
void add_job_control(sigset_t* set) {
  sigaddset(set, SIGTSTP);
  sigaddset(set, SIGCONT);
}

// Only the terminal's foreground job may set its modes; anyone else would be
// stopped by SIGTTOU. A terminal that is not our controlling one has no owner.
bool may_set_modes(int fd) {
  pid_t owner = tcgetpgrp(fd);
  return owner < 0 || owner == getpgrp();
}

// While the process ends by a signal, a terminal whose output is stopped
// (Ctrl-S) gets at most a second to take the restore's bytes; then they are
// dropped, so that the signal still ends the program. Async-signal-safe.
bool writable_in_time(int fd) {
  if (!term.dying) return true;
  timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  long left_ms = (term.dying_by.tv_sec - now.tv_sec) * 1000 + (term.dying_by.tv_nsec - now.tv_nsec) / 1000000;
  pollfd p {fd, POLLOUT, 0};
  return left_ms > 0 && poll(&p, 1, int(left_ms)) == 1 && (p.revents & POLLOUT);
}

void write_all(int fd, const char* p, size_t n) {
  while (n > 0) {
    if (!writable_in_time(fd)) return;
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    p += w;
    n -= size_t(w);
  }
}

template <size_t n>
void send(const char (&bytes)[n]) {
  write_all(STDOUT_FILENO, bytes, n - 1);
}

// Async-signal-safe. Sending either mode twice in a row does no harm: xterm's
// own setting is saved only while no save is pending.
void send_keypad_mode(bool application) {
  if (application) {
    if (term.xterm && !term.numlock_saved.exchange(true)) send(xterm_save_numlock);
    if (term.xterm) send(xterm_numlock_off);
    send(keypad_application);
  } else {
    send(keypad_numeric);
    if (term.xterm && term.numlock_saved.exchange(false)) send(xterm_restore_numlock);
  }
}

// Puts the screen and the modes back as they were found. Async-signal-safe.
// From the background it must not stop the process (a stopped job that is
// killed would stay stopped): SIGTTOU is blocked while it writes, and the
// modes, which a background job cannot have changed, are left to the
// foreground job.
void restore_terminal() {
  sigset_t ttou, old;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, &old);
  size_t in_use = term.restore_in_use.load();
  if (in_use >> 1) write_all(STDOUT_FILENO, term.restore[in_use & 1], in_use >> 1);
  if (term.keypad_app) send_keypad_mode(false);
  if (term.paste_marks) send(paste_marks_off);
  if (term.modes_fd >= 0 && may_set_modes(term.modes_fd)) tcsetattr(term.modes_fd, TCSANOW, &term.original);
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

// Puts back the modes that the pending read needs. Async-signal-safe. In the
// background it does nothing: the read itself stops the job until it is
// brought to the foreground, which resumes it again.
void reapply_modes() {
  if (term.released || !term.stdin_tty || !may_set_modes(STDIN_FILENO)) return;
  int m = term.wanted.load();
  if (m == int(term_mode::keys) && term.keypad_app)
    send_keypad_mode(true);
  if (m == int(term_mode::line) && term.paste_marks) send(paste_marks_on);
  if (m == int(term_mode::keys)) tcsetattr(STDIN_FILENO, TCSANOW, &term.keys);
  if (m == int(term_mode::line)) tcsetattr(STDIN_FILENO, TCSANOW, &term.line);
}

void set_action(int sig, void (*handler)(int), int flags) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sa.sa_flags = flags;  // never SA_RESTART: a blocked read must wake up
  sigemptyset(&sa.sa_mask);
  if (handler == on_signal) add_job_control(&sa.sa_mask);
  sigaction(sig, &sa, nullptr);
}

// At the end on a terminal, a last line left open is ended, so the shell's
// prompt starts on a line of its own as it did after the PC programs.
constexpr int pc_columns = 80;  // the PC screen's width; column 80 is its hidden cursor

bool line_open(int col) { return col > 0 && col < pc_columns; }

void end_open_line(int col) {
  if (!term_stdout_is_tty() || !line_open(col)) return;
  fflush(stdout);
  write_all(STDOUT_FILENO, "\n", 1);
}

// Ends the process by sig as its default action would, terminal restored first.
// Every other signal waits meanwhile, so no resume puts our modes back and a
// SIGPIPE from the restore's own writes cannot end us before the modes are back.
void die_by_signal(int sig) {
  sigset_t all;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, nullptr);
  clock_gettime(CLOCK_MONOTONIC, &term.dying_by);
  term.dying_by.tv_sec += 1;
  term.dying = true;
  restore_terminal();
  // Back on the normal screen with the user's modes: CR LF whatever they are.
  if (term.stdout_tty && line_open(term.line_col)) write_all(STDOUT_FILENO, "\r\n", 2);
  signal(sig, SIG_DFL);
  raise(sig);  // pending until sig alone is let in
  sigset_t s;
  sigemptyset(&s);
  sigaddset(&s, sig);
  sigprocmask(SIG_UNBLOCK, &s, nullptr);
}

void on_fatal(int sig) { die_by_signal(sig); }

sigset_t just(int sig) {
  sigset_t s;
  sigemptyset(&s);
  sigaddset(&s, sig);
  return s;
}

// A SIGTSTP waits, blocked, for term_take_stop. Async-signal-safe.
bool stop_waiting() {
  sigset_t pending;
  return sigpending(&pending) == 0 && sigismember(&pending, SIGTSTP) == 1;
}

// Never runs: SIGTSTP stays blocked. Its handler is set so that ncurses, which
// catches a SIGTSTP left at its default, leaves it alone.
void on_stop_blocked(int) {}

// SIGTSTP stays blocked: a read sees it pending (term_stop_fd), and
// term_take_stop lets it in with its default action once the terminal is the user's.
void arm_stop() {
  const sigset_t tstp = just(SIGTSTP);
  sigprocmask(SIG_BLOCK, &tstp, nullptr);
  term.stop_fd = signalfd(-1, &tstp, SFD_NONBLOCK | SFD_CLOEXEC);
  if (term.stop_fd >= 0) set_action(SIGTSTP, on_stop_blocked, 0);
  else sigprocmask(SIG_UNBLOCK, &tstp, nullptr);  // then it stops us as it comes
}

void at_exit_restore() {
  term.released = true;  // a SIGCONT from here to the end leaves the user's modes
  end_open_line(term_hook.leave_screen ? term_hook.leave_screen() : -1);
  restore_terminal();
}

// Inherited "ignore" stays (nohup, background jobs); otherwise catch sig.
void arm_unless_ignored(int sig, void (*handler)(int), int flags) {
  struct sigaction old {};
  sigaction(sig, nullptr, &old);
  if (old.sa_handler == SIG_IGN) return;
  set_action(sig, handler, flags);
}

// The one handler behind pc_signal and the platform's defaults: it records,
// or restores the terminal and lets the default happen.
void on_signal(int sig) {
  int saved = errno;
  if (term_hook.signal_noted && term_hook.signal_noted(sig)) {
    // What a SIGINT's handler asks is answered by keys pressed after it: what
    // the terminal has sent so far is dropped, unless a query's reply may be among it.
    if (sig == SIGINT && term.stdin_tty) {
      if (term.replies_owed.load() == 0) tcflush(STDIN_FILENO, TCIFLUSH);
      ++term.interrupts;
    }
    ++term.wakes;
  } else if (sig == SIGCONT) {
    reapply_modes();
    term.resumed = 1;
    ++term.wakes;
  } else if (sig == SIGWINCH) {
    term.resized = 1;
    ++term.wakes;
  } else if (sig != SIGCHLD && sig != SIGURG) {
    die_by_signal(sig);
  }
  errno = saved;
}

}  // namespace

term_hooks term_hook;

void term_init() {
  if (term.initialised) return;
  term.initialised = true;
  term.stdin_tty = isatty(STDIN_FILENO);
  term.stdout_tty = term_stdout_is_tty();
  const char* xterm_version = std::getenv("XTERM_VERSION");
  term.xterm = xterm_version != nullptr && *xterm_version != '\0';
  term.modes_fd = term.stdin_tty ? STDIN_FILENO : isatty(STDOUT_FILENO) ? STDOUT_FILENO : -1;
  if (term.modes_fd >= 0 && tcgetattr(term.modes_fd, &term.original) != 0) term.modes_fd = -1;
  if (term.modes_fd < 0) term.stdin_tty = false;
  if (term.stdin_tty) {
    term.keys = term.original;
    term.keys.c_lflag &= tcflag_t(~(ICANON | ECHO));
    // Keys tell CR from LF too: a block pasted at a key wait keeps its CR LF
    // line ends as sent, and the keyboard takes each as one Enter.
    term.keys.c_iflag &= tcflag_t(~ICRNL);
    // ISIG without its flush: output the terminal has not taken yet is kept
    // (a cut escape sequence would show as text); typed-ahead input is
    // dropped by on_signal and input_drop_before_interrupt instead.
    term.keys.c_lflag |= ISIG | NOFLSH;
    term.keys.c_cc[VMIN] = 1;
    term.keys.c_cc[VTIME] = 0;
    term.line = term.keys;  // line reads tell CR from LF as well: a pasted CR LF is one line break
  }
  atexit(at_exit_restore);
  for (int sig : fatal_signals) arm_unless_ignored(sig, on_fatal, SA_RESETHAND | SA_NODEFER);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) arm_unless_ignored(sig, on_fatal, SA_RESETHAND | SA_NODEFER);
  // SIGINT keeps a handler installed with pc_signal; by default it restores and ends.
  struct sigaction old {};
  sigaction(SIGINT, nullptr, &old);
  if (old.sa_handler == SIG_DFL) term_catch(SIGINT, term_catch_as::platform_default);
  for (int sig : {SIGCONT, SIGWINCH}) {
    sigaction(sig, nullptr, &old);
    if (old.sa_handler != SIG_IGN) term_catch(sig, term_catch_as::platform_default);
  }
  sigaction(SIGTSTP, nullptr, &old);
  if (old.sa_handler != SIG_IGN) arm_stop();
}

void term_use_mode(term_mode mode) {
  if (!term.stdin_tty) return;
  term.wanted = int(mode);
  bool keypad_app = mode == term_mode::keys && term_stdout_is_tty() && term_facts().keypad_mode;
  if (keypad_app != term.keypad_app) {
    // Marked before it is sent and unmarked after, so a signal in between restores.
    fflush(stdout);
    if (keypad_app) term.keypad_app = true;
    send_keypad_mode(keypad_app);
    if (!keypad_app) term.keypad_app = false;
  }
  bool paste_marks = mode == term_mode::line && term_stdout_is_tty() && term_facts().can_place_cursor;
  if (paste_marks != term.paste_marks) {
    fflush(stdout);
    if (paste_marks) term.paste_marks = true;
    if (paste_marks) send(paste_marks_on);
    else send(paste_marks_off);
    if (!paste_marks) term.paste_marks = false;
  }
  const termios& want = mode == term_mode::keys ? term.keys : mode == term_mode::line ? term.line : term.original;
  termios now {};
  if (tcgetattr(STDIN_FILENO, &now) == 0 && now.c_lflag == want.c_lflag && now.c_iflag == want.c_iflag &&
      now.c_oflag == want.c_oflag && now.c_cc[VMIN] == want.c_cc[VMIN] && now.c_cc[VTIME] == want.c_cc[VTIME])
    return;
  tcsetattr(STDIN_FILENO, TCSANOW, &want);
}

term_mode term_mode_in_use() { return term_mode(term.wanted.load()); }

void term_keypad_numeric() {
  if (!term.keypad_app) return;
  fflush(stdout);
  send_keypad_mode(false);
  term.keypad_app = false;  // after the bytes, so a signal in between restores
}

bool term_user_echo() { return term.stdin_tty && (term.original.c_lflag & ECHO); }

uint8_t term_user_erase() { return term.stdin_tty ? uint8_t(term.original.c_cc[VERASE]) : 0x7F; }

bool term_catch(int sig, term_catch_as how) {
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  bool platform_handles = sig == SIGINT || sig == SIGCONT || sig == SIGWINCH || is_fatal(sig);
  if (how == term_catch_as::ignore) {
    sa.sa_handler = SIG_IGN;
  } else if (how == term_catch_as::record || platform_handles) {
    sa.sa_handler = on_signal;
  } else {
    sa.sa_handler = SIG_DFL;
  }
  if (sa.sa_handler == on_signal) add_job_control(&sa.sa_mask);
  if (sigaction(sig, &sa, nullptr) != 0) return false;
  if (sa.sa_handler == on_signal) {
    sigaddset(&term.wakers, sig);
  } else {
    sigdelset(&term.wakers, sig);
  }
  return true;
}

bool term_reads_terminal() { return term.stdin_tty; }

unsigned term_wake_count() { return term.wakes.load(); }

unsigned term_interrupt_count() { return term.interrupts.load(); }

void term_expect_replies(bool owed) {
  if (owed) ++term.replies_owed;
  else if (term.replies_owed.load() > 0) --term.replies_owed;
}

void term_block_wakers(sigset_t* old) { sigprocmask(SIG_BLOCK, &term.wakers, old); }

int term_stop_fd() { return term.stop_fd; }

// The stop is the user's own SIGTSTP, let in after the terminal is given back:
// a SIGCONT sent after it drops it, whenever it comes. (A stop the process sent
// itself would drop a SIGCONT sent meanwhile, and it would stay stopped.)
// SIGCONT waits meanwhile, so its handler cannot put our modes back before a
// stop that follows it; after each resume another waiting SIGTSTP is taken.
void term_take_stop() {
  const sigset_t tstp = just(SIGTSTP), cont = just(SIGCONT);
  sigset_t old;
  sigprocmask(SIG_BLOCK, &cont, &old);
  while (stop_waiting()) {
    restore_terminal();
    signal(SIGTSTP, SIG_DFL);
    sigprocmask(SIG_UNBLOCK, &tstp, nullptr);  // the stop happens here, until SIGCONT
    sigprocmask(SIG_BLOCK, &tstp, nullptr);
    set_action(SIGTSTP, on_stop_blocked, 0);
    reapply_modes();
    term.resumed = 1;
    ++term.wakes;
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

// The new sequence is written into the buffer not in use and then published at
// once, so a signal at any moment finds a whole sequence, old or new.
void term_set_restore_sequence(const char* bytes) {
  size_t next = (term.restore_in_use.load() & 1) ^ 1;
  size_t n = bytes ? std::min(std::strlen(bytes), sizeof term.restore[0]) : 0;
  if (n > 0) std::memcpy(term.restore[next], bytes, n);
  term.restore_in_use = n * 2 + next;
}

bool term_take_resize() {
  bool r = term.resized;
  term.resized = 0;
  return r;
}

bool term_take_resume() {
  bool r = term.resumed;
  term.resumed = 0;
  return r;
}

void term_note_column(int col) { term.line_col = col; }

void term_write(const char* bytes, size_t n) {
  fflush(stdout);
  write_all(STDOUT_FILENO, bytes, n);
}
