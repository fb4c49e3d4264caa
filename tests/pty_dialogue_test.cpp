// The programs' dialogue through a real pseudo-terminal: who echoes what, the
// first key of an answer, interrupts, suspend, fatal signals, and the
// terminal's modes left exactly as they were found.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "support/pty.h"
#include "support/vterm_screen.h"

namespace {

constexpr int wait_ms = 5000;
constexpr const char* sample_prompt = "Enter Sample Size: ";
constexpr const char* lower_prompt = "Enter Order Statistic Number for Lower Tolerance Limit: ";
constexpr const char* upper_prompt = "Enter Order Statistic Number for Upper Tolerance Limit: ";
constexpr const char* interrupt_text = "...Hit ESC to quit, any other key to Continue...";

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

bool key_read_modes(const termios& t) {
  return !(t.c_lflag & ICANON) && !(t.c_lflag & ECHO) && (t.c_lflag & ISIG) && t.c_cc[VMIN] == 1;
}

// Line reads use the same modes as key reads (the program's line editor echoes);
// they are told apart by bracketed paste, on only while a line is read.
bool paste_marks_on(const pty_session& s) {
  size_t on = s.output.rfind("\x1b[?2004h"), off = s.output.rfind("\x1b[?2004l");
  return on != std::string::npos && (off == std::string::npos || off < on);
}

// Waits until the terminal's modes satisfy want, with bracketed paste as given.
bool wait_modes(pty_session& s, const std::function<bool(const termios&)>& want, bool paste = false) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  termios t{};
  while (std::chrono::steady_clock::now() < deadline) {
    if (pty_termios(s, &t) && want(t) && paste_marks_on(s) == paste) return true;
    pty_read(s, 10);
  }
  return false;
}

bool wait_line_read(pty_session& s) { return wait_modes(s, key_read_modes, true); }

bool screen_has(const vterm_screen& vt, const std::string& text) {
  for (int r = 0; r < vt.rows; ++r)
    if (vts_text(vt, r).find(text) != std::string::npos) return true;
  return false;
}

// One program run in its own directory under an emulated 80 x 25 terminal.
struct dialogue_run {
  std::string dir;
  pty_session s;
  vterm_screen vt;

  void start(const char* program, const std::vector<std::string>& args = {}) {
    char tmpl[] = "/tmp/pty_dialogue_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    pty_options opt;
    opt.cwd = dir;
    opt.env = {"TERM=xterm-256color", "LANG=C.UTF-8", "LC_ALL="};
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    vts_open(vt, 25, 80);
    ASSERT_TRUE(pty_spawn(s, argv, opt));
  }
  // Waits for text on the screen and for the key read that follows it.
  void reach(const std::string& text) {
    ASSERT_TRUE(vts_wait_for(vt, s, [&](const vterm_screen& v) { return screen_has(v, text); }, wait_ms))
        << text << "\n" << vts_dump(vt);
    ASSERT_TRUE(wait_modes(s, key_read_modes)) << "no key read after " << text;
  }
  // Waits for text written after everything read so far, then for a key read.
  void reach_new(const std::string& text) {
    ASSERT_TRUE(pty_read_until(s, text, wait_ms)) << text;
    ASSERT_TRUE(wait_modes(s, key_read_modes)) << "no key read after " << text;
    vts_sync(vt, s);
  }
  // Sends keys and waits until the program has written echo after them.
  void send_and_see(const std::string& keys, const std::string& echo) {
    s.search_from = s.output.size();
    pty_send(s, keys);
    ASSERT_TRUE(pty_read_until(s, echo, wait_ms)) << echo;
  }
  // Output the program wrote after its last occurrence of text, without the
  // keypad mode switches that come with each key read and line read.
  std::string output_after(const std::string& text) const {
    size_t at = s.output.rfind(text);
    if (at == std::string::npos) return std::string();
    std::string out = s.output.substr(at + text.size());
    for (std::string mode : {"\x1b[?1035s\x1b[?1035l\x1b=", "\x1b>\x1b[?1035r", "\x1b=", "\x1b>", "\x1b[?2004h",
                             "\x1b[?2004l"})
      for (size_t m; (m = out.find(mode)) != std::string::npos;) out.erase(m, mode.size());
    return out;
  }
  // The program has ended with the terminal's modes as they were before it.
  void expect_end(int status) {
    EXPECT_EQ(pty_wait(s, wait_ms), status);
    vts_sync(vt, s);
    termios after{};
    ASSERT_TRUE(pty_termios(s, &after));
    EXPECT_TRUE(pty_same_modes(after, s.initial));
    EXPECT_FALSE(vt.altscreen);
    EXPECT_TRUE(vt.cursor_visible);
  }
  ~dialogue_run() {
    if (!dir.empty()) std::system(("rm -rf '" + dir + "'").c_str());
  }
};

// The runner itself: output, exit status, signals, job control, window size.
TEST(PtyRunner, ReportsOutputStatusSignalsAndStops) {
  {
    pty_session s;
    pty_options opt;
    opt.rows = 30;
    opt.cols = 100;
    ASSERT_TRUE(pty_spawn(s, {"/bin/sh", "-c", "stty size; read x; echo got $x; exit 3"}, opt));
    ASSERT_TRUE(pty_read_until(s, "30 100", wait_ms));
    pty_send(s, "hi\r");
    ASSERT_TRUE(pty_read_until(s, "got hi", wait_ms));
    EXPECT_EQ(pty_wait(s, wait_ms), 3);
  }
  {
    pty_session s;
    ASSERT_TRUE(pty_spawn(s, {"/bin/sh", "-c", "echo ready; read x"}));
    ASSERT_TRUE(pty_read_until(s, "ready", wait_ms));
    pty_send(s, "\x1a");  // Ctrl-Z from the terminal
    ASSERT_TRUE(pty_wait_stopped(s, wait_ms));
    pty_signal(s, SIGCONT);
    ASSERT_TRUE(pty_wait_continued(s, wait_ms));
    pty_send(s, "\x03");  // Ctrl-C from the terminal
    EXPECT_EQ(pty_wait(s, wait_ms), 128 + SIGINT);
  }
}

// The first key is read raw and echoed by the program; the rest of the line is
// typed in the program's line editor, which echoes it as the terminal's own
// editing did; Enter alone gives 0 and leaves the cursor on the prompt's line.
TEST(PtyDialogue, FirstKeyByTheProgramRestByItsLineEditor) {
  dialogue_run run;
  ASSERT_NO_FATAL_FAILURE(run.start(COVERCAL_BIN, {"results.txt"}));
  ASSERT_NO_FATAL_FAILURE(run.reach(sample_prompt));
  pty_resize(run.s, 30, 90);  // a size change while waiting does not lose the read
  ASSERT_NO_FATAL_FAILURE(run.send_and_see("4", "4"));
  ASSERT_TRUE(wait_line_read(run.s));
  pty_send(run.s, "2");
  pty_send(run.s, "\x7f");  // editing works on the rest
  pty_send(run.s, "7\r");
  ASSERT_NO_FATAL_FAILURE(run.reach(lower_prompt));
  EXPECT_EQ(run.output_after(sample_prompt).substr(0, 12), "42\b \b7\r\n\r\n\r\n");

  pty_send(run.s, "\r");  // Enter alone: 0, nothing echoed, no new line
  ASSERT_NO_FATAL_FAILURE(run.reach(upper_prompt));
  EXPECT_EQ(run.output_after(lower_prompt).substr(0, 4), "\r\n\r\n");  // the program's own "\n\n"
  pty_send(run.s, "\r");
  ASSERT_NO_FATAL_FAILURE(run.reach("Press a key..."));
  EXPECT_NE(read_file(run.dir + "/results.txt").find("Sample Size = 47\n"), std::string::npos);
  EXPECT_EQ(run.output_after(sample_prompt).find("Sample Size will be"), std::string::npos);
  pty_signal(run.s, SIGTERM);
  run.expect_end(128 + SIGTERM);
}

// Enter as the very first key: nothing echoed, the notice follows the prompt
// on the same line.
TEST(PtyDialogue, EnterAloneAnswersZero) {
  dialogue_run run;
  ASSERT_NO_FATAL_FAILURE(run.start(COVERCAL_BIN, {"results.txt"}));
  ASSERT_NO_FATAL_FAILURE(run.reach(sample_prompt));
  pty_send(run.s, "\r");
  const std::string notice = "Sample Size will be 50, the default.";
  ASSERT_NO_FATAL_FAILURE(run.reach(lower_prompt));
  EXPECT_EQ(run.output_after(sample_prompt).substr(0, notice.size()), notice);
  EXPECT_TRUE(screen_has(run.vt, sample_prompt + notice)) << vts_dump(run.vt);
  pty_signal(run.s, SIGHUP);
  run.expect_end(128 + SIGHUP);
}

// Esc as the first key is stored like any other character, so the answer is no
// number; on a terminal its echo shows as the PC's arrow glyph, never as a raw
// ESC that could join the typed text into a terminal command (ESC c resets).
TEST(PtyDialogue, EscAsFirstKeyIsShownNotSentRaw) {
  dialogue_run run;
  ASSERT_NO_FATAL_FAILURE(run.start(COVERCAL_BIN, {"results.txt"}));
  ASSERT_NO_FATAL_FAILURE(run.reach(sample_prompt));
  pty_send(run.s, "\x1b");
  ASSERT_TRUE(pty_read_until(run.s, "\xe2\x86\x90", wait_ms));  // U+2190, CP437's glyph of 0x1B
  ASSERT_TRUE(wait_line_read(run.s));
  pty_send(run.s, "c5\r");
  ASSERT_NO_FATAL_FAILURE(run.reach(lower_prompt));
  EXPECT_EQ(run.output_after(sample_prompt).find('\x1b'), std::string::npos);
  EXPECT_TRUE(screen_has(run.vt, sample_prompt + std::string("\u2190c5"))) << vts_dump(run.vt);
  EXPECT_NE(run.output_after(sample_prompt).find("Sample Size will be 50, the default."), std::string::npos);
  pty_signal(run.s, SIGTERM);
  run.expect_end(128 + SIGTERM);
}

// Answers typed ahead in one burst are neither lost nor reordered, and what the
// terminal did not echo is shown by the program.
TEST(PtyDialogue, TypeaheadIsKeptInOrderAndShown) {
  dialogue_run run;
  ASSERT_NO_FATAL_FAILURE(run.start(COVERCAL_BIN, {"results.txt"}));
  ASSERT_NO_FATAL_FAILURE(run.reach(sample_prompt));
  pty_send(run.s, "42\r3\r\r");
  ASSERT_NO_FATAL_FAILURE(run.reach("Press a key..."));
  EXPECT_TRUE(screen_has(run.vt, sample_prompt + std::string("42"))) << vts_dump(run.vt);
  EXPECT_TRUE(screen_has(run.vt, lower_prompt + std::string("3"))) << vts_dump(run.vt);
  std::string results = read_file(run.dir + "/results.txt");
  EXPECT_NE(results.find("Sample Size = 42\n"), std::string::npos) << results;
  EXPECT_NE(results.find("Lower Order Statistic Number = 3\n"), std::string::npos) << results;
  pty_signal(run.s, SIGTERM);
  run.expect_end(128 + SIGTERM);
}

// Answers typed before the program started, while the shell's line editor had
// carriage returns left as they are: each Enter still ends its answer, also
// after an answer cut at its length limit.
TEST(PtyDialogue, AnswersQueuedWithCarriageReturnsBeforeTheStart) {
  struct { const char* name; std::string keys; std::vector<std::string> results; } cases[] = {
      {"three answers", "100\r5\r96\r",
       {"Sample Size = 100\n", "Lower Order Statistic Number = 5\n", "Upper Order Statistic Number = 96\n"}},
      // The first answer is cut; its rest is the lower limit's line after its
      // first key 5, and 9 and 6 answer the upper limit.
      {"a cut answer", "1" + std::string(120, '0') + "\r5" + "96\r",
       {"Sample Size = 1000\n", "Lower Order Statistic Number = 999\n", "Upper Order Statistic Number = 1000\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dialogue_run run;
    // The shell waits for the file "go", made once the keys have been queued.
    std::string started = std::string("stty -icrnl; echo queue-now; while [ ! -e go ]; do sleep 0.02; done; ") +
                          "stty icrnl; exec " + COVERCAL_BIN + " results.txt";
    ASSERT_NO_FATAL_FAILURE(run.start("/bin/sh", {"-c", started}));
    ASSERT_TRUE(pty_read_until(run.s, "queue-now", wait_ms));
    pty_send(run.s, c.keys);
    pty_read(run.s, 200);  // the terminal has taken the keys in before its modes change
    std::ofstream(run.dir + "/go").put('\n');
    ASSERT_NO_FATAL_FAILURE(run.reach("Press a key..."));
    std::string results = read_file(run.dir + "/results.txt");
    for (const std::string& line : c.results) EXPECT_NE(results.find(line), std::string::npos) << line << results;
    pty_signal(run.s, SIGTERM);
    run.expect_end(128 + SIGTERM);
  }
}

// F1 as the first key opens the help menu; after Esc and the about box's key
// the answer is typed as a whole line, and it is the answer taken.
TEST(PtyDialogue, F1OpensHelpAndTheLineAfterIsTheAnswer) {
  for (const char* f1 : {"\x1bOP", "\x1b[11~"}) {
    SCOPED_TRACE(f1 + 1);
    dialogue_run run;
    ASSERT_NO_FATAL_FAILURE(run.start(COVERCAL_BIN, {"results.txt"}));
    ASSERT_NO_FATAL_FAILURE(run.reach(sample_prompt));
    pty_send(run.s, f1);
    ASSERT_NO_FATAL_FAILURE(run.reach("HELP  INDEX"));
    EXPECT_TRUE(run.vt.altscreen);
    pty_send(run.s, "\x1b");
    ASSERT_NO_FATAL_FAILURE(run.reach("Press any Key to Continue..."));
    pty_send(run.s, "x");
    ASSERT_TRUE(wait_line_read(run.s));
    vts_sync(run.vt, run.s);
    EXPECT_FALSE(run.vt.altscreen);
    EXPECT_TRUE(screen_has(run.vt, sample_prompt)) << vts_dump(run.vt);
    pty_send(run.s, "75\r");
    ASSERT_NO_FATAL_FAILURE(run.reach(lower_prompt));
    pty_send(run.s, "\r");
    ASSERT_NO_FATAL_FAILURE(run.reach(upper_prompt));
    pty_send(run.s, "\r");
    ASSERT_NO_FATAL_FAILURE(run.reach("Press a key..."));
    EXPECT_NE(read_file(run.dir + "/results.txt").find("Sample Size = 75\n"), std::string::npos);
    pty_signal(run.s, SIGTERM);
    run.expect_end(128 + SIGTERM);
  }
}

// Ctrl-C at a prompt shows the interrupt prompt; another key goes on with the
// same answer, a second Ctrl-C prompts again, and Esc ends with status 1.
TEST(PtyDialogue, InterruptAtAPromptContinuesOrQuits) {
  dialogue_run run;
  ASSERT_NO_FATAL_FAILURE(run.start(COVERCAL_BIN, {"results.txt"}));
  ASSERT_NO_FATAL_FAILURE(run.reach(sample_prompt));
  pty_send(run.s, "\x03");
  ASSERT_NO_FATAL_FAILURE(run.reach_new(interrupt_text));
  pty_send(run.s, "c");  // continue: the prompt's key read goes on
  pty_send(run.s, "3");
  ASSERT_TRUE(wait_line_read(run.s));
  pty_send(run.s, "0");
  pty_send(run.s, "\x03");  // during the line read
  ASSERT_NO_FATAL_FAILURE(run.reach_new(interrupt_text));
  EXPECT_EQ(run.output_after(interrupt_text), "\r\n\r\n");
  pty_send(run.s, " ");
  ASSERT_TRUE(wait_line_read(run.s));
  pty_send(run.s, "5\r");  // the rest of the answer after the prompt
  ASSERT_NO_FATAL_FAILURE(run.reach(lower_prompt));
  pty_send(run.s, "\x03");
  ASSERT_NO_FATAL_FAILURE(run.reach_new(interrupt_text));
  pty_send(run.s, "\x1b");
  run.expect_end(1);
}

// Keys typed before a Ctrl-C do not answer the interrupt prompt, whether the
// program had read them already (here while it waited for the terminal's
// answer to its cursor question at the start) or the terminal still held them
// (here while the program was stopped, as a busy one would not read): the
// prompt waits, and a key pressed after it goes on.
TEST(PtyDialogue, KeysTypedBeforeAnInterruptDoNotAnswerIt) {
  for (bool read_by_the_program : {true, false}) {
    SCOPED_TRACE(read_by_the_program ? "read by the program" : "held by the terminal");
    dialogue_run run;
    ASSERT_NO_FATAL_FAILURE(run.start(COVERCAL_BIN, {"results.txt"}));
    pty_session& s = run.s;
    if (read_by_the_program) {
      ASSERT_TRUE(pty_read_until(s, "\x1b[6n\x1b[c", wait_ms)) << "cursor question at the start";
      pty_send(s, "1\x1b");
      pty_read(s, 200);
      pty_send(s, "\x03");
      pty_read(s, 200);
      pty_send(s, "\x1b[1;1R\x1b[?62;22c");  // the answers, after the Ctrl-C, are still taken as answers
    } else {
      ASSERT_NO_FATAL_FAILURE(run.reach(sample_prompt));
      pty_signal(s, SIGSTOP);
      ASSERT_TRUE(pty_wait_stopped(s, wait_ms));
      pty_send(s, "1\x1b");
      pty_send(s, "\x03");
      pty_signal(s, SIGCONT);
      ASSERT_TRUE(pty_wait_continued(s, wait_ms));
    }
    ASSERT_NO_FATAL_FAILURE(run.reach_new(interrupt_text));
    pty_read(s, 300);
    EXPECT_EQ(s.status, -1) << "ended by a key typed before the interrupt";
    EXPECT_EQ(run.output_after(interrupt_text), "\r\n\r\n") << "went on without a key pressed after the prompt";
    pty_send(s, "c");
    ASSERT_NO_FATAL_FAILURE(run.reach_new(sample_prompt));
    ASSERT_NO_FATAL_FAILURE(run.send_and_see("7", "7"));
    ASSERT_TRUE(wait_line_read(s));
    pty_send(s, "\x03");
    ASSERT_NO_FATAL_FAILURE(run.reach_new(interrupt_text));
    pty_send(s, "\x1b");
    run.expect_end(1);
  }
}

// Ctrl-C in the per-level loop of the computation, with the chart up: the
// prompt comes at the next console call, and Esc leaves a results file with
// every line written so far, the terminal as it was.
TEST(PtyDialogue, InterruptDuringTheComputationKeepsTheResults) {
  dialogue_run run;
  ASSERT_NO_FATAL_FAILURE(run.start(COVERCAL_BIN, {"results.txt"}));
  for (const char* prompt : {sample_prompt, lower_prompt, upper_prompt}) {
    ASSERT_NO_FATAL_FAILURE(run.reach(prompt));
    std::string answer = prompt == sample_prompt ? "1000\r" : prompt == lower_prompt ? "300\r" : "700\r";
    pty_send(run.s, answer.substr(0, 1));
    ASSERT_TRUE(wait_line_read(run.s));
    pty_send(run.s, answer.substr(1));
  }
  ASSERT_NO_FATAL_FAILURE(run.reach("Press a key..."));
  std::string summary = read_file(run.dir + "/results.txt");
  ASSERT_NE(summary.find("Sample Size = 1000\n"), std::string::npos);
  pty_send(run.s, " ");
  ASSERT_TRUE(vts_wait_for(run.vt, run.s, [](const vterm_screen& v) { return v.altscreen; }, wait_ms));
  ASSERT_TRUE(wait_modes(run.s, key_read_modes));
  pty_send(run.s, "\x03");
  ASSERT_NO_FATAL_FAILURE(run.reach(interrupt_text));
  pty_send(run.s, "\x1b");
  run.expect_end(1);
  std::string results = read_file(run.dir + "/results.txt");
  EXPECT_EQ(results.substr(0, summary.size()), summary);
  EXPECT_NE(results.find("Confidence in minimum content  20.0% is", summary.size()), std::string::npos) << results;
  EXPECT_EQ(results.back(), '\n');  // only whole lines
}

// A run that ends with its last line open (pctlimit's closing message) leaves
// the cursor at the start of a fresh line in a terminal, so the shell's prompt
// does not join it; a run whose last line is closed (Esc at the interrupt
// prompt) gets no extra line. A pipe gets the program's bytes alone.
TEST(PtyDialogue, AnOpenLastLineIsEndedForTheShell) {
  struct { const char* program; const char* keys; const char* last_text; const char* tail; int status; } cases[] = {
      {PCTLIMIT_BIN, "95\r59\r90\r", "PCTLIMIT calculations are complete...EXITING", "\r\n", 0},
      {COVERCAL_BIN, "\x03\x1b", interrupt_text, "\r\n\r\n", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    dialogue_run run;
    ASSERT_NO_FATAL_FAILURE(run.start(c.program));
    ASSERT_NO_FATAL_FAILURE(run.reach("Enter"));
    for (const char* k = c.keys; *k; ++k) {
      pty_send(run.s, std::string(1, *k));
      if (*k == '\x03') {
        ASSERT_NO_FATAL_FAILURE(run.reach_new(interrupt_text));
      }
    }
    run.expect_end(c.status);
    EXPECT_EQ(run.output_after(c.last_text), c.tail);
    EXPECT_EQ(vts_snapshot(run.vt).cursor_col, 0);
  }
}

// With the keys from a terminal and the output in a file, the file keeps the
// program's bytes alone, whether it exits or a signal ends it with a line open.
TEST(PtyDialogue, OutputToAFileGetsNoLineEnd) {
  struct { const char* keys; int sig; const char* tail; int status; } cases[] = {
      {"95\r59\r90\r", 0, "PCTLIMIT calculations are complete...EXITING", 0},
      {"", SIGTERM, "Enter Percentile Level: ", 128 + SIGTERM},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sig ? "signal" : "exit");
    dialogue_run run;
    ASSERT_NO_FATAL_FAILURE(run.start("/bin/sh", {"-c", std::string("exec ") + PCTLIMIT_BIN + " >out.txt"}));
    const std::string out = run.dir + "/out.txt";
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    while (read_file(out).find("Enter Percentile Level: ") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
      pty_read(run.s, 10);
    ASSERT_TRUE(wait_modes(run.s, key_read_modes));
    pty_send(run.s, c.keys);
    if (c.sig) pty_signal(run.s, c.sig);
    EXPECT_EQ(pty_wait(run.s, wait_ms), c.status);
    const std::string written = read_file(out);
    ASSERT_GE(written.size(), std::strlen(c.tail));
    EXPECT_EQ(written.substr(written.size() - std::strlen(c.tail)), c.tail);
  }
}

// pctlimit installs no handler: Ctrl-C ends it by the signal, modes restored.
TEST(PtyDialogue, InterruptEndsPctlimit) {
  for (bool in_line_read : {false, true}) {
    SCOPED_TRACE(in_line_read ? "during the line read" : "at the first key");
    dialogue_run run;
    ASSERT_NO_FATAL_FAILURE(run.start(PCTLIMIT_BIN));
    ASSERT_NO_FATAL_FAILURE(run.reach("Enter"));
    if (in_line_read) {
      pty_send(run.s, "9");
      ASSERT_TRUE(wait_line_read(run.s));
    }
    pty_send(run.s, "\x03");
    run.expect_end(128 + SIGINT);
    EXPECT_EQ(run.s.output.find(interrupt_text), std::string::npos);
    EXPECT_EQ(vts_snapshot(run.vt).cursor_col, 0) << "the prompt's line is left open";
  }
}

// Ctrl-Z gives the terminal back as it was and stops; on SIGCONT the pending
// key read has its modes again and takes the next key.
TEST(PtyDialogue, SuspendAndResume) {
  dialogue_run run;
  ASSERT_NO_FATAL_FAILURE(run.start(COVERCAL_BIN, {"results.txt"}));
  ASSERT_NO_FATAL_FAILURE(run.reach(sample_prompt));
  pty_send(run.s, "\x1a");
  ASSERT_TRUE(pty_wait_stopped(run.s, wait_ms));
  termios stopped{};
  ASSERT_TRUE(pty_termios(run.s, &stopped));
  EXPECT_TRUE(pty_same_modes(stopped, run.s.initial));
  pty_signal(run.s, SIGCONT);
  ASSERT_TRUE(pty_wait_continued(run.s, wait_ms));
  ASSERT_TRUE(wait_modes(run.s, key_read_modes));
  ASSERT_NO_FATAL_FAILURE(run.send_and_see("6", "6"));
  ASSERT_TRUE(wait_line_read(run.s));
  pty_send(run.s, "\x03");
  ASSERT_NO_FATAL_FAILURE(run.reach_new(interrupt_text));
  pty_send(run.s, "\x1b");
  run.expect_end(1);
}

// Fatal signals restore the modes and the normal screen, in a line read and
// while the help menu holds the alternate screen.
TEST(PtyDialogue, FatalSignalsRestoreTheTerminal) {
  struct fatal_case {
    int sig;
    bool in_help;
  };
  for (fatal_case c : {fatal_case{SIGTERM, true}, fatal_case{SIGHUP, true}, fatal_case{SIGQUIT, false},
                       fatal_case{SIGTERM, false}}) {
    SCOPED_TRACE(std::string(strsignal(c.sig)) + (c.in_help ? " in help" : " in a line read"));
    dialogue_run run;
    ASSERT_NO_FATAL_FAILURE(run.start(COVERCAL_BIN, {"results.txt"}));
    ASSERT_NO_FATAL_FAILURE(run.reach(sample_prompt));
    if (c.in_help) {
      pty_send(run.s, "\x1bOP");
      ASSERT_NO_FATAL_FAILURE(run.reach("HELP  INDEX"));
      ASSERT_TRUE(run.vt.altscreen);
    } else {
      pty_send(run.s, "1");
      ASSERT_TRUE(wait_line_read(run.s)) << run.output_after(sample_prompt);
    }
    pty_signal(run.s, c.sig);
    run.expect_end(128 + c.sig);
  }
}

}  // namespace
