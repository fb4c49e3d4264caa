/*
 * Answers as if standard output were no terminal; only the stdin check and writes reach the
 * system.
 */
#include "platform/terminal.h"

#include <unistd.h>
// Placeholder until the terminal layer lands.
bool term_stdin_is_tty() { return isatty(0); }
bool term_stdout_is_tty() { return false; }
void term_set_restore_sequence(const char*) {}
bool term_take_resize() { return false; }
bool term_take_resume() { return false; }
// Fails at once with reply left unwritten, so read it only after a non-negative result.
int term_query(const char*, char, char*, int, int) { return -1; }
void term_write(const char* bytes, size_t n) { (void)!write(1, bytes, n); }
