// The programs' dialogue through a real pseudo-terminal: echo, first keys,
// interrupts, suspend and the terminal modes left behind.
#include <gtest/gtest.h>

#include <csignal>

#include "support/pty.h"

namespace {

// The runner itself: output, exit status, signals, job control, window size.
TEST(PtyRunner, ReportsOutputStatusSignalsAndStops) {
  {
    pty_session s;
    pty_options opt;
    opt.rows = 30;
    opt.cols = 100;
    ASSERT_TRUE(pty_spawn(s, {"/bin/sh", "-c", "stty size; read x; echo got $x; exit 3"}, opt));
    ASSERT_TRUE(pty_read_until(s, "30 100", 5000));
    pty_send(s, "hi\r");
    ASSERT_TRUE(pty_read_until(s, "got hi", 5000));
    EXPECT_EQ(pty_wait(s, 5000), 3);
  }
  {
    pty_session s;
    ASSERT_TRUE(pty_spawn(s, {"/bin/sh", "-c", "echo ready; read x"}));
    ASSERT_TRUE(pty_read_until(s, "ready", 5000));
    pty_send(s, "\x1a");  // Ctrl-Z from the terminal
    ASSERT_TRUE(pty_wait_stopped(s, 5000));
    pty_signal(s, SIGCONT);
    ASSERT_TRUE(pty_wait_continued(s, 5000));
    pty_send(s, "\x03");  // Ctrl-C from the terminal
    EXPECT_EQ(pty_wait(s, 5000), 128 + SIGINT);
  }
}

}  // namespace
