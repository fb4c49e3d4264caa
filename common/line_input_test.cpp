/*
 * Feeds raw terminal bytes to read_answer and compares the buffer, the echo and the cursor, then
 * runs interrupt_prompt with queued keys. Keyboard and screen state are global, so tests reset
 * them around their input. The quitting branch ends its process and therefore runs in a child,
 * which leaves an exit status and a file to examine.
 */
#include "common/line_input.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/kit/console.h"
#include "platform/kit/keyboard.h"
#include "platform/pc/screen.h"
#include "platform/term/stdout_capture.h"

namespace {

struct answer_case {
  const char* name;
  std::string typed;   // bytes of standard input
  std::string answer;  // the buffer after read_answer, up to its terminator
  std::string echo;    // what read_answer wrote to standard output
};

TEST(ReadAnswer, FirstKeyDecidesTheAnswer) {
  // Adjacent literals stop an escape from taking in the digits after it: \x1b followed by 5 would
  // be one hex escape, \0 followed by 75 an octal one. The cursor key has character 0, which is
  // stored first, so that answer is empty as a C string though the rest of the line follows it.
  const answer_case cases[] = {
      {"Enter alone is 0, echoing nothing", "\r", "0", ""},
      {"line feed is Enter too", "\n9\n", "0", ""},
      {"first key echoed, the rest read as a line", "42\n", "42\n", "4"},
      {"F1, then the whole line", "\x1bOP" "75\n", "75\n", ""},
      {"F1, then Enter alone", "\x1b[11~\n", "\n", ""},
      {"cursor key first: empty answer", "\x1b[A" "75\n", std::string("\0" "75\n", 4), std::string(1, '\0')},
      {"Esc first is stored and echoed", "\x1b" "5\n", "\x1b" "5\n", "\x1b"},
      {"line ending with the input", "7", "7", "7"},
      {"input ended before the answer", "", "0", ""},
      {"F1 and then the input ends", "\x1bOP", "", ""},
  };
  for (const auto& c : cases) {
    // Unread input stays queued: the line feed case leaves a 9 that would otherwise start the next
    // answer.
    kbd_reset();
    kbd_feed_input(c.typed.data(), c.typed.size());
    char buffer[answer_size + 1];
    std::memset(buffer, 'z', sizeof buffer);
    stdout_capture out;
    int result = read_answer(buffer);
    std::string echo = out.finish();
    EXPECT_EQ(result, 0) << c.name;
    std::string got(buffer, c.answer.size());
    EXPECT_EQ(got, c.answer) << c.name;
    EXPECT_EQ(buffer[c.answer.size()], 0) << c.name;
    EXPECT_EQ(echo, c.echo) << c.name;
  }
  kbd_reset();
  screen_clear();
}

TEST(ReadAnswer, EnterLeavesTheCursorAfterThePrompt) {
  kbd_reset();
  screen_clear();
  kbd_feed_input("\r", 1);
  char buffer[answer_size];
  stdout_capture out;
  con_printf("Sample Size? ");
  read_answer(buffer);
  EXPECT_EQ(out.finish(), "Sample Size? ");
  EXPECT_EQ(pc_screen.cursor_row, 0);
  // The prompt is 13 characters long, and read_answer returns on Enter without echoing it, so the
  // cursor is still at column 13.
  EXPECT_EQ(pc_screen.cursor_col, 13);
  kbd_reset();
  screen_clear();
}

// The rest of a cut line waits for the next line read: the next answer's first
// key is the one typed after that line, and the rest follows it.
TEST(ReadAnswer, OverLongLineIsCutAndTheRestWaitsForTheNextLineRead) {
  // An answer holds at most 100 characters. In the first case a and 99 of the 150 b are kept and
  // 51 wait; c is the next first key, the 51 join it, and c's own line feed is then read as Enter,
  // giving 0. In the third the next first key meets the end of the input, which also gives 0.
  struct { const char* name; std::string typed; std::vector<std::string> answers; } cases[] = {
      {"after a first key", "a" + std::string(150, 'b') + "\n" + "c\n",
       {"a" + std::string(99, 'b'), "c" + std::string(51, 'b') + "\n", "0"}},
      {"a rest longer than a whole answer", "a" + std::string(250, 'b') + "\nxy\n",
       {"a" + std::string(99, 'b'), "x" + std::string(99, 'b'), "y" + std::string(52, 'b') + "\n", "0"}},
      {"a rest without a line feed at the end", "a" + std::string(105, 'b') + "c",
       {"a" + std::string(99, 'b'), "0"}},
      {"after F1", "\x1bOP" + std::string(120, 'd') + "\n5\n",
       {std::string(99, 'd'), "5" + std::string(21, 'd') + "\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kbd_reset();
    kbd_feed_input(c.typed.data(), c.typed.size());
    stdout_capture out;
    std::vector<std::string> answers;
    bool overrun = false;
    for (size_t i = 0; i < c.answers.size(); ++i) {
      char buffer[answer_size + 8];
      std::memset(buffer, 'z', sizeof buffer);
      read_answer(buffer);
      overrun |= buffer[answer_size] != 'z';  // nothing written past the 101 characters
      answers.push_back(buffer);
    }
    out.finish();
    EXPECT_EQ(answers, c.answers);
    EXPECT_FALSE(overrun);
  }
  kbd_reset();
  screen_clear();
}

// The interrupt prompt: Esc ends with status 1 and every stream written out.
void prompt_then_quit(const char* path) {
  FILE* results = fopen(path, "w");
  fprintf(results, "written so far\n");  // still in the stream's buffer
  const uint16_t esc[] = {key_esc};
  kbd_push_keys(esc, 1);
  interrupt_prompt(SIGINT);
}

TEST(InterruptPrompt, EscQuitsWithStatusOneAndResultsWrittenOut) {
  std::string path = ::testing::TempDir() + "interrupt_results_" + std::to_string(getpid()) + ".txt";
  std::remove(path.c_str());
  EXPECT_EXIT(prompt_then_quit(path.c_str()), ::testing::ExitedWithCode(1), "");
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "written so far\n");
  std::remove(path.c_str());
}

TEST(InterruptPrompt, OtherKeyContinuesAndTheHandlerStaysInstalled) {
  kbd_reset();
  const uint16_t space[] = {key_code(scan_space, ' ')};
  kbd_push_keys(space, 1);
  stdout_capture out;
  // With the default handler in place first, finding interrupt_prompt installed afterwards shows
  // that the call installed it. pc_signal returns the handler it replaces, so the last check also
  // removes it.
  pc_signal(SIGINT, SIG_DFL);
  interrupt_prompt(SIGINT);
  std::string text = out.finish();
  EXPECT_EQ(text, "\n\t...Hit ESC to quit, any other key to Continue...\n\n");
  EXPECT_EQ(pc_signal(SIGINT, SIG_DFL), interrupt_prompt);
  kbd_reset();
  screen_clear();
}

}  // namespace
