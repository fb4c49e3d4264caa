/*
 * Opens a results file for one run at a time, locking it before emptying it, and reports failures.
 */
#include "platform/results_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

FILE* results_file_open(const char* name, int* error) {
  // O_TRUNC is left out because it would empty a file another run still holds.
  int fd = open(name, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    *error = errno;
    return nullptr;
  }
  // A file system without locks is written as before; only a lock that
  // another run holds keeps us out.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    close(fd);
    *error = results_file_in_use;
    return nullptr;
  }
  struct stat st {};
  // Devices such as /dev/null cannot be truncated, so only regular files are.
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ftruncate(fd, 0) != 0) {
    *error = errno;
    close(fd);
    return nullptr;
  }
  // The stream takes over fd, so closing it also releases the lock.
  FILE* f = fdopen(fd, "w");
  if (!f) {
    *error = errno;
    close(fd);
  }
  return f;
}

void results_file_report(const char* program, const char* name, int error) {
  fflush(stdout);
  const char* reason = error == results_file_in_use ? "in use by another run" : strerror(error);
  fprintf(stderr, "%s: cannot open %s: %s\n", program, name, reason);
}
