// Where the output goes when something around the programs fails: closed
// standard descriptors, a full standard output, a results file that cannot be
// opened or that another run holds.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>
#include "support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

const std::string covercal_answers = "100\n5\n96\n        ";  // three answers, eight key waits
const std::string pctlimit_answers = "95\n59\n90\n";

// A program started with its standard streams on pipes, or as the caller says.
struct child_run {
  pid_t pid = -1;
  int in = -1, out = -1, err = -1;  // our ends of the pipes; -1 where none
  std::string output, errors;       // what it wrote so far
  int status = -1;                  // exit code, or 128 + signal number
};

struct start_options {
  int closed_fd = -1;         // this standard descriptor is closed in the program
  const char* stdout_path = nullptr;  // standard output on this file instead of a pipe
  int stdout_room = -1;       // the output pipe is filled up to this many free bytes
  const char* stdin_path = nullptr;   // standard input from this file (in the folder) instead of a pipe
};

void start(child_run& c, const char* program, const std::vector<std::string>& args, const fs::path& dir,
           const start_options& opt = {}) {
  int in[2], out[2], err[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  ASSERT_EQ(pipe(err), 0);
  if (opt.stdout_room >= 0) {
    std::string fill(size_t(fcntl(out[1], F_GETPIPE_SZ) - opt.stdout_room), '.');
    ASSERT_EQ(write(out[1], fill.data(), fill.size()), ssize_t(fill.size()));
  }
  c.pid = fork();
  if (c.pid == 0) {
    signal(SIGPIPE, SIG_DFL);
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    if (opt.stdout_path) {
      int fd = open(opt.stdout_path, O_WRONLY);
      dup2(fd, 1);
      close(fd);
    }
    if (opt.closed_fd >= 0) close(opt.closed_fd);
    if (chdir(dir.c_str()) != 0) _exit(127);
    if (opt.stdin_path) {
      int fd = open(opt.stdin_path, O_RDONLY);
      dup2(fd, 0);
      close(fd);
    }
    std::vector<char*> argv{const_cast<char*>(program)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program, argv.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  c.in = in[1];
  c.out = out[0];
  c.err = err[0];
}

// Reads what is ready on the output pipes within timeout_ms; false once both have ended.
bool pump(child_run& c, int timeout_ms) {
  pollfd fds[2] = {{c.out, POLLIN, 0}, {c.err, POLLIN, 0}};
  std::string* sinks[2] = {&c.output, &c.errors};
  int* ends[2] = {&c.out, &c.err};
  if (c.out < 0 && c.err < 0) return false;
  if (poll(fds, 2, timeout_ms) <= 0) return true;
  for (int i = 0; i < 2; ++i) {
    if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
    char chunk[4096];
    ssize_t n = read(fds[i].fd, chunk, sizeof chunk);
    if (n > 0) {
      sinks[i]->append(chunk, size_t(n));
    } else {
      close(*ends[i]);
      *ends[i] = -1;
    }
  }
  return true;
}

// Waits until the program has written text on standard output.
bool read_until(child_run& c, const std::string& text) {
  for (int i = 0; i < 500 && c.output.find(text) == std::string::npos; ++i)
    if (!pump(c, 10)) break;
  return c.output.find(text) != std::string::npos;
}

// Sends the rest of the input, ends it and waits for the program to end.
void finish(child_run& c, const std::string& input) {
  for (size_t at = 0; at < input.size();) {
    ssize_t n = write(c.in, input.data() + at, input.size() - at);
    if (n <= 0) break;
    at += size_t(n);
  }
  close(c.in);
  c.in = -1;
  for (int i = 0; i < 3000 && pump(c, 10);) ++i;
  if (c.out >= 0 || c.err >= 0) kill(c.pid, SIGKILL);  // a hung program fails the test
  for (int* fd : {&c.out, &c.err})
    if (*fd >= 0) close(*fd);
  int st = 0;
  waitpid(c.pid, &st, 0);
  c.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

child_run run(const char* program, const std::vector<std::string>& args, const std::string& input,
              const fs::path& dir, const start_options& opt = {}) {
  child_run c;
  start(c, program, args, dir, opt);
  finish(c, input);
  return c;
}

// The results file of an undisturbed run with that input.
std::string reference_results(const char* program, const std::string& input) {
  scratch_dir dir;
  child_run c = run(program, {"r.txt"}, input, dir.path);
  EXPECT_EQ(c.status, 0);
  return dir.read("r.txt");
}

// The descriptor on which the program holds path open, waiting up to 5 s; -1 if none.
int descriptor_of(pid_t pid, const fs::path& path) {
  const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
  for (int i = 0; i < 500; ++i) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(fds, ec)) {
      std::error_code gone;
      if (fs::read_symlink(e.path(), gone) == path) return std::stoi(e.path().filename().string());
    }
    usleep(10000);
  }
  return -1;
}

// Each standard descriptor closed, one at a time: the results file does not
// take its place, and it holds exactly the results. The program is looked at
// while it waits with the file open: at its first prompt, or, with no input at
// all, in its first write after the open, on a pipe filled up to that point.
TEST(ClosedDescriptors, ResultsFileTakesNoneOfThem) {
  for (int fd : {0, 1, 2}) {
    SCOPED_TRACE("descriptor " + std::to_string(fd) + " closed");
    const std::string input = fd == 0 ? "" : covercal_answers;
    scratch_dir ref_dir, dir;
    const child_run ref = run(COVERCAL_BIN, {"r.txt"}, input, ref_dir.path);
    start_options opt;
    opt.closed_fd = fd;
    if (fd == 0) opt.stdout_room = int(ref.output.find("\nNOTE:"));
    child_run r;
    ASSERT_NO_FATAL_FAILURE(start(r, COVERCAL_BIN, {"r.txt"}, dir.path, opt));
    EXPECT_GT(descriptor_of(r.pid, fs::canonical(dir.path) / "r.txt"), 2);
    finish(r, input);
    EXPECT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(dir.read("r.txt"), ref_dir.read("r.txt"));
  }
}

// A standard output that fails is told once on standard error and fails the
// run; the results file is written as usual.
TEST(FullStandardOutput, ToldOnceWithStatusOne) {
  struct { const char* program; const char* name; std::string input; } cases[] = {
      {COVERCAL_BIN, "covercal", covercal_answers},
      {PCTLIMIT_BIN, "pctlimit", pctlimit_answers},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_dir dir;
    start_options opt;
    opt.stdout_path = "/dev/full";
    child_run r = run(c.program, {"r.txt"}, c.input, dir.path, opt);
    EXPECT_EQ(r.errors, std::string(c.name) + ": write error on standard output: No space left on device\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(dir.read("r.txt"), reference_results(c.program, c.input));
  }
}

// A results file that cannot be written is not claimed as written; the
// standard-error line says so instead.
TEST(FullResultsFile, NotClaimedAsWritten) {
  scratch_dir dir;
  child_run r = run(COVERCAL_BIN, {"/dev/full"}, covercal_answers, dir.path);
  EXPECT_EQ(r.output.find("were also written"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Confidence in minimum content  99.0% was"), std::string::npos) << r.output;
  EXPECT_EQ(r.errors, "covercal: the results could not be written to /dev/full: No space left on device\n");
  EXPECT_EQ(r.status, 1);
}

// The program's notices stay as they are; one line on standard error gives the reason.
TEST(ResultsFileOpen, FailureGivesTheReason) {
  struct { const char* program; const char* name; const char* file; bool default_fails; } cases[] = {
      {COVERCAL_BIN, "covercal", "nodir/r.txt", false},
      {PCTLIMIT_BIN, "pctlimit", "nodir/r.txt", true},
      {COVERCAL_BIN, "covercal", "ro/r.txt", false},
      {PCTLIMIT_BIN, "pctlimit", "ro/r.txt", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.file + (c.default_fails ? ", default fails too" : ""));
    scratch_dir dir;
    fs::create_directory(dir.path / "ro");
    fs::permissions(dir.path / "ro", fs::perms::owner_read | fs::perms::owner_exec);
    std::string default_name = std::string(c.name) + ".sav";
    if (c.default_fails) fs::create_directory(dir.path / default_name);
    // The reason this system gives for the same open (root may write anywhere).
    int fd = open((dir.path / c.file).c_str(), O_WRONLY | O_CREAT, 0666);
    if (fd >= 0) {
      close(fd);
      std::cout << "skipped: " << c.file << " can be opened here\n";
      continue;
    }
    std::string reason = strerror(errno);
    child_run r = run(c.program, {c.file}, "", dir.path);
    std::string expected_out = std::string("\t\tCannot open outfile: ") + c.file + "\n";
    std::string expected_err = std::string(c.name) + ": cannot open " + c.file + ": " + reason + "\n";
    if (c.default_fails) {
      expected_out += "\t\tCannot open default outfile, " + default_name + "\n";
      expected_err += std::string(c.name) + ": cannot open " + default_name + ": Is a directory\n";
    } else {
      expected_out += "\t\tUsing default outfile name, " + default_name + "\n\n";
    }
    EXPECT_NE(r.output.find(expected_out), std::string::npos) << r.output;
    EXPECT_EQ(r.errors, expected_err);
    EXPECT_EQ(r.status, c.default_fails ? 1 : 0);
  }
}

// A results file that is also standard input would be truncated before its
// answers are read, or, as a pipe, get the summary back as keys and never see
// its input end: it is refused like a file that cannot be opened, the answers
// are taken whole and the results go to the default file.
TEST(ResultsFileOpen, StandardInputIsNotOverwritten) {
  struct { const char* program; const char* name; std::string answers; const char* arg; bool pipe; } cases[] = {
      {COVERCAL_BIN, "covercal", covercal_answers, "ans.txt", false},
      {COVERCAL_BIN, "covercal", covercal_answers, "/dev/stdin", false},
      {COVERCAL_BIN, "covercal", covercal_answers, "/dev/stdin", true},
      {PCTLIMIT_BIN, "pctlimit", pctlimit_answers, "ans.txt", false},
      {PCTLIMIT_BIN, "pctlimit", pctlimit_answers, "/dev/stdin", false},
      {PCTLIMIT_BIN, "pctlimit", pctlimit_answers, "/dev/stdin", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.arg + (c.pipe ? " from a pipe" : " < ans.txt"));
    scratch_dir dir;
    std::ofstream(dir.path / "ans.txt") << c.answers;
    start_options opt;
    if (!c.pipe) opt.stdin_path = "ans.txt";
    child_run r = run(c.program, {c.arg}, c.pipe ? c.answers : "", dir.path, opt);
    const std::string default_name = std::string(c.name) + ".sav";
    EXPECT_EQ(dir.read("ans.txt"), c.answers);
    EXPECT_EQ(r.errors, std::string(c.name) + ": cannot open " + c.arg + ": it is the program's standard input\n");
    EXPECT_NE(r.output.find(std::string("\t\tCannot open outfile: ") + c.arg + "\n\t\tUsing default outfile name, " +
                            default_name + "\n\n"),
              std::string::npos)
        << r.output;
    EXPECT_EQ(dir.read(default_name), reference_results(c.program, c.answers));
    EXPECT_EQ(r.status, 0);
  }
  // The default file as standard input: no file is left to write, as when it cannot be opened.
  scratch_dir dir;
  std::ofstream(dir.path / "covercal.sav") << covercal_answers;
  start_options opt;
  opt.stdin_path = "covercal.sav";
  child_run r = run(COVERCAL_BIN, {}, "", dir.path, opt);
  EXPECT_EQ(dir.read("covercal.sav"), covercal_answers);
  EXPECT_EQ(r.errors, "covercal: cannot open covercal.sav: it is the program's standard input\n");
  EXPECT_EQ(r.status, 1);
}

// Two runs on one results file: the first keeps it whole; the second takes it
// as a file that cannot be opened and falls back to the default file, or ends
// when the default file is the one held.
TEST(TwoRuns, SecondFallsBackAndFirstFileStaysWhole) {
  struct {
    const char* program;
    const char* name;
    std::vector<std::string> args;
    std::string first_input, second_input;
    const char* prompt;
  } cases[] = {
      {COVERCAL_BIN, "covercal", {"r.txt"}, covercal_answers, "20\n3\n17\n        ", "Enter Sample Size: "},
      {PCTLIMIT_BIN, "pctlimit", {"r.txt"}, pctlimit_answers, "50\n10\n50\n", "Enter Percentile Level: "},
      {COVERCAL_BIN, "covercal", {}, covercal_answers, "20\n3\n17\n        ", "Enter Sample Size: "},
      {PCTLIMIT_BIN, "pctlimit", {}, pctlimit_answers, "50\n10\n50\n", "Enter Percentile Level: "},
  };
  for (const auto& c : cases) {
    const bool named = !c.args.empty();
    const std::string held = named ? "r.txt" : std::string(c.name) + ".sav";
    SCOPED_TRACE(std::string(c.name) + " on " + held);
    scratch_dir dir;
    child_run first;
    ASSERT_NO_FATAL_FAILURE(start(first, c.program, c.args, dir.path));
    ASSERT_TRUE(read_until(first, c.prompt)) << first.output;  // the file is open and held

    child_run second = run(c.program, c.args, c.second_input, dir.path);
    EXPECT_EQ(second.errors, std::string(c.name) + ": cannot open " + held + ": in use by another run\n");
    if (named) {
      EXPECT_NE(second.output.find("\t\tCannot open outfile: r.txt\n\t\tUsing default outfile name, " +
                                   std::string(c.name) + ".sav\n\n"),
                std::string::npos)
          << second.output;
      EXPECT_EQ(second.status, 0);
      std::string fallback = dir.read(std::string(c.name) + ".sav");
      EXPECT_EQ(fallback, reference_results(c.program, c.second_input));
    } else {
      EXPECT_NE(second.output.find("\t\tCannot open default outfile, " + held + "\n"), std::string::npos)
          << second.output;
      EXPECT_EQ(second.status, 1);
    }

    finish(first, c.first_input);
    EXPECT_EQ(first.status, 0) << first.errors;
    EXPECT_EQ(dir.read(held), reference_results(c.program, c.first_input));
  }
}

}  // namespace
