#include "classroom/program.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <grp.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace {
// Room for new processes above what the whole machine runs now. The limit
// counts every process of the user, so 40 sessions of one user still start,
// while a program that forks without end is stopped.
constexpr rlim_t process_headroom = 64;

rlim_t process_limit() {
  struct sysinfo info;
  const rlim_t running = sysinfo(&info) == 0 ? info.procs : 4096;
  return running + process_headroom;
}

// Between fork and exec only async-signal-safe calls. Signals arrive blocked:
// the server's handlers would report them to the server itself, through the
// descriptors the child shares with it, so they go back to their defaults
// first and only then may a hang-up that came early end the child.
// The folder is entered before the user changes, so the program needs no way
// to it by path; then no core files, no new privileges, and (for a server
// started as root) the unprivileged user with no supplementary groups.
[[noreturn]] void child_exec(const char* exe, char* const argv[], char* const envp[], int dir_fd,
                             rlim_t limit_as, rlim_t limit_nproc, const program_user* user) {
  for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (fchdir(dir_fd) != 0) _exit(127);
  if (limit_as) {
    const rlimit as{limit_as, limit_as};
    setrlimit(RLIMIT_AS, &as);
  }
  const rlimit nproc{limit_nproc, limit_nproc};
  setrlimit(RLIMIT_NPROC, &nproc);
  const rlimit no_core{0, 0};
  if (setrlimit(RLIMIT_CORE, &no_core) != 0) _exit(127);
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) _exit(127);
  if (user) {
    if (setgroups(0, nullptr) != 0 || setgid(user->gid) != 0 || setuid(user->uid) != 0) _exit(127);
    if (setuid(0) == 0) _exit(127);  // the switch must not be undoable
  }
  close_range(3, ~0U, 0);
  execve(exe, argv, envp);
  _exit(127);
}
}  // namespace

program_run program_start(const std::string& exe, const std::vector<std::string>& args, int dir_fd, const std::string& dir_path,
                          unsigned long limit_as, const program_user* user) {
  const std::string name = exe.substr(exe.rfind('/') + 1);
  std::vector<std::string> env = {"TERM=xterm-256color", "LANG=C.UTF-8", "PATH=/usr/bin:/bin",
                                  "HOME=" + dir_path};
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<char*> argv = {const_cast<char*>(name.c_str())};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const rlim_t limit_nproc = process_limit();

  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  program_run run;
  sigset_t all, before;
  sigfillset(&all);
  sigprocmask(SIG_SETMASK, &all, &before);
  run.pid = forkpty(&run.master_fd, nullptr, nullptr, &size);
  if (run.pid == 0) child_exec(exe.c_str(), argv.data(), envp.data(), dir_fd, limit_as, limit_nproc, user);
  const int fork_error = errno;
  sigprocmask(SIG_SETMASK, &before, nullptr);
  errno = fork_error;
  if (run.pid < 0) return {};
  fcntl(run.master_fd, F_SETFD, FD_CLOEXEC);
  return run;
}

void program_signal(pid_t pid, int signal) {
  if (pid > 0) kill(-pid, signal);
}

bool program_resize(int master_fd, int cols, int rows) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(cols);
  return ioctl(master_fd, TIOCSWINSZ, &size) == 0;
}

int program_status(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return -1;
}
