#include "classroom/spawner.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace {
// The child's own stack; it makes a few system calls and nothing else.
constexpr size_t child_stack_size = 64 * 1024;

// What the child reads, and the one word it writes back: the error that
// stopped it before exec (the parent reads it once the child has gone on).
struct child_args {
  const spawn_plan* plan;
  volatile int error;
};

// The child shares the server's memory until exec: from here to execve only
// system calls on its own stack and the plan, never the heap, locks or stdio.
[[noreturn]] void fail(child_args* args, int error) {
  args->error = error ? error : EINVAL;
  _exit(127);
}

// A new session whose controlling terminal is the pty, on 0, 1 and 2. The
// copy above 2 keeps the dup2s from meeting the descriptor they copy.
bool enter_tty(int tty_fd) {
  const int tty = fcntl(tty_fd, F_DUPFD, 3);
  if (tty < 0 || setsid() < 0 || ioctl(tty, TIOCSCTTY, 0) != 0) return false;
  for (int fd = 0; fd < 3; ++fd)
    if (dup2(tty, fd) != fd) return false;
  return true;
}

// Signal masks and actions through the raw calls: glibc's wrappers leave out
// the two signals it keeps for itself (32 and 33), which would stay blocked
// or ignored for the program when the server inherited them so.
void set_mask(const uint64_t* mask, uint64_t* before) {
  syscall(SYS_rt_sigprocmask, SIG_SETMASK, mask, before, _NSIG / 8);
}

// Signals arrive blocked (the server's handlers must never run here); they go
// back to their defaults first (an action of all zeros is SIG_DFL, no flags)
// and only then may a hang-up that came early end the child.
void default_signals() {
  const uint64_t zeros[8] = {};
  for (int sig = 1; sig < _NSIG; ++sig) syscall(SYS_rt_sigaction, sig, zeros, nullptr, _NSIG / 8);
  set_mask(zeros, nullptr);
}

// Address space and processes as far as the server may lower them; no core files.
bool set_limits(const spawn_plan& plan) {
  if (plan.limit_as) {
    const rlimit as{plan.limit_as, plan.limit_as};
    setrlimit(RLIMIT_AS, &as);
  }
  const rlimit nproc{plan.limit_nproc, plan.limit_nproc};
  setrlimit(RLIMIT_NPROC, &nproc);
  const rlimit no_core{0, 0};
  return setrlimit(RLIMIT_CORE, &no_core) == 0;
}

// glibc's setuid family would also signal the server's threads (their list is
// in the shared memory): the raw calls change this child alone.
int switch_user(const spawn_plan& plan) {
  if (syscall(SYS_setgroups, 0, nullptr) != 0 || syscall(SYS_setgid, plan.gid) != 0 ||
      syscall(SYS_setuid, plan.uid) != 0)
    return errno;
  return syscall(SYS_setuid, 0) == 0 ? EPERM : 0;  // the switch must not be undoable
}

// The folder is entered before the user changes, so the program needs no way
// to it by path; then no new privileges and, for a server started as root,
// the unprivileged user with no supplementary groups.
int child_main(void* arg) {
  auto* args = static_cast<child_args*>(arg);
  const spawn_plan& plan = *args->plan;
  if (fchdir(plan.dir_fd) != 0 || !enter_tty(plan.tty_fd)) fail(args, errno);
  default_signals();
  if (!set_limits(plan) || prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) fail(args, errno);
  if (plan.switch_user)
    if (const int error = switch_user(plan)) fail(args, error);
  if (close_range(3, ~0U, 0) != 0) fail(args, errno);
  execve(plan.exe, plan.argv, plan.envp);
  fail(args, errno);
}
}  // namespace

// CLONE_VFORK holds this thread until the child has exec'd or exited, so the
// plan and the stack stay as the child sees them. A user switch in a child
// that shares the server's memory marks that memory not dumpable (the kernel
// guards it from the new user); once the child has exec'd the server's own mark comes back.
pid_t spawn_program(const spawn_plan& plan) {
  void* stack = mmap(nullptr, child_stack_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (stack == MAP_FAILED) return -1;
  child_args args{&plan, 0};
  const uint64_t all = ~uint64_t(0);
  uint64_t before = 0;
  set_mask(&all, &before);
  const int dumpable = prctl(PR_GET_DUMPABLE, 0, 0, 0, 0);
  const pid_t pid = clone(child_main, static_cast<char*>(stack) + child_stack_size,
                          CLONE_VM | CLONE_VFORK | SIGCHLD, &args);
  const int error = pid < 0 ? errno : args.error;
  if (plan.switch_user && dumpable == 1) prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
  set_mask(&before, nullptr);
  munmap(stack, child_stack_size);
  if (pid > 0 && error) waitpid(pid, nullptr, 0);
  errno = error;
  return error ? -1 : pid;
}
