// Every way a signal can end or stop the programs leaves the terminal as it
// was found: each fatal signal in each program state, a stopped background
// job that is killed, and stops that come right after a resume.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "support/pty.h"
#include "support/scratch_dir.h"
#include "support/vterm_screen.h"

namespace {

constexpr int wait_ms = 5000;
constexpr const char* sample_prompt = "Enter Sample Size: ";

bool key_read_modes(const termios& t) { return !(t.c_lflag & ICANON) && !(t.c_lflag & ECHO) && t.c_cc[VMIN] == 1; }

bool wait_modes(pty_session& s, const std::function<bool(const termios&)>& want) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  termios t{};
  while (std::chrono::steady_clock::now() < deadline) {
    if (pty_termios(s, &t) && want(t)) return true;
    pty_read(s, 10);
  }
  return false;
}

bool screen_has(const vterm_screen& vt, const std::string& text) {
  for (int r = 0; r < vt.rows; ++r)
    if (vts_text(vt, r).find(text) != std::string::npos) return true;
  return false;
}

// Bracketed paste was last switched on and not off: the line editor is reading.
bool paste_marks_left_on(const std::string& out) {
  size_t on = out.rfind("\x1b[?2004h"), off = out.rfind("\x1b[?2004l");
  return on != std::string::npos && (off == std::string::npos || off < on);
}

// The keypad was last switched to application mode and not back.
bool keypad_left_in_application_mode(const std::string& out) {
  size_t app = out.rfind("\x1b="), numeric = out.rfind("\x1b>");
  return app != std::string::npos && (numeric == std::string::npos || numeric < app);
}

// Core dumps of the signals that make them would only litter and slow the tests.
void no_core_files() {
  rlimit none{0, 0};
  setrlimit(RLIMIT_CORE, &none);
}

enum class program_state { key_read, line_read, help_up, chart_up };

struct signal_case {
  int sig;
  program_state state;
};

std::string state_name(program_state s) {
  switch (s) {
    case program_state::key_read: return "KeyRead";
    case program_state::line_read: return "LineRead";
    case program_state::help_up: return "HelpUp";
    case program_state::chart_up: return "ChartUp";
  }
  return "";
}

// Every signal whose default action ends a process and that can be caught,
// SIGINT aside (covercal's interrupt prompt has its own tests).
std::vector<signal_case> fatal_cases() {
  std::vector<int> sigs = {SIGHUP,  SIGQUIT, SIGILL,    SIGTRAP,  SIGABRT, SIGBUS,  SIGFPE,    SIGUSR1,
                           SIGSEGV, SIGUSR2, SIGPIPE,   SIGALRM,  SIGTERM, SIGSTKFLT, SIGXCPU, SIGXFSZ,
                           SIGVTALRM, SIGPROF, SIGPOLL, SIGPWR,   SIGSYS,  SIGRTMIN, SIGRTMAX};
  std::vector<signal_case> cases;
  for (int sig : sigs)
    for (program_state st :
         {program_state::key_read, program_state::line_read, program_state::help_up, program_state::chart_up})
      cases.push_back({sig, st});
  return cases;
}

class FatalSignal : public testing::TestWithParam<signal_case> {};

// The signal ends covercal by that signal, with the modes, the keypad, the
// normal screen and the cursor as they were before it started, on a fresh line.
TEST_P(FatalSignal, RestoresTheTerminalAndEndsBySignal) {
  const signal_case c = GetParam();
  no_core_files();
  const scratch_dir dir;
  pty_session s;
  pty_options opt;
  opt.cwd = dir.str();
  opt.env = {"TERM=xterm-256color", "LANG=C.UTF-8", "LC_ALL="};
  vterm_screen vt;
  vts_open(vt, 25, 80);
  ASSERT_TRUE(pty_spawn(s, {COVERCAL_BIN, "r.sav"}, opt));
  auto reach = [&](const std::string& text) {
    ASSERT_TRUE(vts_wait_for(vt, s, [&](const vterm_screen& v) { return screen_has(v, text); }, wait_ms))
        << text << "\n" << vts_dump(vt);
    ASSERT_TRUE(wait_modes(s, key_read_modes)) << "no key read after " << text;
  };
  ASSERT_NO_FATAL_FAILURE(reach(sample_prompt));
  switch (c.state) {
    case program_state::key_read:
      break;
    case program_state::line_read:
      pty_send(s, "1");
      ASSERT_TRUE(wait_modes(s, [&](const termios& t) {
        return paste_marks_left_on(s.output) && (t.c_lflag & ISIG) && !(t.c_lflag & ICANON);
      }));
      break;
    case program_state::help_up:
      pty_send(s, "\x1bOP");
      ASSERT_NO_FATAL_FAILURE(reach("HELP  INDEX"));
      ASSERT_TRUE(vt.altscreen);
      break;
    case program_state::chart_up:
      pty_send(s, "\r\r\r");
      ASSERT_NO_FATAL_FAILURE(reach("Press a key..."));
      pty_send(s, " ");
      ASSERT_TRUE(vts_wait_for(vt, s, [](const vterm_screen& v) { return v.altscreen; }, wait_ms));
      ASSERT_TRUE(wait_modes(s, key_read_modes));
      break;
  }
  if (c.state != program_state::line_read) {  // the switch is sent before the modes change: read on to it
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    while (!keypad_left_in_application_mode(s.output) && std::chrono::steady_clock::now() < deadline)
      pty_read(s, 10);
    ASSERT_TRUE(keypad_left_in_application_mode(s.output));
  }
  pty_signal(s, c.sig);
  EXPECT_EQ(pty_wait(s, wait_ms), 128 + c.sig);
  vts_sync(vt, s);
  termios after{};
  ASSERT_TRUE(pty_termios(s, &after));
  EXPECT_TRUE(pty_same_modes(after, s.initial));
  EXPECT_FALSE(keypad_left_in_application_mode(s.output));
  EXPECT_FALSE(paste_marks_left_on(s.output));
  EXPECT_FALSE(vt.altscreen);
  EXPECT_TRUE(vt.cursor_visible);
  // The line left open (the prompt, or the chart's "Press a key...") is ended,
  // so whatever the shell writes next starts on a line of its own.
  int row = 0, col = -1;
  vts_cursor(vt, &row, &col);
  EXPECT_EQ(col, 0) << vts_dump(vt);
}

void PrintTo(const signal_case& c, std::ostream* os) { *os << strsignal(c.sig) << ", " << state_name(c.state); }

INSTANTIATE_TEST_SUITE_P(EverySignalEveryState, FatalSignal, testing::ValuesIn(fatal_cases()),
                         [](const testing::TestParamInfo<signal_case>& info) {
                           const int sig = info.param.sig;
                           std::string name = sig == SIGRTMIN ? "RTMIN" : sig == SIGRTMAX ? "RTMAX" : sigabbrev_np(sig);
                           return "SIG" + name + "_" + state_name(info.param.state);
                         });

// A program started in the background of an interactive shell stops at its
// first key read; the shell's kill (which continues the job for TERM and HUP,
// and by hand for others) ends it instead of leaving it stopped.
TEST(BackgroundJob, KillEndsAStoppedJob) {
  struct { const char* program; const char* kill; int status; } cases[] = {
      {COVERCAL_BIN, "kill %1", 128 + SIGTERM},
      {COVERCAL_BIN, "kill -HUP %1", 128 + SIGHUP},
      {COVERCAL_BIN, "kill -XFSZ %1; kill -CONT %1", 128 + SIGXFSZ},  // a signal after SIGCONT in number
      {PCTLIMIT_BIN, "kill %1", 128 + SIGTERM},
  };
  no_core_files();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.program) + ": " + c.kill);
    const scratch_dir dir;
    pty_session s;
    pty_options opt;
    opt.cwd = dir.str();
    opt.env = {"TERM=xterm-256color", "PS1=$ ", "HISTFILE=/dev/null"};
    ASSERT_TRUE(pty_spawn(s, {"/bin/bash", "--norc", "--noprofile", "-i"}, opt));
    ASSERT_TRUE(pty_read_until(s, "$ ", wait_ms));
    // The quotes keep the typed command's echo from matching what it prints.
    pty_send(s, std::string(c.program) + " r.sav & pid=$!\r");
    pty_send(s, "until jobs -s | grep -q .; do sleep 0.02; done; echo STOP''PED\r");
    ASSERT_TRUE(pty_read_until(s, "STOPPED", wait_ms)) << s.output;
    // wait may still see the job as stopped just after the kill; it is asked again.
    // It asks by process id: the job itself may already be gone from the table.
    pty_send(s, std::string(c.kill) + "; for i in $(seq 100); do wait $pid; st=$?; case $st in 14[7-9]|150) " +
                    "sleep 0.05;; *) break;; esac; done; echo st''atus=$st\r");
    ASSERT_TRUE(pty_read_until(s, "status=", wait_ms)) << s.output;
    ASSERT_TRUE(pty_read_until(s, "\r\n", wait_ms));
    size_t at = s.output.rfind("status=");
    EXPECT_EQ(s.output.substr(at, s.output.find('\r', at) - at), "status=" + std::to_string(c.status));
    pty_send(s, "kill -KILL %1 2>/dev/null; exit 0\r");
    EXPECT_EQ(pty_wait(s, wait_ms), 0) << s.output;
  }
}

// The number of bytes covercal writes up to its first prompt, from a run on a pipe.
size_t first_prompt_end() {
  const scratch_dir dir;
  const std::string cmd = "cd '" + dir.str() + "' && " + COVERCAL_BIN + " r.sav </dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[4096];
  size_t n;
  while (p && (n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  if (p) pclose(p);
  size_t at = out.find(sample_prompt);
  return at == std::string::npos ? 0 : at + strlen(sample_prompt);
}

// Standard output on a pipe whose reader has gone, the keys from the terminal:
// the first write after that ends the program by SIGPIPE, terminal restored.
TEST(ClosedPipe, EndsBySigpipeWithTheTerminalRestored) {
  const scratch_dir dir;
  pty_session s;
  pty_options opt;
  opt.cwd = dir.str();
  opt.env = {"TERM=xterm-256color"};
  // The reader takes everything up to the first prompt, then closes the pipe
  // and says so (the quotes keep the command's own text from matching).
  const std::string line = std::string(COVERCAL_BIN) + " r.sav | { head -c " +
                           std::to_string(first_prompt_end()) +
                           " >/dev/null; exec 0<&-; echo clo''sed >&2; }; echo st''atus=${PIPESTATUS[0]}";
  ASSERT_TRUE(pty_spawn(s, {"/bin/bash", "-c", line}, opt));
  ASSERT_TRUE(pty_read_until(s, "closed", wait_ms)) << s.output;
  termios t{};
  ASSERT_TRUE(wait_modes(s, key_read_modes));  // the key read of the first prompt
  pty_send(s, "1");                             // its echo goes to the closed pipe
  ASSERT_TRUE(pty_read_until(s, "status=", wait_ms)) << s.output;
  ASSERT_TRUE(pty_read_until(s, "\r\n", wait_ms));
  size_t at = s.output.rfind("status=");
  EXPECT_EQ(s.output.substr(at, s.output.find('\r', at) - at), "status=" + std::to_string(128 + SIGPIPE));
  ASSERT_TRUE(pty_termios(s, &t));
  EXPECT_TRUE(pty_same_modes(t, s.initial));
  EXPECT_EQ(pty_wait(s, wait_ms), 0);
}

// The state letter of a process: 'T' while it is stopped.
char process_state(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(f, line);
  size_t paren = line.rfind(')');
  return paren == std::string::npos || paren + 2 >= line.size() ? '?' : line[paren + 2];
}

// Stops that come right after a resume, in a tight loop: whenever the program
// is stopped, the terminal has the user's modes, and afterwards it reads on.
TEST(SuspendRace, EveryStopLeavesTheUsersModes) {
  constexpr int rounds = 300;
  for (bool in_help : {false, true}) {
    SCOPED_TRACE(in_help ? "help up" : "at a prompt");
    const scratch_dir dir;
    pty_session s;
    pty_options opt;
    opt.cwd = dir.str();
    opt.env = {"TERM=xterm-256color"};
    ASSERT_TRUE(pty_spawn(s, {COVERCAL_BIN, "r.sav"}, opt));
    ASSERT_TRUE(pty_read_until(s, sample_prompt, wait_ms));
    if (in_help) {
      pty_send(s, "\x1bOP");
      ASSERT_TRUE(pty_read_until(s, "INDEX", wait_ms));
    }
    ASSERT_TRUE(wait_modes(s, key_read_modes));
    int raw_stops = 0, lost_stops = 0;
    for (int i = 0; i < rounds; ++i) {
      if (i > 0) {
        pty_signal(s, SIGCONT);
        // The stop lands at every point of the resume: a busy wait swept over
        // 0 to 20 us in steps of 0.2 us, and over 0 to 100 us in steps of 1 us.
        auto until = std::chrono::steady_clock::now() + std::chrono::nanoseconds((i % 100) * (i % 2 ? 200 : 1000));
        while (std::chrono::steady_clock::now() < until) {
        }
      }
      pty_signal(s, SIGTSTP);
      auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
      while (process_state(s.pid) != 'T' && std::chrono::steady_clock::now() < deadline) pty_read(s, 5);
      if (process_state(s.pid) != 'T') {
        ++lost_stops;
        continue;
      }
      termios t{};
      ASSERT_TRUE(pty_termios(s, &t));
      if (!pty_same_modes(t, s.initial)) ++raw_stops;
    }
    std::cout << (in_help ? "help up: " : "at a prompt: ") << raw_stops << " raw and " << lost_stops
              << " lost of " << rounds << " stops\n";
    EXPECT_EQ(raw_stops, 0) << "stops with the program's modes, of " << rounds;
    EXPECT_EQ(lost_stops, 0) << "stops that never came, of " << rounds;
    pty_signal(s, SIGCONT);
    ASSERT_TRUE(wait_modes(s, key_read_modes));
    if (in_help) pty_send(s, "\x1b");
    pty_signal(s, SIGTERM);
    EXPECT_EQ(pty_wait(s, wait_ms), 128 + SIGTERM);
  }
}

// Stops and resumes sent back to back, as fast as a sender can: whatever the
// handler of a stop is doing when a resume comes, the last resume leaves the
// program running, with its modes back, and it answers the question it asked.
TEST(SuspendStorm, LastResumeLeavesTheProgramRunning) {
  constexpr int runs = 24, pairs = 20;
  int left_stopped = 0;
  for (int run = 0; run < runs; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const scratch_dir dir;
    pty_session s;
    pty_options opt;
    opt.cwd = dir.str();
    opt.env = {"TERM=xterm-256color"};
    ASSERT_TRUE(pty_spawn(s, {PCTLIMIT_BIN, "r.sav"}, opt));
    ASSERT_TRUE(pty_read_until(s, "\x1b[6n\x1b[c", wait_ms));
    pty_send(s, "\x1b[1;1R\x1b[?62;22c");  // the cursor's place, at once
    ASSERT_TRUE(pty_read_until(s, "Enter Percentile Level: ", wait_ms));
    ASSERT_TRUE(wait_modes(s, key_read_modes));
    for (int i = 0; i < pairs; ++i) {
      kill(s.pid, SIGTSTP);
      kill(s.pid, SIGCONT);
    }
    pty_send(s, "95\r");
    if (!pty_read_until(s, "Enter Sample Size: ", wait_ms)) {
      std::cout << "run " << run << ": no answer, process state " << process_state(s.pid) << "\n";
      ++left_stopped;
      continue;
    }
    EXPECT_NE(process_state(s.pid), 'T');
    EXPECT_TRUE(wait_modes(s, key_read_modes)) << "the program's modes are back";
    pty_signal(s, SIGTERM);
    EXPECT_EQ(pty_wait(s, wait_ms), 128 + SIGTERM);
  }
  EXPECT_EQ(left_stopped, 0) << "runs left stopped after the last resume, of " << runs;
}

// A resume while the program ends (a shell's fg or bg, kill -CONT) comes after
// the exit's restore: the terminal stays the user's. A storm of SIGCONT over
// the last answer and the exit hits that moment in most runs.
TEST(ResumeAtExit, LeavesTheUsersModes) {
  constexpr int runs = 6;
  int left_raw = 0;
  for (int run = 0; run < runs; ++run) {
    const scratch_dir dir;
    pty_session s;
    pty_options opt;
    opt.cwd = dir.str();
    // The leak check of a sanitized build stops the program's threads with
    // ptrace at exit, and a storm of SIGCONT keeps that from ever finishing; the
    // storm is about the terminal, so that check is left out here.
    const char* asan = std::getenv("ASAN_OPTIONS");
    opt.env = {"TERM=xterm-256color", std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0"};
    ASSERT_TRUE(pty_spawn(s, {PCTLIMIT_BIN, "r.sav"}, opt));
    for (const char* answer : {"95\r", "59\r", ""}) {
      ASSERT_TRUE(pty_read_until(s, ": ", wait_ms)) << s.output;  // each prompt
      ASSERT_TRUE(wait_modes(s, key_read_modes));
      pty_send(s, answer);
    }
    std::atomic<bool> done{false};
    std::thread storm([&] {
      while (!done) {
        kill(s.pid, SIGCONT);
        std::this_thread::sleep_for(std::chrono::microseconds(50));
      }
    });
    pty_send(s, "90\r");
    const int status = pty_wait(s, wait_ms);
    done = true;
    storm.join();
    ASSERT_EQ(status, 0) << s.output;
    termios t{};
    ASSERT_TRUE(pty_termios(s, &t));
    if (!pty_same_modes(t, s.initial) || keypad_left_in_application_mode(s.output)) ++left_raw;
  }
  EXPECT_EQ(left_raw, 0) << "runs that ended with the program's modes, of " << runs;
}

// Output stopped with Ctrl-S (XOFF) cannot take the restore's bytes: the
// signal still ends the program within a few seconds, with the modes put back.
TEST(StoppedOutput, SignalStillEndsTheProgram) {
  struct { int sig; bool help_up; } cases[] = {{SIGTERM, false}, {SIGHUP, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.sig)) + (c.help_up ? ", help up" : ", at a prompt"));
    const scratch_dir dir;
    pty_session s;
    pty_options opt;
    opt.cwd = dir.str();
    opt.env = {"TERM=xterm-256color"};
    ASSERT_TRUE(pty_spawn(s, {COVERCAL_BIN, "r.sav"}, opt));
    ASSERT_TRUE(pty_read_until(s, sample_prompt, wait_ms));
    if (c.help_up) {
      pty_send(s, "\x1bOP");
      ASSERT_TRUE(pty_read_until(s, "INDEX", wait_ms));
    }
    ASSERT_TRUE(wait_modes(s, key_read_modes));
    pty_read(s, 100);
    pty_send(s, "\x13");
    pty_read(s, 100);
    pty_signal(s, c.sig);
    const int status = pty_wait(s, wait_ms);
    pty_send(s, "\x11");  // output on again, so that a program still waiting can go on
    EXPECT_EQ(status, 128 + c.sig);
    termios t{};
    ASSERT_TRUE(pty_termios(s, &t));
    EXPECT_TRUE(pty_same_modes(t, s.initial));
  }
}

}  // namespace
