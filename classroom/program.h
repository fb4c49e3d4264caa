#pragma once
// One of the two programs running under a pseudo-terminal of its own.
#include <sys/types.h>

#include <string>
#include <vector>

// A started program: its process (leader of its own process group) and the
// pty's master side.
struct program_run {
  pid_t pid = -1;
  int master_fd = -1;
};

// The user a program runs as, when the server was started as root.
struct program_user {
  uid_t uid;
  gid_t gid;
};

// Starts exe with args in the folder dir_fd (whose path becomes HOME), on an
// 80 x 25 pty, with a clean environment, limits on address space (none when
// limit_as is 0) and processes, no core files and no new privileges; as *user
// when it is given. The pty's master side comes back close-on-exec; dir_fd
// stays the caller's. pid -1 with errno when anything up to its exec failed.
program_run program_start(const std::string& exe, int dir_fd, const std::string& dir_path,
                          unsigned long limit_as, const program_user* user,
                          const std::vector<std::string>& args = {});

// Sends signal to the program's whole process group.
void program_signal(pid_t pid, int signal);

// Gives the pty a new size, which the program learns from SIGWINCH.
bool program_resize(int master_fd, int cols, int rows);

// The status a shell would show: the exit code, or 128 + the ending signal.
int program_status(int wait_status);
