// Test helper: catches what is written to standard output (file descriptor 1).
// Call finish() before asserting, so that failure reports reach the real output.
#pragma once
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/term/term_facts.h"

struct stdout_capture {
  int saved = -1;        // the real standard output while capturing
  FILE* file = nullptr;  // where it goes meanwhile

  stdout_capture() {
    fflush(stdout);
    file = tmpfile();
    saved = dup(STDOUT_FILENO);
    dup2(fileno(file), STDOUT_FILENO);
    term_stdout_replaced();
  }
  // Puts standard output back and returns everything written meanwhile.
  std::string finish() {
    if (saved < 0) return {};
    fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    term_stdout_replaced();
    close(saved);
    saved = -1;
    std::string s;
    rewind(file);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, file)) > 0) s.append(buf, n);
    fclose(file);
    file = nullptr;
    return s;
  }
  ~stdout_capture() { finish(); }
};
