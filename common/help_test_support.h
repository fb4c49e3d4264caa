// Helpers for the help tests: a scratch directory with exact-byte files, and
// the screen the user sees at each key wait.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/help_file.h"
#include "common/help_menu.h"
#include "common/help_view.h"
#include "common/key_wait.h"
#include "platform/kit/keyboard.h"
#include "platform/kit/window.h"
#include "platform/pc/screen.h"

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

// Checks a program's built help data: every topic key of its menu exists, every
// page fits the help window, and each menu choice shows the topic headed as given.
class ProgramHelpTest : public HelpFilesTest {
 protected:
  void use(const help_program& program) {
    std::filesystem::current_path(std::string(TEST_BINARY_DIR) + "/bin");
    help_menu_use(&program);
  }
  void TearDown() override {
    help_menu_use(nullptr);
    HelpFilesTest::TearDown();
  }
  static void expect_topics_fit(const help_program& program) {
    ASSERT_EQ(help_init(program.base), 1) << program.base << ".ndx/.hlp not built";
    for (const char* key : program.keys) {
      SCOPED_TRACE(key);
      const help_topic* topic = nullptr;
      for (int i = 0; i < topic_count && !topic; ++i)
        if (std::string(topic_table[i].topic_key, size_t(topic_table[i].key_length)) == key) topic = &topic_table[i];
      ASSERT_NE(topic, nullptr);
      int32_t offset = topic->topic_offset;
      for (int page = 1;; ++page) {
        ASSERT_LE(page, 255);
        int16_t lines = help_read_page(offset);
        EXPECT_GE(lines, 1);
        EXPECT_LE(lines, 22);
        for (int i = 0; i < lines; ++i) EXPECT_LE(strlen(page_lines[i]), 78u) << page_lines[i];
        expect_title_centred(page_lines[0]);
        if (help_end) break;
        offset = int32_t(ftell(help_file));
      }
    }
  }
  // A page's title, its first line, stands in the middle of the 78 columns.
  static void expect_title_centred(const std::string& title) {
    const size_t lead = title.find_first_not_of(' ');
    ASSERT_NE(lead, std::string::npos) << "a page without a title";
    const size_t length = title.find_last_not_of(' ') + 1 - lead;
    EXPECT_EQ(lead, (78 - length) / 2) << title;
  }
  // headings[k] is the first line of the topic of choice k + 1 (the sixth is H).
  void expect_choices_show(const char* const (&headings)[6]) {
    const uint16_t choice_keys[6] = {key_code(2, '1'), key_code(3, '2'), key_code(4, '3'),
                                     key_code(5, '4'), key_code(6, '5'), key_code(scan_h, 'h')};
    for (int k = 0; k < 6; ++k) {
      SCOPED_TRACE(headings[k]);
      seen_screens.clear();
      keys({choice_keys[k], key_esc, key_esc, any_key()});
      EXPECT_EQ(help_menu(), 1);
      ASSERT_EQ(seen_screens.size(), 4u);
      pc_screen = seen_screens[1];
      std::string row0 = screen_line(1, 1, 78);
      EXPECT_EQ(row0.substr(row0.find_first_not_of(' ')), headings[k]);
    }
  }
};
