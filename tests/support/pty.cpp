/*
 * Runs a program on a pseudo-terminal through an intermediate keeper process and gathers its
 * output and state changes in a pty_session. pty_spawn forks the keeper, which forks the program
 * and writes first its pid and then each wait status into a pipe. The waiting and reading
 * functions share pump, which polls terminal and pipe together, so output keeps being collected
 * while a state change is awaited and the program doesn't block on a full terminal. They fill
 * s.output, s.status and s.stopped, and a session must be spawned before the others are used.
 */
#include "support/pty.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>

extern char** environ;

namespace {

using pty_clock = std::chrono::steady_clock;

// Clamped at 0 because poll takes a negative timeout as "wait for ever".
int ms_left(pty_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - pty_clock::now());
  return left.count() < 0 ? 0 : int(left.count());
}

// The environment of the test with the given entries added or replaced.
std::vector<std::string> child_environment(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    // Compares names up to '=', so "TERM=xterm" displaces an inherited TERM entry of whatever
    // value.
    for (const auto& x : extra) replaced |= x.substr(0, x.find('=')) == name;
    if (!replaced) env.push_back(entry);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

// Records one wait status reported by the keeper.
void take_event(pty_session& s, int st) {
  if (WIFSTOPPED(st)) {
    s.stopped = true;
  } else if (WIFCONTINUED(st)) {
    s.stopped = false;
  } else if (WIFEXITED(st)) {
    s.status = WEXITSTATUS(st);
  } else if (WIFSIGNALED(st)) {
    // Follows the shell's convention: a program ended by SIGKILL (9) gets status 137.
    s.status = 128 + WTERMSIG(st);
  }
}

// Reads program output and keeper events that are ready within timeout_ms.
// Returns the number of output bytes read.
size_t pump(pty_session& s, int timeout_ms) {
  pollfd fds[2] = {{s.master, POLLIN, 0}, {s.events, POLLIN, 0}};
  // Once the pipe has closed, only the terminal is polled.
  int nfds = s.events >= 0 ? 2 : 1;
  if (poll(fds, nfds, timeout_ms) <= 0) return 0;
  size_t got = 0;
  if (fds[0].revents & POLLIN) {
    char buf[4096];
    ssize_t n = read(s.master, buf, sizeof buf);
    if (n > 0) {
      s.output.append(buf, size_t(n));
      got = size_t(n);
    }
  }
  // POLLHUP counts too: when the keeper has gone, read returns 0 and events becomes -1, which
  // stops the wait loops from waiting for a status that can't come.
  if (nfds == 2 && (fds[1].revents & (POLLIN | POLLHUP))) {
    int st;
    ssize_t n = read(s.events, &st, sizeof st);
    if (n == sizeof st) {
      take_event(s, st);
    } else {
      close(s.events);
      s.events = -1;
    }
  }
  return got;
}

// Reads whatever output is still pending, without waiting for more.
void drain(pty_session& s) {
  char buf[4096];
  pollfd fd = {s.master, POLLIN, 0};
  // This process holds the slave open, so the master shows no end of file when the program exits;
  // 20 ms of silence ends the loop instead.
  while (poll(&fd, 1, 20) > 0 && (fd.revents & POLLIN)) {
    ssize_t n = read(s.master, buf, sizeof buf);
    if (n <= 0) break;
    s.output.append(buf, size_t(n));
  }
}

// The keeper: leads the session, starts the program as its foreground job and
// reports every change of the program's state through the events pipe.
[[noreturn]] void run_keeper(int slave, int events, const std::vector<std::string>& argv,
                             const std::vector<std::string>& env, const std::string& cwd) {
  // A process needs a session of its own, without a terminal, before TIOCSCTTY can make the slave
  // its controlling terminal.
  setsid();
  ioctl(slave, TIOCSCTTY, 0);
  // These pointers borrow from argv and env, which outlive them since this function never returns.
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  pid_t pid = fork();
  if (pid < 0) _exit(127);
  if (pid == 0) {
    setpgid(0, 0);
    // The child isn't in the foreground group yet, and tcsetpgrp from the background would stop it
    // with SIGTTOU.
    signal(SIGTTOU, SIG_IGN);
    tcsetpgrp(slave, getpid());
    signal(SIGTTOU, SIG_DFL);
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    if (slave > 2) close(slave);
    close(events);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
    // A foreground job gets default signal handling, even when the tests
    // themselves run in the background with SIGINT ignored.
    for (int sig : {SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGHUP, SIGTERM, SIGPIPE, SIGCHLD})
      signal(sig, SIG_DFL);
    // The blocked-signal mask survives execve, so it is emptied here.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // No PATH search is done, and execve returns only on failure, which then shows up as exit
    // status 127.
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  // Done in keeper and child alike, so the group exists whichever of them runs first.
  setpgid(pid, pid);
  tcsetpgrp(slave, pid);
  // The pid goes ahead of the statuses because pty_spawn reads it as the first item in the pipe.
  int32_t id = pid;
  (void)!write(events, &id, sizeof id);
  for (;;) {
    int st;
    // The flags make stops and continues reported as well as endings.
    if (waitpid(pid, &st, WUNTRACED | WCONTINUED) < 0) {
      if (errno == EINTR) continue;
      _exit(0);
    }
    (void)!write(events, &st, sizeof st);
    if (WIFEXITED(st) || WIFSIGNALED(st)) _exit(0);
  }
}

}  // namespace

pty_session::~pty_session() {
  // The kill must come before the wait: the keeper exits only after the program has ended. SIGKILL
  // also ends a stopped program.
  if (pid > 0 && status < 0) kill(-pid, SIGKILL);
  if (keeper > 0) waitpid(keeper, nullptr, 0);
  if (master >= 0) close(master);
  if (slave >= 0) close(slave);
  if (events >= 0) close(events);
}

bool pty_spawn(pty_session& s, const std::vector<std::string>& argv, const pty_options& opt) {
  if (argv.empty()) return false;
  winsize ws = {};
  ws.ws_row = uint16_t(opt.rows);
  ws.ws_col = uint16_t(opt.cols);
  // The size is set at creation, so the program finds it right from its first query.
  if (openpty(&s.master, &s.slave, nullptr, nullptr, &ws) != 0) return false;
  fcntl(s.master, F_SETFD, FD_CLOEXEC);
  tcgetattr(s.slave, &s.initial);
  int pipefd[2];
  if (pipe2(pipefd, O_CLOEXEC) != 0) return false;
  std::vector<std::string> env = child_environment(opt.env);

  pid_t keeper = fork();
  if (keeper < 0) {
    close(pipefd[0]);
    close(pipefd[1]);
    return false;
  }
  if (keeper == 0) {
    close(pipefd[0]);
    close(s.master);
    run_keeper(s.slave, pipefd[1], argv, env, opt.cwd);
  }
  // With the write end held open here, reads would never see the pipe close after the keeper
  // exits.
  close(pipefd[1]);
  s.keeper = keeper;
  s.events = pipefd[0];
  int32_t id = 0;
  ssize_t n;
  do {
    n = read(s.events, &id, sizeof id);
  } while (n < 0 && errno == EINTR);
  if (n != sizeof id) return false;
  // Success means the program's process was forked; a path that can't be executed appears later as
  // status 127.
  s.pid = id;
  return true;
}

void pty_send(pty_session& s, std::string_view bytes) {
  // A write may take only part of the bytes, so the rest is sent in further rounds; any error but
  // EINTR ends the sending silently.
  while (!bytes.empty()) {
    ssize_t n = write(s.master, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(size_t(n));
  }
}

std::string pty_read(pty_session& s, int timeout_ms) {
  size_t start = s.output.size();
  auto deadline = pty_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (ms_left(deadline) > 0) {
    bool had_output = s.output.size() > start;
    // The full time is allowed for the first byte, then 30 ms of quiet ends the read.
    int wait = had_output ? std::min(30, ms_left(deadline)) : ms_left(deadline);
    if (pump(s, wait) == 0 && had_output) break;
  }
  return s.output.substr(start);
}

bool pty_read_until(pty_session& s, std::string_view needle, int timeout_ms) {
  auto deadline = pty_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // Searches all output not yet matched, so a needle split over two reads is found. Coming
    // before the deadline check, it also finds text already collected when timeout_ms is 0.
    size_t at = s.output.find(needle, s.search_from);
    if (at != std::string::npos) {
      s.search_from = at + needle.size();
      return true;
    }
    if (ms_left(deadline) == 0) return false;
    pump(s, ms_left(deadline));
  }
}

void pty_resize(pty_session& s, int rows, int cols) {
  winsize ws = {};
  ws.ws_row = uint16_t(rows);
  ws.ws_col = uint16_t(cols);
  ioctl(s.master, TIOCSWINSZ, &ws);
}

void pty_signal(pty_session& s, int sig) {
  // After the end is known the pid may be reused, so nothing is sent. The negative id addresses
  // the whole group.
  if (s.pid > 0 && s.status < 0) kill(-s.pid, sig);
}

int pty_wait(pty_session& s, int timeout_ms) {
  auto deadline = pty_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (s.status < 0 && s.events >= 0 && ms_left(deadline) > 0) pump(s, ms_left(deadline));
  if (s.status < 0) return -1;
  // The exit status travels by the pipe and can overtake the last output in the terminal.
  drain(s);
  if (s.keeper > 0) {
    waitpid(s.keeper, nullptr, 0);
    // Keeps the destructor from waiting for the same process again.
    s.keeper = -1;
  }
  return s.status;
}

bool pty_wait_stopped(pty_session& s, int timeout_ms) {
  auto deadline = pty_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!s.stopped && s.status < 0 && s.events >= 0 && ms_left(deadline) > 0)
    pump(s, ms_left(deadline));
  return s.stopped;
}

bool pty_wait_continued(pty_session& s, int timeout_ms) {
  auto deadline = pty_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (s.stopped && s.status < 0 && s.events >= 0 && ms_left(deadline) > 0)
    pump(s, ms_left(deadline));
  // Also true at once for a program that was never stopped, so wait for the stop first.
  return !s.stopped && s.status < 0;
}

bool pty_termios(const pty_session& s, termios* t) { return tcgetattr(s.slave, t) == 0; }

bool pty_same_modes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}
