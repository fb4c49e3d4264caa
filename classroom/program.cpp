#include "classroom/program.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "classroom/spawner.h"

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

// The words as the C strings execve takes, ending in a null pointer.
std::vector<char*> pointers(std::vector<std::string>& words) {
  std::vector<char*> list;
  for (std::string& w : words) list.push_back(w.data());
  list.push_back(nullptr);
  return list;
}

// A pty of 80 x 25 whose two sides the server holds close-on-exec: its
// master, and the slave the child takes as its terminal. False with errno.
bool open_pty(int* master, int* slave) {
  *master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (*master < 0) return false;
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  *slave = -1;
  if (unlockpt(*master) == 0 && ioctl(*master, TIOCSWINSZ, &size) == 0)
    *slave = ioctl(*master, TIOCGPTPEER, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (*slave >= 0) return true;
  const int error = errno;
  close(*master);
  errno = error;
  return false;
}
}  // namespace

program_run program_start(const std::string& exe, int dir_fd, const std::string& dir_path,
                          unsigned long limit_as, const program_user* user,
                          const std::vector<std::string>& args) {
  std::vector<std::string> words = {exe.substr(exe.rfind('/') + 1)};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<std::string> env = {"TERM=xterm-256color", "LANG=C.UTF-8", "PATH=/usr/bin:/bin",
                                  "HOME=" + dir_path};
  const std::vector<char*> argv = pointers(words), envp = pointers(env);
  spawn_plan plan;
  plan.exe = exe.c_str();
  plan.argv = argv.data();
  plan.envp = envp.data();
  plan.dir_fd = dir_fd;
  plan.limit_as = limit_as;
  plan.limit_nproc = process_limit();
  if (user) plan.switch_user = true, plan.uid = user->uid, plan.gid = user->gid;

  program_run run;
  if (!open_pty(&run.master_fd, &plan.tty_fd)) return {};
  run.pid = spawn_program(plan);
  const int error = errno;
  close(plan.tty_fd);
  if (run.pid < 0) close(run.master_fd), run.master_fd = -1;
  errno = error;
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
