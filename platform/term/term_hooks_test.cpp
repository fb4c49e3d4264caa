// The terminal layer's calls upward through its hooks, and the facts it looks
// up for the floors above; each case runs in a child of its own, since both the
// terminal's set-up and the facts are taken once per process.
#include "platform/term/term_hooks.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/term/term_facts.h"
#include "platform/term/term_modes.h"

namespace {

TEST(TermHooks, ExitLeavesTheScreenThroughTheHook) {
  EXPECT_EXIT(
      {
        term_hook.leave_screen = [] {
          std::fputs("screen left\n", stderr);
          return -1;
        };
        term_init();
        std::exit(3);
      },
      testing::ExitedWithCode(3), "screen left");
}

// A signal with a handler of the programs' own only wakes the reads; without
// the hook saying so, the platform's default ends the process by it.
TEST(TermHooks, SignalHookDecidesWhetherASignalIsRecorded) {
  auto raise_recorded = [](bool (*noted)(int)) {
    term_hook.signal_noted = noted;
    term_init();
    term_catch(SIGUSR1, term_catch_as::record);
    unsigned before = term_wake_count();
    raise(SIGUSR1);
    std::exit(term_wake_count() == before + 1 ? 0 : 1);
  };
  EXPECT_EXIT(raise_recorded([](int sig) { return sig == SIGUSR1; }), testing::ExitedWithCode(0), "");
  EXPECT_EXIT(raise_recorded([](int sig) { return sig == SIGUSR2; }), testing::KilledBySignal(SIGUSR1), "");
  EXPECT_EXIT(raise_recorded(nullptr), testing::KilledBySignal(SIGUSR1), "");
}

TEST(TermFacts, TermDescriptionSaysWhatTheTerminalCanDo) {
  struct facts_case {
    const char* term;  // nullptr: TERM unset
    bool known, can_place_cursor, keypad_mode;
    const char* name;  // the stand-in description, nullptr for TERM itself
  } cases[] = {
      {"xterm", true, true, true, nullptr},
      {"dumb", true, false, false, nullptr},
      {"no-such-terminal", true, true, true, "xterm"},
      {"no-such-terminal-256color", true, true, true, "xterm-256color"},
      {"", false, false, false, nullptr},
      {nullptr, false, false, false, nullptr},
  };
  for (const facts_case& c : cases) {
    SCOPED_TRACE(c.term ? c.term : "(unset)");
    EXPECT_EXIT(
        {
          if (c.term) setenv("TERM", c.term, 1);
          else unsetenv("TERM");
          const terminal_facts& f = term_facts();
          bool name_ok = c.name ? f.name && std::strcmp(f.name, c.name) == 0 : f.name == nullptr;
          std::exit(f.known == c.known && f.can_place_cursor == c.can_place_cursor &&
                            f.keypad_mode == c.keypad_mode && name_ok
                        ? 0
                        : 1);
        },
        testing::ExitedWithCode(0), "");
  }
}

}  // namespace
