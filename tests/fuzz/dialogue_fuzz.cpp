// Fuzz target for the answer dialogue: the input is what the keyboard sends.
// Three answers are read as covercal reads them, F1 help included, with the
// program's own help files (run from the folder that holds them). Once the
// input has ended every key is Esc, so each run ends with all windows closed.
#include <csignal>
#include <cstdint>
#include <cstring>

#include "common/answer_scan.h"
#include "common/help_menu.h"
#include "common/line_input.h"
#include "covercal/help_data.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/term_modes.h"
#include "platform/window.h"

// The terminal layer arms its own handlers for fatal signals on first use; the
// sanitizers' and libFuzzer's handlers are put back over them, so a crash is
// reported as one and the fuzzer's timeout (SIGALRM) and stop requests work.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  constexpr int fatal[] = {SIGSEGV, SIGBUS,  SIGFPE,  SIGABRT, SIGILL,  SIGTERM,
                           SIGINT,  SIGALRM, SIGUSR1, SIGUSR2, SIGXFSZ, SIGTRAP};
  struct sigaction saved[sizeof fatal / sizeof fatal[0]];
  for (size_t i = 0; i < sizeof fatal / sizeof fatal[0]; ++i) sigaction(fatal[i], nullptr, &saved[i]);
  term_init();
  for (size_t i = 0; i < sizeof fatal / sizeof fatal[0]; ++i) sigaction(fatal[i], &saved[i], nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  help_menu_use(&covercal_help);
  kbd_reset();
  kbd_feed_input(reinterpret_cast<const char*>(data), size);
  for (int i = 0; i < 3; ++i) {
    char buffer[answer_size + 1];
    buffer[answer_size] = 'z';
    read_answer(buffer);
    if (buffer[answer_size] != 'z' || strnlen(buffer, answer_size) == answer_size) __builtin_trap();
    int16_t value = 0;
    answer_scan_int(buffer, &value);
  }
  if (wn_open_count() != 0) __builtin_trap();  // the help put back everything it opened
  screen_clear();
  return 0;
}
