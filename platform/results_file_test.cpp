#include "platform/results_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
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
  if (device) fclose(device);
  fs::remove_all(dir);
}

}  // namespace
