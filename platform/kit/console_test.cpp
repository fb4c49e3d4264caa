#include "platform/kit/console.h"
#include "platform/kit/line_read.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "platform/kit/keyboard.h"
#include "platform/kit/window.h"
#include "platform/pc/screen.h"
#include "platform/term/stdout_capture.h"

namespace {
int isatty_calls = 0;  // questions whether a descriptor is a terminal, see isatty below
}  // namespace

// Counts every question whether a descriptor is a terminal, made anywhere in
// this test program, and answers it as the C library does.
extern "C" int isatty(int fd) {
  static auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "isatty"));
  ++isatty_calls;
  return real(fd);
}

namespace {

struct console_fixture : ::testing::Test {
  void SetUp() override {
    kbd_reset();
    screen_clear();
  }
  void TearDown() override {
    kbd_reset();
    screen_clear();
  }
  void feed(const std::string& s) { kbd_feed_input(s.data(), s.size()); }
};

using ConsoleWrite = console_fixture;

TEST_F(ConsoleWrite, SendsBytesUnchangedToStdoutAndTheScreen) {
  stdout_capture out;
  con_write("ab\tc\n", 5);
  int n = con_printf("%d%%|%5.1lf", 42, 2.25);
  EXPECT_EQ(out.finish(), "ab\tc\n42%|  2.2");
  EXPECT_EQ(n, 9);
  EXPECT_EQ(pc_screen.cells[0][8].ch, 'c');
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&pc_screen.cells[1][0].ch), 1), "4");
  EXPECT_EQ(pc_screen.cursor_row, 1);
  EXPECT_EQ(pc_screen.cursor_col, 9);
}

// A long listing does not ask for each line whether standard output is a terminal.
TEST_F(ConsoleWrite, AsksOnceWhetherStandardOutputIsATerminal) {
  stdout_capture out;
  con_write("first\n", 6);
  const int before = isatty_calls;
  for (int i = 0; i < 100; ++i) con_printf("line %d\n", i);
  out.finish();
  EXPECT_EQ(isatty_calls - before, 0);
}

TEST_F(ConsoleWrite, LongFormattedTextIsNotCut) {
  std::string long_text(3000, 'w');
  stdout_capture out;
  int n = con_printf("%s!", long_text.c_str());
  EXPECT_EQ(out.finish(), long_text + "!");
  EXPECT_EQ(n, 3001);
}

TEST_F(ConsoleWrite, GoesToTheScreenOnlyWhileAWindowIsOpen) {
  wn_handle w = wn_popup(0, 5, 5, 10, 3, 0x70, 0x17);
  ASSERT_NE(w, nullptr);
  pc_screen.cursor_row = 0;
  pc_screen.cursor_col = 0;
  {
    stdout_capture out;
    con_write("hidden", 6);
    EXPECT_EQ(out.finish(), "");
  }
  EXPECT_EQ(pc_screen.cells[0][0].ch, 'h');
  wn_close(w);
}

using ConsoleReadLine = console_fixture;

TEST_F(ConsoleReadLine, ReadsLikeFgetsFromTheSharedBuffer) {
  feed("a12\nlonger line\nb" "tail");
  char buf[8];
  EXPECT_EQ(read_key(), key_code(30, 'a'));
  ASSERT_NE(con_read_line(buf, sizeof buf), nullptr);
  EXPECT_STREQ(buf, "12\n");
  ASSERT_NE(con_read_line(buf, sizeof buf), nullptr);  // cut at size - 1, the rest stays
  EXPECT_STREQ(buf, "longer ");
  ASSERT_NE(con_read_line(buf, sizeof buf), nullptr);
  EXPECT_STREQ(buf, "line\n");
  EXPECT_EQ(read_key(), key_code(48, 'b'));  // key reads and line reads keep the order
  EXPECT_FALSE(con_input_ended());
  ASSERT_NE(con_read_line(buf, sizeof buf), nullptr);  // last line without a line feed
  EXPECT_STREQ(buf, "tail");
  EXPECT_TRUE(con_input_ended());
  std::strcpy(buf, "keep");
  EXPECT_EQ(con_read_line(buf, sizeof buf), nullptr);
  EXPECT_STREQ(buf, "keep");
  EXPECT_EQ(read_key(), key_esc);
}

TEST_F(ConsoleReadLine, EchoesNothingOffATerminal) {
  feed("12\n");
  stdout_capture out;
  char buf[16];
  char* got = con_read_line(buf, sizeof buf);
  EXPECT_EQ(out.finish(), "");
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(pc_screen.cursor_col, 0);
}

// Signals run their handler at the next console call, reset to the default first.
std::vector<int> handled;
uint16_t key_in_handler;

void note_signal(int sig) { handled.push_back(sig); }

void busy_handler(int sig) {
  handled.push_back(sig);
  pc_signal(SIGUSR1, busy_handler);
  if (handled.size() == 1) raise(SIGUSR1);  // comes while this handler runs
  con_printf("prompt ");
  key_in_handler = read_key();
}

void screen_scribbler(int) {
  handled.push_back(1);
  con_printf("\n\tINTERRUPTED\n");
  pc_screen.cursor_row = 0;
}

using PcSignal = console_fixture;

TEST_F(PcSignal, RecordsAndRunsAtTheNextConsoleCallAfterReset) {
  handled.clear();
  ASSERT_EQ(pc_signal(SIGUSR1, note_signal), SIG_DFL);
  raise(SIGUSR1);
  EXPECT_TRUE(handled.empty());  // only recorded so far
  stdout_capture out;
  con_write("x", 1);
  std::vector<int> after_first = handled;
  con_write("y", 1);
  out.finish();
  EXPECT_EQ(after_first, std::vector<int>{SIGUSR1});
  EXPECT_EQ(handled.size(), 1u);                      // ran once
  EXPECT_EQ(pc_signal(SIGUSR1, SIG_IGN), SIG_DFL);    // it was reset before running
  raise(SIGUSR1);                                     // ignored now
  pc_dispatch_signals();
  EXPECT_EQ(handled.size(), 1u);
  EXPECT_EQ(pc_signal(SIGKILL, note_signal), SIG_ERR);
}

TEST_F(PcSignal, HandlerMayUseTheConsoleAndASecondSignalRunsItAgainAfter) {
  handled.clear();
  feed("k");
  const uint16_t queued[] = {key_code(30, 'a'), key_code(48, 'b')};
  kbd_push_keys(queued, 2);
  pc_signal(SIGUSR1, busy_handler);
  raise(SIGUSR1);
  stdout_capture out;
  uint16_t key = read_key();
  std::string text = out.finish();
  EXPECT_EQ(key, key_code(37, 'k'));  // the handlers took the queued keys first
  EXPECT_EQ(handled, (std::vector<int>{SIGUSR1, SIGUSR1}));
  EXPECT_EQ(key_in_handler, key_code(48, 'b'));
  EXPECT_EQ(text, "prompt prompt ");
  pc_signal(SIGUSR1, SIG_IGN);
}

TEST_F(PcSignal, FullScreenHandlerLeavesThePcScreenAsItWas) {
  handled.clear();
  wn_handle w = wn_popup(0, 2, 2, 20, 5, 0x70, 0x17);
  ASSERT_NE(w, nullptr);
  text_screen before = pc_screen;
  pc_signal(SIGUSR1, screen_scribbler);
  raise(SIGUSR1);
  stdout_capture out;
  pc_dispatch_signals();
  out.finish();
  EXPECT_EQ(handled.size(), 1u);
  EXPECT_EQ(std::memcmp(&before, &pc_screen, sizeof before), 0);
  wn_close(w);
  pc_signal(SIGUSR1, SIG_IGN);
}

}  // namespace
