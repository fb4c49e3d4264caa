/*
 * Writes byte strings to the text screen through screen_tty_write and checks the characters,
 * attributes and cursor left in pc_screen. That screen is one global, and a wrap may still be
 * pending from an earlier write, so the tests begin with screen_clear. Expected rows are compared
 * as text through row_text.
 */
#include "platform/pc/screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Trailing blanks are cut, so an untouched row reads as "" and a written space at the end cannot
// be told from one.
std::string row_text(int r) {
  std::string s;
  for (const auto& cell : pc_screen.cells[r]) s += char(cell.ch);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

struct tty_case {
  const char* name;
  std::string bytes;
  std::vector<std::string> rows;  // the top rows after the write
  int cursor_row, cursor_col;
};

TEST(ScreenTty, AppliesTerminalRules) {
  const std::string full(80, 'x');
  const tty_case cases[] = {
      {"line feed returns to column 0", "ab\ncd", {"ab", "cd"}, 1, 2},
      {"carriage return", "abc\rX", {"Xbc"}, 0, 1},
      {"tab to the next multiple of 8", "a\tb\tc", {"a       b       c"}, 0, 17},
      {"tab stops at the last column", std::string(78, '-') + "\tZ", {std::string(78, '-') + " Z"}, 0, 79},
      {"backspace, not past column 0", "ab\b\bc\b\b\bd", {"db"}, 0, 1},
      {"wrap after the last column", full + "yz", {full, "yz"}, 1, 2},
      {"a full line then LF adds no empty line", full + "\ny", {full, "y"}, 1, 1},
      {"control bytes show nothing", "a\a\x1b" "b", {"ab"}, 0, 2},
  };
  for (const auto& c : cases) {
    screen_clear();
    screen_tty_write(c.bytes.data(), c.bytes.size());
    for (size_t r = 0; r < c.rows.size(); ++r) EXPECT_EQ(row_text(int(r)), c.rows[r]) << c.name;
    // The row below must be blank too, so text spilling past the expected rows fails.
    EXPECT_EQ(row_text(int(c.rows.size())), "") << c.name;
    EXPECT_EQ(pc_screen.cursor_row, c.cursor_row) << c.name;
    EXPECT_EQ(pc_screen.cursor_col, c.cursor_col) << c.name;
  }
}

TEST(ScreenTty, ScrollsAtTheBottomWithBlankDefaultRow) {
  screen_clear();
  std::string text;
  // Each of the 26 lines ends in a line feed: the first 24 move the cursor to row 24, the last two
  // scroll, so r0 and r1 are lost.
  for (int i = 0; i < 26; ++i) text += "r" + std::to_string(i) + "\n";
  screen_tty_write(text.data(), text.size());
  EXPECT_EQ(row_text(0), "r2");
  EXPECT_EQ(row_text(23), "r25");
  EXPECT_EQ(row_text(24), "");
  EXPECT_EQ(pc_screen.cells[24][0].attr, screen_default_attr);
  EXPECT_EQ(pc_screen.cursor_row, 24);
  EXPECT_EQ(pc_screen.cursor_col, 0);
}

TEST(ScreenTty, WritesInDefaultAttributeAndClampsAHiddenCursor) {
  screen_clear();
  pc_screen.cells[3][4] = {'?', 0x4F};
  pc_screen.cursor_row = 3;
  pc_screen.cursor_col = 4;
  screen_tty_write("A", 1);
  EXPECT_EQ(pc_screen.cells[3][4].ch, 'A');
  EXPECT_EQ(pc_screen.cells[3][4].attr, screen_default_attr);

  pc_screen.cursor_row = 25;  // hidden by the window kit
  pc_screen.cursor_col = 80;
  screen_tty_write("Z", 1);
  EXPECT_EQ(pc_screen.cells[24][79].ch, 'Z');
  EXPECT_EQ(pc_screen.cursor_row, 24);
  EXPECT_EQ(pc_screen.cursor_col, 79);

  // A wrap left pending is dropped once someone else moves the cursor.
  pc_screen.cursor_row = 5;
  pc_screen.cursor_col = 0;
  // Had the wrap from Z survived, q would have gone to row 6 instead.
  screen_tty_write("q", 1);
  EXPECT_EQ(pc_screen.cells[5][0].ch, 'q');
  screen_clear();
}

}  // namespace
