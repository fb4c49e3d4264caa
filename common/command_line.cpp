/*
 * Deals with the one argument that may be an option, the first. Help and version go to standard
 * output and end in an exit status, while -1 lets the run go on. The caller's argc and argv are
 * changed only for "--", so that argv[1] is then the argument that followed it.
 */
#include "common/command_line.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/files/datafile.h"

#ifndef PCSTATS_VERSION
#define PCSTATS_VERSION "unknown"
#endif

namespace {
void print_usage(const command_line_usage& u) {
  printf("Usage: %s [RESULTS-FILE]\n", u.program);
  printf("       %s -- RESULTS-FILE     (a name that starts with \"-\")\n", u.program);
  printf("       %s --help | -h | --version\n\n", u.program);
  fputs(u.purpose, stdout);
  printf("\nRESULTS-FILE receives the results (default: %s.sav in the current\n"
         "directory); any first argument but the options above is taken as its name.\n"
         "The answers are read from standard input, so a pipe can give them.\n\n",
         u.program);
  printf("F1 as the first key of an answer opens the help. Its files, %s.ndx and\n"
         "%s.hlp, are looked for in the current directory, in the program's folder\n"
         "and in ../share/pcstats from there, here:\n  %s\n  %s\n\n",
         u.program, u.program, datafile_exe_dir().c_str(), datafile_share_dir().c_str());
  fputs(u.statuses, stdout);
}
}  // namespace

int command_line_options(int* argc, char*** argv, const command_line_usage& usage) {
  if (*argc < 2) return -1;
  const char* first = (*argv)[1];
  if (strcmp(first, "--help") == 0 || strcmp(first, "-h") == 0) {
    print_usage(usage);
  } else if (strcmp(first, "--version") == 0) {
    printf("%s (pcstats) %s\n", usage.program, PCSTATS_VERSION);
  } else {
    // With "prog -- -x" argc goes from 3 to 2 and argv[1] becomes "-x"; it is not looked at again
    // as an option.
    if (strcmp(first, "--") == 0) {  // the program's name moves up over "--"
      (*argv)[1] = (*argv)[0];
      ++*argv;
      --*argc;
    }
    return -1;
  }
  // Buffered output may fail only when flushed, and ferror remembers a write that failed earlier,
  // so both are needed.
  if (fflush(stdout) == 0 && !ferror(stdout)) return 0;
  fprintf(stderr, "%s: write error on standard output: %s\n", usage.program, strerror(errno));
  return 1;
}
