// The terminal's replies to the programs' questions over a slow link: a reply
// cut in two whose rest comes long after its start is still a reply, and the
// keys typed after it answer the questions unchanged.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>

#include "support/pty.h"
#include "support/scratch_dir.h"

namespace {

constexpr int wait_ms = 5000;
constexpr int late_ms = 1300;  // longer than the programs wait for a reply

// Lets ms pass, reading what the program writes meanwhile.
void pause_reading(pty_session& s, int ms) {
  using namespace std::chrono;
  const auto until = steady_clock::now() + milliseconds(ms);
  for (auto left = until - steady_clock::now(); left.count() > 0; left = until - steady_clock::now())
    pty_read(s, int(duration_cast<milliseconds>(left).count()) + 1);
}

TEST(TerminalReply, ARestThatComesLateIsNoKeys) {
  struct cut_case {
    const char* name;
    std::string start, rest;  // the replies to "ESC [ 6 n ESC [ c", cut in two
  } cases[] = {
      {"the cursor report cut", "\x1b[10;", "20R\x1b[?62;22c"},
      {"the device attributes cut after ESC [ ?", "\x1b[10;20R\x1b[?", "62;22c"},
      {"the device attributes cut in their parameters", "\x1b[10;20R\x1b[?62", ";22c"},
      {"the cursor report cut after ESC [", "\x1b[", "10;20R\x1b[?62;22c"},
  };
  const std::string answers = "95\r30\r40\r";  // typed right after the rest
  for (const cut_case& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_dir dir("terminal_reply");
    pty_session s;
    pty_options opt;
    opt.cwd = dir.str();
    opt.env = {"TERM=xterm-256color", "LANG=C.UTF-8", "LC_ALL="};
    ASSERT_TRUE(pty_spawn(s, {PCTLIMIT_BIN, "results.txt"}, opt));
    ASSERT_TRUE(pty_read_until(s, "\x1b[6n\x1b[c", wait_ms)) << "cursor question at the start";
    pty_send(s, c.start);
    pause_reading(s, late_ms);
    pty_send(s, c.rest + answers);
    EXPECT_EQ(pty_wait(s, wait_ms), 0);
    EXPECT_NE(dir.read("results.txt")
                  .find("Percentile Level = 95.0\n\tSample Size = 30\n\tLow-Confidence Threshold = 40.0\n"),
              std::string::npos)
        << dir.read("results.txt");
  }
}

}  // namespace
