#pragma once
// Starting a program without copying the server: the child borrows the
// server's memory (clone with CLONE_VM | CLONE_VFORK) until it execs, so a
// start costs the same however large the server has grown.
#include <sys/resource.h>
#include <sys/types.h>

// Everything the child needs, prepared by the caller; the child only reads it.
struct spawn_plan {
  const char* exe = nullptr;
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  int tty_fd = -1;           // a pty's slave side: the child's controlling terminal and 0, 1, 2
  int dir_fd = -1;           // the child's current folder
  rlim_t limit_as = 0;       // RLIMIT_AS; 0: none
  rlim_t limit_nproc = 0;    // RLIMIT_NPROC
  bool switch_user = false;  // become uid:gid with no supplementary groups
  uid_t uid = 0;
  gid_t gid = 0;
};

// Starts plan.exe in a new session on plan.tty_fd, in plan.dir_fd, with every
// signal at its default and none blocked, the limits, no core files, no new
// privileges, the user switch, and no other descriptor. Its pid; -1 with errno
// when the child could not be made or failed before exec (that child is reaped here).
pid_t spawn_program(const spawn_plan& plan);
