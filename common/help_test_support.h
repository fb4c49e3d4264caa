// Helpers for the help tests: a scratch directory with exact-byte files, and
// the screen the user sees at each key wait.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/help_file.h"
#include "common/key_wait.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/window.h"

// Text of screen row r, columns c to c + n - 1.
inline std::string screen_text(int r, int c = 0, int n = screen_cols) {
  std::string s;
  for (int i = c; i < c + n && i < screen_cols; ++i) s += char(pc_screen.cells[r][i].ch);
  return s;
}

// Text of screen row r without its trailing blanks.
inline std::string screen_line(int r, int c = 0, int n = screen_cols) {
  std::string s = screen_text(r, c, n);
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

// Every screen seen at a key wait of the dialogue.
inline std::vector<text_screen> seen_screens;
inline void remember_screen() { seen_screens.push_back(pc_screen); }

inline uint16_t any_key() { return key_code(30, 'a'); }
inline uint16_t pgup_key() { return key_code(scan_pgup, 0); }

// Runs each test in a fresh directory with scripted keys and no other input.
class HelpFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_dir = std::filesystem::current_path();
    dir = std::filesystem::temp_directory_path() /
          ("help_test." + std::to_string(getpid()) + "." + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    help_reset();
    kbd_reset();
    kbd_feed_input("", 0);
    screen_clear();
    seen_screens.clear();
    key_wait_watcher = remember_screen;
    wn_set_limit(16);
  }
  void TearDown() override {
    key_wait_watcher = nullptr;
    help_reset();
    kbd_reset();
    wn_set_limit(16);
    std::filesystem::current_path(old_dir);
    std::filesystem::remove_all(dir);
    EXPECT_EQ(wn_open_count(), 0);
  }
  static void write(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
  }
  static void keys(std::vector<uint16_t> k) { kbd_push_keys(k.data(), k.size()); }
  std::filesystem::path old_dir, dir;
};
