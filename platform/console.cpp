/*
 * Passes console calls straight to stdio and the C signal function.
 */
#include "platform/console.h"

#include <cstdarg>
#include <cstdio>
// Placeholder until the console layer lands: plain stdio.
void con_write(const char* bytes, size_t n) { fwrite(bytes, 1, n, stdout); }
int con_printf(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = vprintf(format, ap);
  va_end(ap);
  return n;
}
// Flushed first, since a prompt without a line feed could otherwise stay buffered while fgets
// waits.
char* con_read_line(char* buffer, int size) { fflush(stdout); return fgets(buffer, size, stdin); }
// Turns true only after a read has met the end.
bool con_input_ended() { return feof(stdin); }
pc_signal_handler pc_signal(int sig, pc_signal_handler handler) { return signal(sig, handler); }
void pc_dispatch_signals() {}
