#include "platform/files/results_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string contents(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// Two opens of one file stand for two runs: flock locks belong to the open
// file, so they exclude each other within one process as between processes.
TEST(ResultsFile, OpensLockedAndTruncatesOnlyWhenFree) {
  fs::path dir = fs::temp_directory_path() / ("results_file_test." + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path file = dir / "r.sav";
  struct {
    const char* name;
    const char* before;  // the file's content before the second open; nullptr: no file
    bool held;           // a first open holds the file meanwhile
    int error;           // expected error of the second open; 0: it opens
    const char* after;   // the file's content after the second open
  } cases[] = {
      {"new file", nullptr, false, 0, ""},
      {"old file is truncated", "old results\n", false, 0, ""},
      {"held file is left alone", "", true, results_file_in_use, "first run's line\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(file);
    if (c.before) std::ofstream(file) << c.before;
    int error = 0;
    FILE* first = nullptr;
    if (c.held) {
      first = results_file_open(file.c_str(), &error);
      ASSERT_NE(first, nullptr);
      fputs("first run's line\n", first);
      fflush(first);
    }
    error = 0;
    FILE* second = results_file_open(file.c_str(), &error);
    EXPECT_EQ(second != nullptr, c.error == 0);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(contents(file), c.after);
    if (second) fclose(second);
    if (first) {
      fclose(first);  // the lock goes with the file: the next run may have it
      FILE* next = results_file_open(file.c_str(), &error);
      EXPECT_NE(next, nullptr);
      if (next) fclose(next);
      EXPECT_EQ(contents(file), "");
    }
  }
  int error = 0;
  EXPECT_EQ(results_file_open((dir / "nodir" / "r.sav").c_str(), &error), nullptr);
  EXPECT_EQ(error, ENOENT);
  FILE* device = results_file_open("/dev/null", &error);  // no file to truncate: written as "w" does
  EXPECT_NE(device, nullptr);
  FILE* again = results_file_open("/dev/null", &error);  // a device is not held by the run writing it
  EXPECT_NE(again, nullptr);
  if (again) fclose(again);
  if (device) fclose(device);
  fs::remove_all(dir);
}

// A FIFO without a reader cannot take results: the open fails at once instead
// of waiting for ever; with a reader it opens and the reader gets the lines.
TEST(ResultsFile, FifoOpensOnlyWithAReader) {
  fs::path dir = fs::temp_directory_path() / ("results_fifo_test." + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path fifo = dir / "r.sav";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // An open that waits is cut off by an alarm after two seconds (EINTR).
  struct sigaction wake {};
  wake.sa_handler = [](int) {};
  sigaction(SIGALRM, &wake, nullptr);
  alarm(2);
  int error = 0;
  EXPECT_EQ(results_file_open(fifo.c_str(), &error), nullptr);
  alarm(0);
  signal(SIGALRM, SIG_DFL);
  EXPECT_EQ(error, ENXIO);
  int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  FILE* f = results_file_open(fifo.c_str(), &error);
  ASSERT_NE(f, nullptr);
  fputs("line\n", f);
  fclose(f);
  char got[16] = {};
  EXPECT_EQ(read(reader, got, sizeof got), 5);
  EXPECT_STREQ(got, "line\n");
  close(reader);
  fs::remove_all(dir);
}

// Results named for the file standard output already writes (/dev/stdout, or
// the file the shell sent it to) go in after what was written there, in
// order; nothing is truncated or overwritten.
TEST(ResultsFile, StandardOutputsOwnFileKeepsTheDialogue) {
  fs::path dir = fs::temp_directory_path() / ("results_stdout_test." + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path out = dir / "out.txt";
  for (const std::string& name : {std::string("/dev/stdout"), out.string()}) {
    SCOPED_TRACE(name);
    fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    const int file = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(file, 0);
    dup2(file, STDOUT_FILENO);
    close(file);
    ASSERT_EQ(write(STDOUT_FILENO, "dialogue\n", 9), 9);
    int error = 0;
    FILE* results = results_file_open(name.c_str(), &error);
    if (results) {
      fputs("results\n", results);
      fflush(results);
    }
    const bool more = write(STDOUT_FILENO, "more\n", 5) == 5;
    if (results) fclose(results);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    ASSERT_NE(results, nullptr) << error;
    EXPECT_TRUE(more);
    EXPECT_EQ(contents(out), "dialogue\nresults\nmore\n");
  }
  fs::remove_all(dir);
}

}  // namespace
