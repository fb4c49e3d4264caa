// Calls from the terminal layer into the floor that runs the programs, which
// sets them at its start; while one is unset the terminal layer goes without.
#pragma once

struct term_hooks {
  // At exit, before the modes go back: leaves any full-screen view and returns
  // the column that the dialogue's last line has reached (a line left open
  // there is ended); -1 leaves the line alone.
  int (*leave_screen)();
  // In the signal handler: true when sig has a handler of the programs' own,
  // now due to run. Async-signal-safe.
  bool (*signal_noted)(int sig);
};

extern term_hooks term_hook;
