#include "platform/screen.h"
// Placeholder until the console layer lands.
text_screen pc_screen;
void screen_clear() {}
void screen_tty_write(const char*, size_t) {}
