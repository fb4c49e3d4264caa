// Answers typed, typed ahead and pasted in a real pseudo-terminal, edited by the
// programs' line editor: what the answer holds is what the screen shows, keys
// inside a line leave no trace, a resume shows the line again, and the
// terminal's modes are off again after every way out.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/keys/line_edit.h"
#include "support/pty.h"
#include "support/vterm_screen.h"

namespace {

constexpr int wait_ms = 5000;
constexpr const char* sample_prompt = "Enter Sample Size: ";
constexpr const char* lower_prompt = "Enter Order Statistic Number for Lower Tolerance Limit: ";
constexpr const char* paste_on = "\x1b[?2004h";
constexpr const char* paste_off = "\x1b[?2004l";

std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The mode named by on_seq was switched off after it was last switched on.
bool switched_off(const std::string& out, const std::string& on_seq, const std::string& off_seq) {
  size_t on = out.rfind(on_seq), off = out.rfind(off_seq);
  return on == std::string::npos || (off != std::string::npos && off > on);
}

// The program reads keys itself now: no canonical input, no echo by the terminal.
bool wait_raw(pty_session& s) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  termios t{};
  while (std::chrono::steady_clock::now() < deadline) {
    if (pty_termios(s, &t) && !(t.c_lflag & (ICANON | ECHO))) return true;
    pty_read(s, 10);
  }
  return false;
}

// Lets ms pass, reading what the program writes meanwhile.
void pause_reading(pty_session& s, int ms) {
  using namespace std::chrono;
  const auto until = steady_clock::now() + milliseconds(ms);
  for (auto left = until - steady_clock::now(); left.count() > 0; left = until - steady_clock::now())
    pty_read(s, int(duration_cast<milliseconds>(left).count()) + 1);
}

struct edit_run {
  std::string dir;
  pty_session s;
  vterm_screen vt;

  void start(const char* program, int cols = 80, const char* term = "xterm-256color", const char* lang = "C.UTF-8") {
    char tmpl[] = "/tmp/line_edit_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    pty_options opt;
    opt.cwd = dir;
    opt.cols = cols;
    opt.env = {std::string("TERM=") + term, std::string("LANG=") + lang, "LC_ALL="};
    vts_open(vt, 25, cols);
    ASSERT_TRUE(pty_spawn(s, {program, "results.txt"}, opt));
  }
  // Waits for text on the screen's cursor row, and for the program to read keys itself.
  void reach(const std::string& text) {
    auto shown = [&](const vterm_screen& v) { return cursor_line(v).find(trimmed(text)) != std::string::npos; };
    ASSERT_TRUE(vts_wait_for(vt, s, shown, wait_ms))
        << text << "\n" << vts_dump(vt);
    ASSERT_TRUE(wait_raw(s));
  }
  // Waits until a line read has switched bracketed paste on.
  void line_read() {
    ASSERT_TRUE(vts_wait_for(vt, s, [&](const vterm_screen&) { return !switched_off(s.output, paste_on, paste_off); },
                             wait_ms))
        << "no line read";
  }
  static std::string cursor_line(const vterm_screen& v) {
    int row = 0, col = 0;
    vts_cursor(v, &row, &col);
    return trimmed(vts_text(v, row));
  }
  std::string results() const { return file_text(dir + "/results.txt"); }
  ~edit_run() {
    if (!dir.empty()) std::system(("rm -rf '" + dir + "'").c_str());
  }
};

// The line editor's echo in a terminal emulator: whatever is typed and erased,
// the screen and the cursor end exactly as if the answer had been drawn once,
// on rows of any width, with wide characters, tabs and combining marks.
TEST(LineEditTerminal, EditedLineLooksAsIfDrawnOnce) {
  const std::vector<std::string> keys = {"a", "7", " ", "\t", "\xe4\xb8\xad", "\xc3\xa9", "e\xcc\x81", "\xff",
                                         "\x7f", "\x7f", "\x7f", "\x17", "\x15", "\x1b[A"};
  std::mt19937 random(8);
  for (int width : {10, 13, 80}) {
    for (const std::string prefix : {"Prompt: 4", "Enter Sample Size: 1", "Size? \xe4"}) {
      for (int run = 0; run < 150; ++run) {
        ledit_setup setup = {width, true, true, 99, 0x7F, false};
        ledit_line line;
        ledit_begin(line, setup, prefix.data(), prefix.size());
        std::string typed = prefix.back() == '\xe4' ? "\xb8\xad" : "";
        for (int k = int(random() % 40); k > 0; --k) typed += keys[random() % keys.size()];
        size_t used = 0;
        std::string echo;
        ledit_take(line, reinterpret_cast<const uint8_t*>(typed.data()), typed.size(), true, &used, &echo);
        vterm_screen edited, drawn;
        vts_open(edited, 12, width);
        vts_open(drawn, 12, width);
        vts_feed(edited, prefix + echo);
        vts_feed(drawn, prefix + ledit_echo_after_prefix(line));
        vt_snapshot a = vts_snapshot(edited), b = vts_snapshot(drawn);
        ASSERT_EQ(a, b) << "width " << width << ", typed " << ::testing::PrintToString(typed) << "\n"
                        << vts_diff(a, b) << vts_dump(edited) << vts_dump(drawn);
        vts_feed(edited, "X");  // the next character lands in the same place: a pending wrap is kept
        vts_feed(drawn, "X");
        ASSERT_EQ(vts_snapshot(edited), vts_snapshot(drawn)) << ::testing::PrintToString(typed);
      }
    }
  }
}

// Each answer goes in as typed (first key, then the rest once the line read is
// on) or all at once before it; the sample size taken and the screen's row agree.
TEST(LineEditTerminal, TheAnswerIsWhatTheScreenShows) {
  struct edit_case {
    const char* name;
    std::string first;  // sent at the prompt
    std::string rest;   // sent once the line read is on (empty: nothing)
    std::string shown;  // the prompt's row after Enter
    const char* taken;  // in the results file
  };
  const edit_case cases[] = {
      {"pasted 123, Backspace, Enter", "123\x7f\r", "", "12", "Sample Size = 12\n"},
      {"bracketed paste, then Backspace twice", "7", "\x1b[200~123\x1b[201~\x7f\x7f\r", "71", "Sample Size = 71\n"},
      {"pasted abc and Backspace three times erase the first key too", "abc\x7f\x7f\x7f" "77\r", "", "77",
       "Sample Size = 77\n"},
      {"F1 and other keys inside a line", "7", "\x1bOP\x1b[A\x1b[5~\x1b[6~\x1b[H\x1b[F\x1b[2~\x1b[3~\x1b[11~5\r", "75",
       "Sample Size = 75\n"},
      {"Ctrl-W, and Ctrl-U back to the prompt", "9", "1 2 3\x17\x17\x15" "8\x1bOM", "8", "Sample Size = 8\n"},
  };
  for (const edit_case& c : cases) {
    SCOPED_TRACE(c.name);
    edit_run run;
    ASSERT_NO_FATAL_FAILURE(run.start(COVERCAL_BIN));
    ASSERT_NO_FATAL_FAILURE(run.reach(sample_prompt));
    pty_send(run.s, c.first);
    if (!c.rest.empty()) {
      ASSERT_NO_FATAL_FAILURE(run.line_read());
      pty_send(run.s, c.rest);
    }
    ASSERT_NO_FATAL_FAILURE(run.reach(lower_prompt));
    bool found = false;
    for (int r = 0; r < run.vt.rows; ++r) found |= trimmed(vts_text(run.vt, r)) == sample_prompt + c.shown;
    EXPECT_TRUE(found) << vts_dump(run.vt);
    size_t after = run.s.output.rfind(sample_prompt);
    EXPECT_EQ(run.s.output.find("\x1b[1", after), std::string::npos) << "a key's bytes reached the screen";
    pty_send(run.s, "\r\r");
    ASSERT_NO_FATAL_FAILURE(run.reach("Press a key..."));
    EXPECT_NE(run.results().find(c.taken), std::string::npos) << run.results();
    pty_signal(run.s, SIGTERM);
    EXPECT_EQ(pty_wait(run.s, wait_ms), 128 + SIGTERM);
  }
}

// Backspace, Ctrl-U and Ctrl-W erase a printable first key like any other
// character, and a key after the answer is empty again is a first key again:
// the keys typed one at a time or arriving together give the same answer.
TEST(LineEditTerminal, TheFirstKeyIsErasedLikeTheRest) {
  struct erase_case {
    std::vector<std::string> keys;  // ending with Enter
    const char* taken;
  };
  const erase_case cases[] = {
      {{"7", "\x7f", "9", "3", "\r"}, "Sample Size = 93\n"},
      {{"9", "9", "9", "\x15", "5", "\r"}, "Sample Size = 5\n"},
      {{"4", "7", "7", "\x17", "2", "\r"}, "Sample Size = 2\n"},
      {{"7", "\x7f", "\x7f", "9", "\r"}, "Sample Size = 9\n"},
      {{"7", "\x7f", "\r"}, "Sample Size = 50\n"},
  };
  for (const erase_case& c : cases) {
    for (bool together : {false, true}) {
      std::string all;
      for (const std::string& k : c.keys) all += k;
      SCOPED_TRACE(::testing::PrintToString(all) + (together ? " together" : " one at a time"));
      edit_run run;
      ASSERT_NO_FATAL_FAILURE(run.start(COVERCAL_BIN));
      ASSERT_NO_FATAL_FAILURE(run.reach(sample_prompt));
      if (together) {
        pty_send(run.s, all);
      } else {
        for (const std::string& k : c.keys) {
          pty_send(run.s, k);
          pty_read(run.s, 50);
        }
      }
      ASSERT_NO_FATAL_FAILURE(run.reach(lower_prompt));
      pty_send(run.s, "\r\r");
      ASSERT_NO_FATAL_FAILURE(run.reach("Press a key..."));
      EXPECT_NE(run.results().find(c.taken), std::string::npos) << run.results();
      pty_signal(run.s, SIGTERM);
      EXPECT_EQ(pty_wait(run.s, wait_ms), 128 + SIGTERM);
    }
  }
  // Erased back to the prompt, F1 opens the help.
  edit_run run;
  ASSERT_NO_FATAL_FAILURE(run.start(COVERCAL_BIN));
  ASSERT_NO_FATAL_FAILURE(run.reach(sample_prompt));
  pty_send(run.s, "7\x7f\x1bOP");
  EXPECT_TRUE(vts_wait_for(run.vt, run.s, [](const vterm_screen& v) { return v.altscreen; }, wait_ms))
      << vts_dump(run.vt);
  pty_signal(run.s, SIGTERM);
  EXPECT_EQ(pty_wait(run.s, wait_ms), 128 + SIGTERM);
}

// An answer cut at its 99 characters ends its line on the screen; the rest of
// the pasted line is shown and taken after the next question's first key,
// whether the line ends with CR or CR LF.
TEST(LineEditTerminal, ACutAnswerEndsItsLineAndTheRestWaits) {
  for (const std::string line_end : {"\r", "\r\n"}) {
    SCOPED_TRACE(::testing::PrintToString(line_end));
    edit_run run;
    ASSERT_NO_FATAL_FAILURE(run.start(COVERCAL_BIN));
    ASSERT_NO_FATAL_FAILURE(run.reach(sample_prompt));
    pty_send(run.s, "1");
    ASSERT_NO_FATAL_FAILURE(run.line_read());
    pty_send(run.s, "\x1b[200~" + std::string(120, '2') + line_end + "\x1b[201~");
    ASSERT_NO_FATAL_FAILURE(run.reach(lower_prompt));
    int row = 0, col = 0;
    vts_cursor(run.vt, &row, &col);
    // 19 + 100 columns on two rows, then the notice on a row of its own.
    EXPECT_EQ(trimmed(vts_text(run.vt, row - 5)), std::string(sample_prompt) + "1" + std::string(60, '2'))
        << vts_dump(run.vt);
    EXPECT_EQ(trimmed(vts_text(run.vt, row - 4)), std::string(39, '2')) << vts_dump(run.vt);
    EXPECT_EQ(vts_text(run.vt, row - 3, 0, 20), "Sample Size will be ") << vts_dump(run.vt);
    pty_send(run.s, "5");
    const std::string next = std::string(lower_prompt) + "5" + std::string(21, '2');
    ASSERT_TRUE(vts_wait_for(run.vt, run.s,
                             [&](const vterm_screen& v) {
                               for (int r = 0; r < v.rows; ++r)
                                 if (trimmed(vts_text(v, r)) == next) return true;
                               return false;
                             },
                             wait_ms))
        << vts_dump(run.vt);
    pty_signal(run.s, SIGTERM);
    EXPECT_EQ(pty_wait(run.s, wait_ms), 128 + SIGTERM);
  }
}

// A typed line longer than the answer's 99 characters whose Enter comes late:
// its rest is read on without echo up to that Enter and waits whole for the
// next line read, so the answers are those of the same bytes from a pipe.
TEST(LineEditTerminal, ALongTypedLineKeepsItsEnter) {
  const std::string line = "42" + std::string(98, 'x') + "7" + std::string(49, 'x');  // 150 characters
  const char* taken =
      "Sample Size = 42\nLower Order Statistic Number = 17\nUpper Order Statistic Number = 42\n";
  edit_run run;
  ASSERT_NO_FATAL_FAILURE(run.start(COVERCAL_BIN));
  ASSERT_NO_FATAL_FAILURE(run.reach(sample_prompt));
  for (size_t k = 0; k < line.size(); k += 10) pty_send(run.s, line.substr(k, 10));
  pause_reading(run.s, 300);
  EXPECT_EQ(run.s.output.find(lower_prompt), std::string::npos) << "the cut answered the question without its Enter";
  pty_send(run.s, "\r");
  ASSERT_NO_FATAL_FAILURE(run.reach(lower_prompt));
  pty_send(run.s, "1");
  ASSERT_NO_FATAL_FAILURE(run.reach("Enter Order Statistic Number for Upper Tolerance Limit: "));
  pty_send(run.s, "42\r");
  ASSERT_NO_FATAL_FAILURE(run.reach("Press a key..."));
  EXPECT_NE(run.results().find(taken), std::string::npos) << run.results();
  pty_signal(run.s, SIGTERM);
  EXPECT_EQ(pty_wait(run.s, wait_ms), 128 + SIGTERM);

  const std::string piped = line + "\n" + "1" + "42\n";
  FILE* in = popen(("cd '" + run.dir + "' && " COVERCAL_BIN " piped.txt >/dev/null").c_str(), "w");
  ASSERT_NE(in, nullptr);
  fwrite(piped.data(), 1, piped.size(), in);
  EXPECT_EQ(pclose(in), 0);
  EXPECT_NE(file_text(run.dir + "/piped.txt").find(taken), std::string::npos) << file_text(run.dir + "/piped.txt");
}

// In the C locale a character typed in UTF-8 is one character: one '?' shown,
// one Backspace erases all its bytes, and the answer keeps the bytes as typed,
// so the scan stops at it as it does for the same bytes from a pipe.
TEST(LineEditTerminal, AUtf8CharacterInTheCLocaleIsOneCharacter) {
  const std::string e = "\xc3\xa9";
  struct c_case {
    const char* name;
    std::vector<std::string> keys;  // typed one after the other
    const char* shown;              // the prompt's row after Enter
    const char* taken;
  } cases[] = {
      {"typed after the first key and erased", {"7", e, "\x7f", "9\r"}, "79", "Percentile Level = 79.0\n"},
      {"as the first key, erased", {e, "\x7f", "5", "9\r"}, "59", "Percentile Level = 59.0\n"},
      {"kept: the scan stops at it", {"5", e, "9\r"}, "5?9", "Percentile Level =  5.0\n"},
  };
  for (const c_case& c : cases) {
    SCOPED_TRACE(c.name);
    edit_run run;
    ASSERT_NO_FATAL_FAILURE(run.start(PCTLIMIT_BIN, 80, "xterm-256color", "C"));
    ASSERT_NO_FATAL_FAILURE(run.reach("Enter Percentile Level: "));
    for (const std::string& k : c.keys) {
      pty_send(run.s, k);
      pause_reading(run.s, 60);
    }
    ASSERT_NO_FATAL_FAILURE(run.reach("Enter Sample Size: "));
    bool found = false;
    for (int r = 0; r < run.vt.rows; ++r)
      found |= trimmed(vts_text(run.vt, r)) == std::string("Enter Percentile Level: ") + c.shown;
    EXPECT_TRUE(found) << vts_dump(run.vt);
    pty_send(run.s, "\r\r");
    EXPECT_EQ(pty_wait(run.s, wait_ms), 0);
    EXPECT_NE(run.results().find(c.taken), std::string::npos) << run.results();
  }
}

// Backspaces typed in the rest of a cut line erase within that rest only: the
// next answer's first key stays, and the answers are those of the edited bytes
// from a pipe.
TEST(LineEditTerminal, EditingKeysInAHeldRestActOnItAlone) {
  edit_run run;
  ASSERT_NO_FATAL_FAILURE(run.start(PCTLIMIT_BIN));
  ASSERT_NO_FATAL_FAILURE(run.reach("Enter Percentile Level: "));
  pty_send(run.s, "1");
  ASSERT_NO_FATAL_FAILURE(run.line_read());
  pty_send(run.s, "2.5" + std::string(100, ' '));
  pause_reading(run.s, 200);
  pty_send(run.s, std::string(5, '\x7f') + "\r");
  ASSERT_NO_FATAL_FAILURE(run.reach("Enter Sample Size: "));
  pty_send(run.s, "34\r56\r");  // the rest's Enter ends "3": "4" answers the threshold
  EXPECT_EQ(pty_wait(run.s, wait_ms), 0);
  EXPECT_NE(run.results().find("Percentile Level = 12.5\n\tSample Size = 3\n\tLow-Confidence Threshold =  4.0\n"),
            std::string::npos)
      << run.results();

  const std::string piped = "12.5" + std::string(96, ' ') + "\n34\n56\n";
  FILE* in = popen(("cd '" + run.dir + "' && " PCTLIMIT_BIN " piped.txt >/dev/null").c_str(), "w");
  ASSERT_NE(in, nullptr);
  fwrite(piped.data(), 1, piped.size(), in);
  EXPECT_EQ(pclose(in), 0);
  EXPECT_EQ(file_text(run.dir + "/piped.txt"), run.results());
}

// A long pasted line that the terminal sends in pieces: the part that comes
// after the cut is still the line's rest, not the next question's keys.
TEST(LineEditTerminal, APasteCutWhileArrivingKeepsItsWholeRest) {
  edit_run run;
  ASSERT_NO_FATAL_FAILURE(run.start(COVERCAL_BIN));
  ASSERT_NO_FATAL_FAILURE(run.reach(sample_prompt));
  pty_send(run.s, "1");
  ASSERT_NO_FATAL_FAILURE(run.line_read());
  pty_send(run.s, "\x1b[200~" + std::string(120, '2'));
  ASSERT_TRUE(vts_wait_for(run.vt, run.s, [](const vterm_screen& v) { return edit_run::cursor_line(v).empty(); },
                           wait_ms))
      << "the cut line did not end\n" << vts_dump(run.vt);
  pty_send(run.s, std::string(10, '3') + "\r\x1b[201~");
  ASSERT_NO_FATAL_FAILURE(run.reach(lower_prompt));
  pty_send(run.s, "5");
  const std::string next = std::string(lower_prompt) + "5" + std::string(21, '2') + std::string(10, '3');
  EXPECT_TRUE(vts_wait_for(run.vt, run.s,
                           [&](const vterm_screen& v) {  // on two rows
                             for (int r = 0; r + 1 < v.rows; ++r)
                               if (vts_text(v, r) + trimmed(vts_text(v, r + 1)) == next) return true;
                             return false;
                           },
                           wait_ms))
      << vts_dump(run.vt);
  pty_signal(run.s, SIGTERM);
  EXPECT_EQ(pty_wait(run.s, wait_ms), 128 + SIGTERM);
}

// Lines pasted with CR LF ends (text from DOS and Windows files, sent as it
// is by terminals such as Alacritty) answer one question each.
TEST(LineEditTerminal, PastedCrLfLinesAnswerOneQuestionEach) {
  edit_run run;
  ASSERT_NO_FATAL_FAILURE(run.start(COVERCAL_BIN));
  ASSERT_NO_FATAL_FAILURE(run.reach(sample_prompt));
  pty_send(run.s, "1");
  ASSERT_NO_FATAL_FAILURE(run.line_read());
  pty_send(run.s, "\x1b[200~2\r\n5\r\n\x1b[201~");
  ASSERT_NO_FATAL_FAILURE(run.reach("Enter Order Statistic Number for Upper Tolerance Limit: "));
  pty_send(run.s, "\r");
  ASSERT_NO_FATAL_FAILURE(run.reach("Press a key..."));
  EXPECT_NE(run.results().find("Sample Size = 12\nLower Order Statistic Number = 5\n"), std::string::npos)
      << run.results();
  pty_signal(run.s, SIGTERM);
  EXPECT_EQ(pty_wait(run.s, wait_ms), 128 + SIGTERM);
}

// The same block pasted at a fresh prompt, where it arrives while the program
// waits for the first key (bare, and with bracketed paste as the terminal sends
// it to a program that has not switched it on yet), and a CR LF pasted at a key
// wait: each CR LF is one Enter, not two.
TEST(LineEditTerminal, CrLfPastedAtTheFirstKeyIsOneLineEnd) {
  for (const std::string paste : {"12\r\n5\r\n12\r\n", "\x1b[200~12\r\n5\r\n12\r\n\x1b[201~"}) {
    SCOPED_TRACE(paste);
    edit_run run;
    ASSERT_NO_FATAL_FAILURE(run.start(COVERCAL_BIN));
    ASSERT_NO_FATAL_FAILURE(run.reach(sample_prompt));
    pty_send(run.s, paste);
    ASSERT_NO_FATAL_FAILURE(run.reach("Press a key..."));
    pty_send(run.s, "\r\n");
    auto shows = [](const vterm_screen& v, const char* text) {
      for (int r = 0; r < v.rows; ++r)
        if (vts_text(v, r).find(text) != std::string::npos) return true;
      return false;
    };
    ASSERT_TRUE(vts_wait_for(run.vt, run.s, [&](const vterm_screen& v) { return shows(v, "CONT.= 20.0%"); },
                             wait_ms))
        << vts_dump(run.vt);
    pty_read(run.s, 300);
    vts_sync(run.vt, run.s);
    EXPECT_TRUE(shows(run.vt, "CONT.= 20.0%")) << "the LF was a second key\n" << vts_dump(run.vt);
    EXPECT_NE(run.results().find("Sample Size = 12\nLower Order Statistic Number = 5\nUpper Order Statistic Number = 12\n"),
              std::string::npos)
        << run.results();
    pty_signal(run.s, SIGTERM);
    EXPECT_EQ(pty_wait(run.s, wait_ms), 128 + SIGTERM);
  }
}

// A paste that starts at a fresh prompt keeps its state across the first-key
// read and its line ends, however the terminal cuts it into reads: at each
// byte of its marks and inside each CR LF. Inside it a DEL erases nothing; a
// paste whose end mark never comes ends when it goes quiet, and keys edit
// again; an end mark cut by a long wait never reaches the answer.
TEST(LineEditTerminal, APasteKeepsItsStateAcrossReads) {
  struct paste_case {
    std::string name;
    std::vector<std::string> chunks;  // sent with `gap_ms` between them
    int gap_ms;
    const char* taken;  // pctlimit's answers, as its results file tells them
  };
  const std::string start = "\x1b[200~", end = "\x1b[201~", lines = "95\r\n59\r\n90\r\n";
  const std::string whole = start + lines + end;
  const char* answered = "Percentile Level = 95.0\n\tSample Size = 59\n\tLow-Confidence Threshold = 90.0\n";
  std::vector<paste_case> cases = {
      {"as the issue sent it", {start + "95\r\n59\r", "\n90\r\n" + end}, 2, answered},
      {"a pasted DEL erases nothing", {start + "\x7f" "95\x7f\r\n59\r\n90\r\n" + end}, 0, answered},
      {"no end mark: keys edit again once it is quiet", {"9", start + "5", "\x7f" "7\r59\r80\r"}, 700,
       "Percentile Level = 97.0\n\tSample Size = 59\n\tLow-Confidence Threshold = 80.0\n"},
      {"an end mark cut by a wait longer than the quiet time", {start + "95\r\n59\r\n80\x1b[20", "1~", "\r"}, 700,
       "Percentile Level = 95.0\n\tSample Size = 59\n\tLow-Confidence Threshold = 80.0\n"},
  };
  std::vector<size_t> cuts;
  for (size_t k = 1; k < start.size(); ++k) cuts.push_back(k);
  for (size_t k = whole.find('\n'); k != std::string::npos; k = whole.find('\n', k + 1)) cuts.push_back(k);
  for (size_t k = 1; k < end.size(); ++k) cuts.push_back(whole.size() - end.size() + k);
  // A start mark cut after its ESC is a mark only where marks can come: the
  // paste begins after an answer's first key, erased (the terminal's marks are on
  // in line reads); in a run of key reads a lone ESC is an Esc.
  const auto cut = [&](size_t k) {
    return k == 1 ? std::vector<std::string>{"9", "\x7f" + whole.substr(0, k), whole.substr(k)}
                  : std::vector<std::string>{whole.substr(0, k), whole.substr(k)};
  };
  for (size_t k : cuts) cases.push_back({"cut at " + std::to_string(k), cut(k), 60, answered});
  // A slow link: a mark's rest comes well after a key's would, within the time a paste may go quiet.
  for (size_t k = 1; k < start.size(); ++k)
    cases.push_back({"start mark cut at " + std::to_string(k) + " by a slow link", cut(k), 200, answered});
  for (size_t k = 1; k < end.size(); ++k)
    cases.push_back({"end mark cut at " + std::to_string(k) + " by a slow link",
                     {whole.substr(0, whole.size() - end.size() + k), whole.substr(whole.size() - end.size() + k)},
                     200, answered});
  cases.push_back({"a start mark cut after its ESC in a line read", {"9", "\x1b", "[200~5\r\n59\r\n90\r\n" + end},
                   200, answered});
  for (const paste_case& c : cases) {
    SCOPED_TRACE(c.name);
    edit_run run;
    ASSERT_NO_FATAL_FAILURE(run.start(PCTLIMIT_BIN));
    ASSERT_NO_FATAL_FAILURE(run.reach("Enter Percentile Level: "));
    for (size_t k = 0; k < c.chunks.size(); ++k) {
      if (k > 0) pause_reading(run.s, c.gap_ms);
      pty_send(run.s, c.chunks[k]);
    }
    EXPECT_EQ(pty_wait(run.s, wait_ms), 0);
    EXPECT_NE(run.results().find(c.taken), std::string::npos) << run.results();
  }
}

// The terminal resized during a long answer: the line is drawn again at the
// new width, and Backspace then erases what the screen shows.
TEST(LineEditTerminal, ResizeDuringALineRewrapsIt) {
  std::string digits;
  for (int k = 0; k < 70; ++k) digits += char('0' + k % 10);
  for (auto [from, to] : {std::pair{40, 80}, std::pair{80, 30}}) {
    SCOPED_TRACE(std::to_string(from) + " to " + std::to_string(to));
    edit_run run;
    ASSERT_NO_FATAL_FAILURE(run.start(COVERCAL_BIN, from));
    ASSERT_NO_FATAL_FAILURE(run.reach(sample_prompt));
    pty_send(run.s, "1");
    ASSERT_NO_FATAL_FAILURE(run.line_read());
    pty_send(run.s, digits);
    ASSERT_TRUE(vts_wait_for(run.vt, run.s,
                             [&](const vterm_screen& v) { return edit_run::cursor_line(v).size() == 90u % from; },
                             wait_ms))
        << vts_dump(run.vt);
    // The window-size signal is sent at once, so the program has it before the keys.
    pty_resize(run.s, run.vt.rows, to);
    vts_resize(run.vt, run.vt.rows, to);
    pty_send(run.s, std::string(30, '\x7f'));
    const std::string line = std::string(sample_prompt) + "1" + digits.substr(0, 40);
    auto erased = [&](const vterm_screen& v) {
      int row = 0, col = 0;
      vts_cursor(v, &row, &col);
      std::string rows;
      for (int r = row - int(line.size() - 1) / to; r <= row; ++r) rows += trimmed(vts_text(v, r));
      return rows == line;
    };
    EXPECT_TRUE(vts_wait_for(run.vt, run.s, erased, wait_ms)) << vts_dump(run.vt);
    pty_signal(run.s, SIGTERM);
    EXPECT_EQ(pty_wait(run.s, wait_ms), 128 + SIGTERM);
  }
}

// The help's full-screen view paints the program's own copy of the dialogue:
// it shows the edited answer, as the terminal did.
TEST(LineEditTerminal, TheDialogueUnderTheHelpShowsTheEditedAnswer) {
  edit_run run;
  ASSERT_NO_FATAL_FAILURE(run.start(COVERCAL_BIN));
  ASSERT_NO_FATAL_FAILURE(run.reach(sample_prompt));
  // A long answer, so that its end shows to the right of the help menu.
  std::string typed = "1234567890123456789012345678901234567890123456";
  pty_send(run.s, typed + "\x7f\x7f\x1b[A\r");
  ASSERT_NO_FATAL_FAILURE(run.reach(lower_prompt));
  const std::string right_of_menu = typed.substr(41, 3);
  pty_send(run.s, "\x1bOP");
  ASSERT_TRUE(vts_wait_for(run.vt, run.s, [](const vterm_screen& v) { return v.altscreen; }, wait_ms));
  ASSERT_TRUE(vts_wait_for(run.vt, run.s,
                           [&](const vterm_screen& v) {
                             for (int r = 0; r < v.rows; ++r)
                               if (vts_text(v, r, 0, 18) == "Enter Sample Size:" &&
                                   trimmed(vts_text(v, r, 60)) == right_of_menu)
                                 return true;
                             return false;
                           },
                           wait_ms))
      << vts_dump(run.vt);
  pty_signal(run.s, SIGTERM);
  EXPECT_EQ(pty_wait(run.s, wait_ms), 128 + SIGTERM);
}

// A line longer than the terminal's row: Backspace goes back across the
// margin, typing goes on from there, and the screen shows exactly the prompt
// and what the answer holds.
TEST(LineEditTerminal, BackspaceCrossesTheRightMargin) {
  edit_run run;
  ASSERT_NO_FATAL_FAILURE(run.start(COVERCAL_BIN, 30));
  ASSERT_NO_FATAL_FAILURE(run.reach(sample_prompt));
  pty_send(run.s, "1");
  ASSERT_NO_FATAL_FAILURE(run.line_read());
  pty_send(run.s, "2345678901234\xe4\xb8\xad");  // the prompt's 19 columns and 14 more, then a wide character
  const std::string full_row = std::string(sample_prompt) + "12345678901";
  auto typed = [](const vterm_screen& v) { return edit_run::cursor_line(v).rfind("234\u4e2d", 0) == 0; };
  ASSERT_TRUE(vts_wait_for(run.vt, run.s, typed, wait_ms))
      << vts_dump(run.vt);
  int first = 0, col = 0;
  vts_cursor(run.vt, &first, &col);
  --first;  // the row the prompt is on
  struct step {
    std::string keys, top, below;
    int cursor_row, cursor_col;  // the row from the prompt's
  };
  const step steps[] = {
      {"\x7f", full_row, "234", 1, 3},
      {"\x7f\x7f\x7f", full_row, "", 0, 29},  // back at the margin, the wrap pending again
      {"x", full_row, "x", 1, 1},
      {"\x7f\x7f\x7f", std::string(sample_prompt) + "123456789", "", 0, 28},
      {"ab", full_row.substr(0, 28) + "ab", "", 0, 29},
      {"c", full_row.substr(0, 28) + "ab", "c", 1, 1},
  };
  for (const step& st : steps) {
    SCOPED_TRACE(st.keys + " gives " + st.top + "|" + st.below);
    pty_send(run.s, st.keys);
    ASSERT_TRUE(vts_wait_for(run.vt, run.s,
                             [&](const vterm_screen& v) {
                               int r = 0, c = 0;
                               vts_cursor(v, &r, &c);
                               return trimmed(vts_text(v, first)) == st.top &&
                                      trimmed(vts_text(v, first + 1)) == st.below && r == first + st.cursor_row &&
                                      c == st.cursor_col;
                             },
                             wait_ms))
        << vts_dump(run.vt);
  }
  pty_signal(run.s, SIGTERM);
  EXPECT_EQ(pty_wait(run.s, wait_ms), 128 + SIGTERM);
}

// Ctrl-Z during an answer, the shell's lines, then fg: the prompt's line is
// shown again with what was typed, and the answer goes on.
TEST(LineEditTerminal, ResumeShowsThePromptAndTheTypedPartAgain) {
  edit_run run;
  ASSERT_NO_FATAL_FAILURE(run.start(COVERCAL_BIN));
  ASSERT_NO_FATAL_FAILURE(run.reach(sample_prompt));
  pty_send(run.s, "4");
  ASSERT_NO_FATAL_FAILURE(run.line_read());
  pty_send(run.s, "3");
  const std::string typed = std::string(sample_prompt) + "43";
  ASSERT_TRUE(vts_wait_for(run.vt, run.s, [&](const vterm_screen& v) { return edit_run::cursor_line(v) == typed; },
                           wait_ms));
  pty_send(run.s, "\x1a");
  ASSERT_TRUE(pty_wait_stopped(run.s, wait_ms));
  vts_sync(run.vt, run.s);
  EXPECT_TRUE(switched_off(run.s.output, paste_on, paste_off));
  vts_feed(run.vt, "\r\n[1]+  Stopped    covercal\r\n$ fg\r\ncovercal\r\n");  // what the shell writes
  pty_signal(run.s, SIGCONT);
  ASSERT_TRUE(pty_wait_continued(run.s, wait_ms));
  ASSERT_TRUE(vts_wait_for(run.vt, run.s, [&](const vterm_screen& v) { return edit_run::cursor_line(v) == typed; },
                           wait_ms))
      << vts_dump(run.vt);
  int row = 0, col = 0;
  vts_cursor(run.vt, &row, &col);
  EXPECT_EQ(col, 21);
  EXPECT_EQ(trimmed(vts_text(run.vt, row - 1)), "covercal");
  ASSERT_NO_FATAL_FAILURE(run.line_read());
  pty_send(run.s, "\x7f" "2\r");
  ASSERT_NO_FATAL_FAILURE(run.reach(lower_prompt));
  vts_cursor(run.vt, &row, &col);
  EXPECT_EQ(trimmed(vts_text(run.vt, row - 3)), std::string(sample_prompt) + "42") << vts_dump(run.vt);
  EXPECT_EQ(trimmed(vts_text(run.vt, row - 4)), "covercal") << vts_dump(run.vt);
  pty_send(run.s, "\r\r");
  ASSERT_NO_FATAL_FAILURE(run.reach("Press a key..."));
  EXPECT_NE(run.results().find("Sample Size = 42\n"), std::string::npos);
  pty_signal(run.s, SIGTERM);
  EXPECT_EQ(pty_wait(run.s, wait_ms), 128 + SIGTERM);
}

// Ctrl-C at a question, then a key to go on: the question comes again below
// the interrupt prompt with what was typed, and the answer goes on, whether
// the interrupt came at the first key's wait or inside the line.
TEST(LineEditTerminal, InterruptPromptThenTheLineAgain) {
  struct interrupt_case {
    const char* name;
    std::string first, rest;  // typed before Ctrl-C: the first key, then the rest once the line read is on
    std::string after;        // typed once the question shows again
  };
  const interrupt_case cases[] = {
      {"at the first key", "", "", "35\r\r\r"},
      {"inside the line", "3", "0", "\x7f" "5\r\r\r"},
  };
  for (const interrupt_case& c : cases) {
    SCOPED_TRACE(c.name);
    edit_run run;
    ASSERT_NO_FATAL_FAILURE(run.start(COVERCAL_BIN));
    ASSERT_NO_FATAL_FAILURE(run.reach(sample_prompt));
    const std::string typed = trimmed(std::string(sample_prompt) + c.first + c.rest);
    if (!c.first.empty()) {
      pty_send(run.s, c.first);
      ASSERT_NO_FATAL_FAILURE(run.line_read());
      pty_send(run.s, c.rest);
      ASSERT_TRUE(vts_wait_for(run.vt, run.s,
                               [&](const vterm_screen& v) { return edit_run::cursor_line(v) == typed; }, wait_ms));
    }
    pty_send(run.s, "\x03");
    ASSERT_TRUE(pty_read_until(run.s, "...Hit ESC to quit, any other key to Continue...", wait_ms));
    // The interrupt prompt's key read has begun.
    auto key_read = [&](const vterm_screen&) { return switched_off(run.s.output, paste_on, paste_off); };
    ASSERT_TRUE(vts_wait_for(run.vt, run.s, key_read, wait_ms));
    pty_send(run.s, " ");
    ASSERT_TRUE(vts_wait_for(run.vt, run.s,
                             [&](const vterm_screen& v) { return edit_run::cursor_line(v) == typed; }, wait_ms))
        << vts_dump(run.vt);
    int row = 0, col = 0;
    vts_cursor(run.vt, &row, &col);
    EXPECT_EQ(col, int(std::string(sample_prompt).size() + c.first.size() + c.rest.size()));
    EXPECT_EQ(trimmed(vts_text(run.vt, row - 2)), "        ...Hit ESC to quit, any other key to Continue...");
    pty_send(run.s, c.after);
    ASSERT_NO_FATAL_FAILURE(run.reach("Press a key..."));
    EXPECT_NE(run.results().find("Sample Size = 35\n"), std::string::npos) << run.results();
    pty_signal(run.s, SIGTERM);
    EXPECT_EQ(pty_wait(run.s, wait_ms), 128 + SIGTERM);
  }
}

// Bracketed paste and the keypad's application mode are off again, and the
// modes as they were, after every way out of a line read.
TEST(LineEditTerminal, ModesAreOffAfterEveryWayOut) {
  struct way_out {
    const char* name;
    const char* program;
    std::string keys;  // sent once the line read is on
    int status;
    std::string at_prompt = "";  // sent once the interrupt prompt shows (keys before it are dropped)
  };
  const way_out cases[] = {
      {"the end of the run", PCTLIMIT_BIN, "5\r59\r90\r", 0},
      {"Esc at the interrupt prompt", COVERCAL_BIN, "\x03", 1, "\x1b"},
      {"Ctrl-C without a handler", PCTLIMIT_BIN, "\x03", 128 + SIGINT},
      {"Ctrl-backslash", COVERCAL_BIN, "\x1c", 128 + SIGQUIT},
      {"Ctrl-D, then the end of the run", PCTLIMIT_BIN, "\x04", 0},
      {"SIGTERM", COVERCAL_BIN, "", 128 + SIGTERM},
      {"SIGHUP", COVERCAL_BIN, "", 128 + SIGHUP},
  };
  for (const way_out& c : cases) {
    SCOPED_TRACE(c.name);
    edit_run run;
    ASSERT_NO_FATAL_FAILURE(run.start(c.program));
    ASSERT_NO_FATAL_FAILURE(run.reach("Enter"));
    pty_send(run.s, "9");
    ASSERT_NO_FATAL_FAILURE(run.line_read());
    if (!c.keys.empty()) pty_send(run.s, c.keys);
    if (!c.at_prompt.empty()) {
      ASSERT_TRUE(pty_read_until(run.s, "...Hit ESC to quit", wait_ms));
      pty_send(run.s, c.at_prompt);
    }
    if (c.status == 128 + SIGTERM) pty_signal(run.s, SIGTERM);
    if (c.status == 128 + SIGHUP) pty_signal(run.s, SIGHUP);
    EXPECT_EQ(pty_wait(run.s, wait_ms), c.status);
    ASSERT_NE(run.s.output.find(paste_on), std::string::npos);
    EXPECT_TRUE(switched_off(run.s.output, paste_on, paste_off));
    EXPECT_TRUE(switched_off(run.s.output, "\x1b=", "\x1b>"));
    termios after{};
    ASSERT_TRUE(pty_termios(run.s, &after));
    EXPECT_TRUE(pty_same_modes(after, run.s.initial));
  }
}

// A terminal that cannot place the cursor gets no bracketed paste, and
// Backspace is BS-space-BS.
TEST(LineEditTerminal, DumbTerminal) {
  edit_run run;
  ASSERT_NO_FATAL_FAILURE(run.start(COVERCAL_BIN, 80, "dumb"));
  ASSERT_TRUE(pty_read_until(run.s, sample_prompt, wait_ms));
  ASSERT_TRUE(wait_raw(run.s));
  pty_send(run.s, "12\x7f" "3\r");
  ASSERT_TRUE(pty_read_until(run.s, lower_prompt, wait_ms));
  size_t at = run.s.output.find(sample_prompt) + std::string(sample_prompt).size();
  EXPECT_EQ(run.s.output.substr(at, 12), "12\b \b3\r\n\r\n\r\n") << run.s.output.substr(at);
  EXPECT_EQ(run.s.output.find(paste_on), std::string::npos);
  pty_signal(run.s, SIGTERM);
  EXPECT_EQ(pty_wait(run.s, wait_ms), 128 + SIGTERM);
}

}  // namespace
