// Signals with the platform's old semantics: a handler is reset to the default
// before it runs, and it runs at the next console input or output, never
// inside the operating system's signal delivery.
#include <atomic>
#include <cerrno>

#include "platform/kit/console.h"
#include "platform/pc/screen.h"
#include "platform/show/display.h"
#include "platform/term/input.h"
#include "platform/term/term_hooks.h"
#include "platform/term/term_modes.h"

namespace {

constexpr int signal_limit = 65;
std::atomic<pc_signal_handler> handlers[signal_limit];  // SIG_DFL (null) until installed
volatile sig_atomic_t recorded[signal_limit];            // taken, handler not yet run
volatile sig_atomic_t any_recorded;
bool dispatching;  // a handler is running; its own console calls do not dispatch again

bool is_function(pc_signal_handler h) { return h != SIG_DFL && h != SIG_IGN && h != SIG_ERR; }

// Runs one handler. During a full-screen moment the prompt it writes lands on
// the PC screen; the display shows it, and the screen is put back after.
void run_handler(pc_signal_handler h, int sig) {
  if (!display_fullscreen_moment()) {
    h(sig);
    return;
  }
  text_screen saved = pc_screen;
  display_interrupt_begin();
  h(sig);
  pc_screen = saved;
  display_interrupt_end();
}

// Behind the terminal layer's signal hook: true when sig has a handler
// installed with pc_signal, which is then due to run. Async-signal-safe.
bool pc_signal_note(int sig) {
  if (sig <= 0 || sig >= signal_limit || !is_function(handlers[sig].load())) return false;
  recorded[sig] = 1;
  any_recorded = 1;
  return true;
}

}  // namespace

pc_signal_handler pc_signal(int sig, pc_signal_handler handler) {
  if (sig <= 0 || sig >= signal_limit || handler == SIG_ERR) {
    errno = EINVAL;
    return SIG_ERR;
  }
  term_hook.signal_noted = pc_signal_note;  // the recording handler asks it from now on
  term_catch_as how = handler == SIG_IGN   ? term_catch_as::ignore
                      : handler == SIG_DFL ? term_catch_as::platform_default
                                           : term_catch_as::record;
  pc_signal_handler previous = handlers[sig].exchange(handler);
  if (!term_catch(sig, how)) {
    handlers[sig] = previous;
    return SIG_ERR;
  }
  return previous;
}

bool pc_signals_pending() { return any_recorded && !dispatching; }

void pc_dispatch_signals() {
  if (dispatching || !any_recorded) return;
  dispatching = true;
  while (any_recorded) {
    any_recorded = 0;
    for (int sig = 1; sig < signal_limit; ++sig) {
      if (!recorded[sig]) continue;
      recorded[sig] = 0;
      pc_signal_handler h = handlers[sig].exchange(SIG_DFL);  // reset before the call
      // Keys typed before a Ctrl-C do not answer what its handler asks.
      if (sig == SIGINT) input_drop_before_interrupt();
      if (is_function(h)) run_handler(h, sig);
    }
  }
  dispatching = false;
}
