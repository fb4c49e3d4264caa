#include "platform/files/results_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>

namespace {
// Standard output or error when it is the very file st describes (/dev/stdout,
// or the name the shell redirected it to); -1 otherwise.
int same_as_standard_output(const struct stat& st) {
  for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
    struct stat out {};
    if (fstat(fd, &out) == 0 && out.st_dev == st.st_dev && out.st_ino == st.st_ino) return fd;
  }
  return -1;
}
// True when st is the file or pipe standard input reads (ans.txt in
// covercal ans.txt < ans.txt, or /dev/stdin): writing a file would destroy
// the answers, and holding a pipe's write end would keep the input from ever
// ending. A terminal may take both.
bool same_as_standard_input(const struct stat& st) {
  struct stat in {};
  return fstat(STDIN_FILENO, &in) == 0 && (S_ISREG(in.st_mode) || S_ISFIFO(in.st_mode)) &&
         in.st_dev == st.st_dev && in.st_ino == st.st_ino;
}
}  // namespace

FILE* results_file_open(const char* name, int* error) {
  // The open does not wait: a FIFO without a reader fails at once (ENXIO)
  // instead of holding up the program for ever.
  int fd = open(name, O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
  if (fd < 0) {
    *error = errno;
    return nullptr;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  struct stat st {};
  const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (same_as_standard_input(st)) {
    close(fd);
    *error = results_file_is_input;
    return nullptr;
  }
  // A file system without locks is written as before; only a lock that
  // another run holds keeps us out. A device or FIFO is no file two runs could
  // mix up (two runs may write /dev/null at once), so only files are locked.
  if (regular && flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    close(fd);
    *error = results_file_in_use;
    return nullptr;
  }
  // A file that standard output already writes is written through that
  // descriptor, at its offset, and not truncated, so the dialogue and the
  // results stay whole and in order; the lock goes with the closed descriptor
  // (on the shared one it would outlive the run in the shell that holds it).
  const int shared = regular ? same_as_standard_output(st) : -1;
  if (shared >= 0) {
    close(fd);
    fd = fcntl(shared, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
      *error = errno;
      return nullptr;
    }
  } else if (regular && ftruncate(fd, 0) != 0) {
    *error = errno;
    close(fd);
    return nullptr;
  }
  FILE* f = fdopen(fd, "w");
  if (!f) {
    *error = errno;
    close(fd);
  }
  return f;
}

const char* results_file_reason(int error) {
  return error == results_file_in_use    ? "in use by another run"
         : error == results_file_is_input ? "it is the program's standard input"
                                          : strerror(error);
}

void results_file_report(const char* program, const char* name, int error) {
  fflush(stdout);
  fprintf(stderr, "%s: cannot open %s: %s\n", program, name, results_file_reason(error));
}
