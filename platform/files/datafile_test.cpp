/*
 * Checks the search order of datafile_open by writing a different text into each folder and
 * reading back which file was opened. The fixture gives each test a working directory of its own,
 * and process ids in the names keep simultaneous runs apart.
 */
#include "platform/files/datafile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {
std::string first_line(FILE* f) {
  // Starts empty, so a null or empty file yields "" and a failed open shows as a mismatch.
  char buf[64] = "";
  if (f && fgets(buf, sizeof buf, f)) {}
  if (f) fclose(f);
  return buf;
}

void write(const fs::path& p, const char* text) { std::ofstream(p) << text; }

// Runs in a fresh directory and goes back to the old one afterwards.
class DatafileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old = fs::current_path();
    dir = fs::temp_directory_path() / ("datafile_test." + std::to_string(getpid()));
    fs::create_directories(dir);
    fs::current_path(dir);
    beside = fs::path(datafile_exe_dir()) / ("datafile_test_" + std::to_string(getpid()) + ".ndx");
  }
  void TearDown() override {
    // The old directory comes back first, so that the one being removed is no longer current.
    fs::current_path(old);
    fs::remove_all(dir);
    // Removing a file that was never written is no error, so tests that leave it out need no
    // special case.
    fs::remove(beside);
  }
  fs::path old, dir, beside;
};

TEST_F(DatafileTest, CurrentDirectoryFirstThenBesideTheExecutable) {
  std::string name = beside.filename().string();
  // Nothing has that name yet, so the later hits must come from the files written here.
  EXPECT_EQ(datafile_open(name.c_str(), "rb"), nullptr);
  write(beside, "beside\n");
  EXPECT_EQ(first_line(datafile_open(name.c_str(), "rb")), "beside\n");
  // The file beside the executable is still there, so reading "here" proves the order and not just
  // the presence.
  write(dir / name, "here\n");
  EXPECT_EQ(first_line(datafile_open(name.c_str(), "rb")), "here\n");
}

TEST_F(DatafileTest, ShareFolderBesideTheExecutablesFolder) {
  fs::path share = fs::path(datafile_exe_dir()) / ".." / "share" / "pcstats";
  // Remembered so that only a folder this test created is taken away again.
  bool made = !fs::exists(share);
  fs::create_directories(share);
  fs::path file = share / beside.filename();
  write(file, "installed\n");
  EXPECT_EQ(first_line(datafile_open(beside.filename().c_str(), "rb")), "installed\n");
  fs::remove(file);
  std::error_code left_in_use;  // folders other runs still use stay
  if (made) {
    // remove refuses a folder that is not empty, and with the error code given it does so without
    // throwing.
    fs::remove(share, left_in_use);
    fs::remove(share.parent_path(), left_in_use);
  }
}

TEST_F(DatafileTest, NamesWithAFolderAreNotSearched) {
  write(beside, "beside\n");
  // The bare name would be found beside the executable; the slash alone turns the search off.
  std::string name = "./" + beside.filename().string();
  EXPECT_EQ(datafile_open(name.c_str(), "rb"), nullptr);
}

TEST_F(DatafileTest, ExecutableFolderIsWhereThisTestRuns) {
  // Relies on the test executable being called platform_files_tests.
  EXPECT_TRUE(fs::exists(fs::path(datafile_exe_dir()) / "platform_files_tests"));
}
}  // namespace
