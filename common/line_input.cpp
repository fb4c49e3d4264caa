#include "common/line_input.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "common/help_menu.h"
#include "platform/kit/console.h"
#include "platform/kit/keyboard.h"
#include "platform/kit/line_read.h"

int read_answer(char* buffer) {
  for (;;) {
    uint16_t key = read_key();
    if (kbd_key_was_end()) {  // the input has ended: taken as Enter alone
      buffer[0] = '0';
      buffer[1] = 0;
      return 0;
    }
    buffer[0] = char(key_char(key));
    if (key_scan(key) == scan_f1) {
      help_menu();
      if (!con_read_line(buffer, answer_size - 1)) buffer[0] = 0;
      return 0;
    }
    if (key_scan(key) == scan_enter) {
      buffer[0] = '0';
      buffer[1] = 0;
      return 0;
    }
    // The first key is echoed with the line's rest; an answer erased back to
    // nothing takes its next key as a first key again.
    if (con_read_answer(buffer, answer_size, key_char(key))) return 0;
  }
}

void interrupt_prompt(int) {
  pc_signal(SIGINT, interrupt_prompt);
  con_printf("\n\t...Hit ESC to quit, any other key to Continue...\n\n");
  if (key_scan(read_key()) == scan_esc) {
    fflush(nullptr);  // every open stream's output is written out; exit closes them
    exit(1);
  }
}
