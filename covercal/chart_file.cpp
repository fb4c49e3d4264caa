/*
 * Takes the chart option off the command line, and at the end of a run saves the adapter's picture
 * as a PNG file. chart_file_option shifts argv so that the remaining arguments read as if the
 * option had not been given. chart_file_write compares the target with the open outputs before it
 * opens anything, and returns an error number that chart_file_report turns into one line on
 * standard error.
 */
#include "covercal/chart_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "platform/files/results_file.h"
#include "platform/pc/video_picture.h"
#include "plot/png_file.h"

namespace {
constexpr char option[] = "--chart";

// Moves the program's name up over the first n arguments.
void drop_arguments(int* argc, char*** argv, int n) {
  (*argv)[n] = (*argv)[0];
  *argv += n;
  *argc -= n;
}

// The error of a file whose bytes a PNG would spoil: standard output's or
// error's own file or pipe, or the results file; 0 for any other.
int spoiled_by_chart(const char* name, int results_fd) {
  struct stat st {};
  if (stat(name, &st) != 0) return 0;  // a new file; the open says why else
  auto same = [&st](int fd) {
    struct stat other {};
    return fd >= 0 && fstat(fd, &other) == 0 && other.st_dev == st.st_dev && other.st_ino == st.st_ino;
  };
  if (same(results_fd)) return chart_file_is_results;
  // Only a regular file or a pipe counts here, so a terminal or /dev/null that is also standard
  // output passes this check.
  for (int fd : {STDOUT_FILENO, STDERR_FILENO})
    if ((S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode)) && same(fd)) return chart_file_is_output;
  return 0;
}
}  // namespace

int chart_file_option(int* argc, char*** argv, const char** name) {
  while (*argc > 1) {
    const char* arg = (*argv)[1];
    if (strcmp(arg, option) == 0 && *argc > 2 && (*argv)[2][0]) {
      *name = (*argv)[2];
      // With covercal --chart c.png r.sav, argc goes from 4 to 2 and argv then reads covercal
      // r.sav.
      drop_arguments(argc, argv, 2);
    } else if (strncmp(arg, "--chart=", 8) == 0 && arg[8]) {
      *name = arg + 8;
      drop_arguments(argc, argv, 1);
    } else if (strcmp(arg, option) == 0 || strcmp(arg, "--chart=") == 0) {
      fprintf(stderr, "covercal: --chart needs the name of a PNG file (covercal --help tells more)\n");
      return 2;
    } else {
      return -1;
    }
  }
  return -1;
}

int chart_file_write(const char* name, int results_fd) {
  if (int spoiled = spoiled_by_chart(name, results_fd)) return spoiled;
  video_picture picture;
  video_picture_take(pc_video, picture);
  int error = 0;
  FILE* f = results_file_open(name, &error);
  if (!f) return error;
  errno = 0;
  const bool written = png_write(f, picture, chart_file_scale);
  // Saved before fclose can change errno; EIO stands in when png_write failed without setting it.
  error = errno ? errno : EIO;
  // Buffered bytes may be written out only here, so a full device can first show up in fclose.
  if (fclose(f) != 0 && written) return errno ? errno : EIO;
  return written ? 0 : error;
}

void chart_file_report(const char* name, int error) {
  const char* reason = error == chart_file_is_output    ? "it is the program's standard output"
                       : error == chart_file_is_results ? "it is the results file"
                                                        : results_file_reason(error);
  fflush(stdout);
  fprintf(stderr, "covercal: the chart could not be written to %s: %s\n", name, reason);
}
