// The console: every text write of the system goes through here (its line
// reads are in line_read.h), and the interrupt signal.
#pragma once
#include <csignal>
#include <cstddef>
#include <string>

// Writes bytes to standard output (in line mode) and to the virtual text screen.
void con_write(const char* bytes, size_t n);

// printf to the console; returns the number of characters written.
int con_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The bytes written since the last line break: the present line so far.
const std::string& con_line_so_far();

// The line editor erased what it drew after text: the present line is text again.
void con_set_line_so_far(const std::string& text);

// Names the program for the one line on standard error that tells of a failed
// write to standard output ("NAME: write error on standard output: REASON"),
// and has any exit tell it.
void con_name(const char* program);

// Pushes standard output out and checks it, closing a copy of it; after a
// failed write or close tells it once and returns 1 (or a failing status as
// it is), else status.
int con_finish(int status);

// Installs a handler with the platform's signal semantics: the operating-system
// handler only records the signal; the handler runs at the next console input or
// output, after being reset to the default. Returns the previous handler or SIG_ERR.
using pc_signal_handler = void (*)(int);
pc_signal_handler pc_signal(int sig, pc_signal_handler handler);

// Runs the handlers of signals recorded since the last call.
void pc_dispatch_signals();

// True when a signal is recorded whose handler has not run yet.
bool pc_signals_pending();
