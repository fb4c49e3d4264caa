// The options before the results-file argument: what each argument list
// prints, on which stream, with which status, and which file it leaves.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct option_run {
  std::string out, err;
  int status = -1;
  std::set<std::string> files;  // what the run left in its empty working directory
};

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream text;
  text << f.rdbuf();
  return text.str();
}

// Runs program with args in an empty directory, input from /dev/null, the
// two output streams into files outside it.
option_run run_in_empty_dir(const char* program, const std::vector<std::string>& args,
                            const char* out_path = nullptr) {
  std::string templ = (fs::temp_directory_path() / "command_line.XXXXXX").string();
  const fs::path top = mkdtemp(templ.data());
  const fs::path work = top / "work";
  fs::create_directory(work);
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(out_path ? out_path : (top / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open((top / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0 || chdir(work.c_str()) != 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<char*> argv{const_cast<char*>(program)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program, argv.data());
    _exit(127);
  }
  option_run r;
  int status = 0;
  waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = slurp(top / "out");
  r.err = slurp(top / "err");
  for (const fs::directory_entry& e : fs::directory_iterator(work))
    r.files.insert(e.path().filename().string());
  fs::remove_all(top);
  return r;
}

enum class shows { usage, version, run };

struct option_case {
  std::vector<std::string> args;
  shows what;
  std::string file;  // the one file left afterwards, "" for none
};

// Each case for both programs; "@" in a file name stands for the program's name.
const option_case option_cases[] = {
    {{"--help"}, shows::usage, ""},
    {{"-h"}, shows::usage, ""},
    {{"--version"}, shows::version, ""},
    {{"--"}, shows::run, "@.sav"},
    {{"--", "--help"}, shows::run, "--help"},
    {{"--", "--"}, shows::run, "--"},
    {{"results.txt"}, shows::run, "results.txt"},
    {{"-x"}, shows::run, "-x"},
    {{"results.txt", "--help"}, shows::run, "results.txt"},
};

std::string with_name(std::string text, const std::string& name) {
  for (size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, name);
  return text;
}

std::string joined(const std::vector<std::string>& args) {
  std::string s;
  for (const std::string& a : args) s += (s.empty() ? "" : " ") + a;
  return s;
}

TEST(CommandLine, OptionsAndResultsFileNames) {
  struct program {
    const char* bin;
    std::string name;
    std::string last_words;  // the closing message of a whole run
  };
  const program programs[] = {
      {COVERCAL_BIN, "covercal", "The above results were also written to outfile: "},
      {PCTLIMIT_BIN, "pctlimit", "PCTLIMIT calculations are complete...EXITING"}};
  for (const auto& [bin, name, last_words] : programs) {
    for (const option_case& c : option_cases) {
      SCOPED_TRACE(name + " " + joined(c.args));
      const option_run r = run_in_empty_dir(bin, c.args);
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.err, "");
      const std::set<std::string> expected_files =
          c.file.empty() ? std::set<std::string>{} : std::set<std::string>{with_name(c.file, name)};
      EXPECT_EQ(r.files, expected_files);
      switch (c.what) {
        case shows::usage:
          EXPECT_EQ(r.out.rfind("Usage: " + name + " [RESULTS-FILE]\n", 0), 0u) << r.out;
          EXPECT_NE(r.out.find(name + ".hlp"), std::string::npos) << "where help is looked for";
          EXPECT_NE(r.out.find("Exit status: 0"), std::string::npos);
          // Every status the program can end with is named (stdout on /dev/full ends with 1).
          EXPECT_NE(r.out.find("standard output cannot be written"), std::string::npos) << r.out;
          break;
        case shows::version:
          EXPECT_EQ(r.out, name + " (pcstats) " PCSTATS_VERSION "\n");
          break;
        case shows::run:
          // The dialogue ran: its banner, the results file it named, no usage.
          EXPECT_EQ(r.out.find("Usage:"), std::string::npos);
          if (c.file == "@.sav")
            EXPECT_NE(r.out.find("Using default outfile name, " + name + ".sav"), std::string::npos);
          else
            EXPECT_NE(r.out.find("The output file will be: " + c.file + "\n"), std::string::npos);
          EXPECT_NE(r.out.find(last_words), std::string::npos);
          break;
      }
    }
  }
}

// Usage or version that cannot be written: status 1 and the reason on standard error.
TEST(CommandLine, OptionOutputThatFailsIsReported) {
  for (const auto& [bin, name] : {std::pair{COVERCAL_BIN, "covercal"}, {PCTLIMIT_BIN, "pctlimit"}}) {
    for (const char* option : {"--help", "--version"}) {
      SCOPED_TRACE(std::string(name) + " " + option + " >/dev/full");
      const option_run r = run_in_empty_dir(bin, {option}, "/dev/full");
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, std::string(name) + ": write error on standard output: No space left on device\n");
      EXPECT_TRUE(r.files.empty());
    }
  }
}

// ./run hands its arguments to the program unchanged, through make and its
// shell; the build folder holds a stand-in covercal that prints them, and a
// stand-in cmake on PATH leaves it be.
TEST(CommandLine, RunScriptPassesArgumentsUnchanged) {
  std::string templ = (fs::temp_directory_path() / "run_script.XXXXXX").string();
  const fs::path top = mkdtemp(templ.data());
  fs::create_directories(top / "build/bin");
  fs::create_directory(top / "stub");
  std::ofstream(top / "build/CMakeCache.txt").flush();
  std::ofstream(top / "build/bin/covercal") << "#!/bin/sh\nfor a; do printf '<%s>\\n' \"$a\"; done\n";
  std::ofstream(top / "stub/cmake") << "#!/bin/sh\nexit 0\n";
  for (const char* f : {"build/bin/covercal", "stub/cmake"}) fs::permissions(top / f, fs::perms::owner_all);
  const std::vector<std::string> args = {"x$y.sav", "it's", "a b", "", "$(id)", "\\", "%q", "*", "$$", "--"};
  std::string command = "PATH='" + (top / "stub").string() + "':\"$PATH\" BUILD='" + (top / "build").string() +
                        "' '" TEST_SOURCE_DIR "/run'";
  std::string wanted;
  for (const std::string& a : args) {
    std::string quoted;
    for (char c : a) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    command += " '" + quoted + "'";
    wanted += "<" + a + ">\n";
  }
  command += " >'" + (top / "out").string() + "' 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  EXPECT_EQ(slurp(top / "out"), wanted);
  fs::remove_all(top);
}

}  // namespace
