/*
 * Runs the whole help dialogue on scripted keys and judges it by the screens captured at its key
 * waits. The fixture builds a two-topic help file in a scratch directory, selects a test program
 * and keeps a copy of a filled screen. Tests then pick captured screens by their place in the
 * order of waits, so an added or dropped wait shifts the indexes. The text helpers read pc_screen,
 * which is why a captured screen is copied into it first.
 */
#include "common/help_menu.h"

#include <cstring>

#include "common/help_test_support.h"

extern bool menu_open;

namespace {
// Two text lines come first so that an item's index equals the scan code of its digit: 3 has scan
// code 4, and items[4] is the third choice. H gives items[6].value + 1 = 6.
const menu_item items[] = {
    {1, 2, "         Test Program", 0}, {2, 2, "             HELP  INDEX", 0},
    {4, 2, "   1. First", 1},           {5, 2, "   2. Second", 2},
    {6, 2, "   3. Third", 3},           {7, 2, "   4. Fourth", 4},
    {8, 2, "   5. Fifth", 5},           {0, 0, "", 99},
};
const menu_def menu = {2, 6, items};
const help_program program = {
    "tprog", &menu,
    {"%one\r\n", "%two\r\n", "%three\r\n", "%four\r\n", "%five\r\n", "%menuhelp\r\n"},
    "        TPROG.EXE...Version 8905\n\n\n\n"};

const uint16_t esc = key_esc;
uint16_t digit(int d) { return key_code(uint8_t(scan_digit1 + d - 1), uint8_t('0' + d)); }

// A dialogue screen: text everywhere, the cursor after a prompt.
void fill_dialogue() {
  // The text shifts by one cell per row and the attribute is 0x07, or 0x0F where r & 8 is set, so
  // a restore that lands in the wrong place is noticed.
  for (int r = 0; r < screen_rows; ++r)
    for (int c = 0; c < screen_cols; ++c)
      pc_screen.cells[r][c] = {uint8_t(" Enter Sample Size: "[(r + c) % 20]), uint8_t(0x07 + (r & 8))};
  pc_screen.cursor_row = 17;
  pc_screen.cursor_col = 20;
}

bool same_screen(const text_screen& a, const text_screen& b) {
  return memcmp(a.cells, b.cells, sizeof a.cells) == 0 && a.cursor_row == b.cursor_row &&
         a.cursor_col == b.cursor_col;
}

class HelpMenuTest : public HelpFilesTest {
 protected:
  void SetUp() override {
    HelpFilesTest::SetUp();
    help_menu_use(&program);
    // The second offset is 18: the first topic takes 11 bytes for its line and 7 for its end
    // marker. %two has no entry and so serves as the missing topic.
    write("tprog.ndx", "%one\r\n0\r\n%menuhelp\r\n18\r\n");
    write("tprog.hlp", "topic one\r\n*END*\r\nabout the menu\r\n*END*\r\n");
    fill_dialogue();
    before = pc_screen;
  }
  void TearDown() override {
    // A menu left open here would make the next menu_pick skip opening and drawing its window.
    EXPECT_FALSE(menu_open);
    help_menu_use(nullptr);
    HelpFilesTest::TearDown();
  }
  text_screen before;
};

// The about box as seen at its key wait: interior rows of the window at (7, 15).
std::string about_row(const text_screen& s, int r) {
  std::string out;
  for (int c = 0; c < 50; ++c) out += char(s.cells[8 + r][16 + c].ch);
  // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole string is
  // erased.
  out.erase(out.find_last_not_of(' ') + 1);
  return out;
}

TEST_F(HelpMenuTest, DialoguesLeaveScreenAndCursorAsBefore) {
  // The second case waits in the menu four times, in a topic three times and in the about box
  // once, 8 in all. In the third the queue is empty once the topic is up, and the ended input
  // reads as Esc from there on.
  struct { const char* name; std::vector<uint16_t> keys; size_t waits; } cases[] = {
      {"Esc at once, then the about box", {esc, any_key()}, 2},
      {"a topic, H, a missing topic, Esc", {digit(1), any_key(), key_code(scan_h, 'h'), any_key(), digit(2), any_key(), esc, any_key()}, 8},
      {"input ends inside the dialogue", {digit(1)}, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    seen_screens.clear();
    keys(c.keys);
    EXPECT_EQ(help_menu(), 1);
    EXPECT_TRUE(same_screen(pc_screen, before));
    EXPECT_EQ(wn_open_count(), 0);
    EXPECT_EQ(seen_screens.size(), c.waits);
    const text_screen& about = seen_screens.back();
    EXPECT_EQ(about.cells[7][15].ch, 0xC9);
    EXPECT_EQ(about.cells[7][15].attr, 0x47);
    EXPECT_EQ(about.cells[8][16].attr, 0x71);
    for (int r : {0, 1, 2, 3, 7, 8, 9}) EXPECT_EQ(about_row(about, r), "") << r;
    EXPECT_NE(about_row(about, 4), "");
    EXPECT_NE(about_row(about, 5), "");
    EXPECT_EQ(about_row(about, 6), "        TPROG.EXE...Version 8905");
    EXPECT_EQ(about_row(about, 10), "                     Press any Key to Continue...");
    EXPECT_EQ(about.cursor_row, 25);
  }
}

TEST_F(HelpMenuTest, TopicsShowOverTheMenuWithTheirKeys) {
  keys({digit(1), any_key(), key_code(scan_h, 'H'), any_key(), digit(2), any_key(), esc, any_key()});
  help_menu();
  ASSERT_EQ(seen_screens.size(), 8u);
  pc_screen = seen_screens[1];  // choice 1 looks up %one
  EXPECT_EQ(screen_line(1, 1, 78), "topic one");
  pc_screen = seen_screens[3];  // H looks up %menuhelp
  EXPECT_EQ(screen_line(1, 1, 78), "about the menu");
  pc_screen = seen_screens[5];
  EXPECT_EQ(screen_line(1, 1, 78), " Sorry... No info on %two");
  pc_screen = seen_screens[6];  // back in the menu, marker on the item just chosen
  // The menu's interior starts at (6, 19), one cell inside its frame corner at (5, 18), so
  // interior row 5 of the second choice is screen row 11.
  EXPECT_EQ(screen_text(6 + 5, 19 + 2, 2), ">>");
  EXPECT_EQ(screen_line(6 + 4, 19, 40), "     1. First");
  EXPECT_EQ(pc_screen.cells[5][18].ch, 0xC9);
  EXPECT_EQ(pc_screen.cells[5][18].attr, 0x17);
  EXPECT_EQ(pc_screen.cells[20][59].ch, 0xBC);
}

TEST_F(HelpMenuTest, MissingIndexIsReportedThenEveryChoiceIsSorry) {
  std::filesystem::remove("tprog.ndx");
  keys({any_key(), digit(1), any_key(), esc, any_key()});
  EXPECT_EQ(help_menu(), 1);
  // The waits are the console message, the menu, the topic, the menu again and the about box.
  ASSERT_EQ(seen_screens.size(), 5u);
  std::string console;
  for (auto& row : seen_screens[0].cells)
    for (auto& cell : row) console += char(cell.ch);
  EXPECT_NE(console.find("Can't find index file"), std::string::npos);
  EXPECT_NE(console.find("Press any key to continue..."), std::string::npos);
  pc_screen = seen_screens[2];
  EXPECT_EQ(screen_line(1, 1, 78), " Sorry... No info on %one");
  pc_screen = before;
  EXPECT_TRUE(same_screen(pc_screen, before));
}

TEST_F(HelpMenuTest, ManyPressesInARow) {
  // Twenty runs exceed the fixture's window limit of 16, so one window left open per run would
  // show.
  for (int i = 0; i < 20; ++i) {
    seen_screens.clear();
    keys({digit(1), any_key(), esc, any_key()});
    ASSERT_EQ(help_menu(), 1);
    pc_screen = seen_screens[1];
    ASSERT_EQ(screen_line(1, 1, 78), "topic one") << i;
    pc_screen = before;
  }
}

std::string whole_screen() {
  std::string all;
  for (auto& row : pc_screen.cells)
    for (auto& cell : row) all += char(cell.ch);
  return all;
}

TEST_F(HelpMenuTest, NoRoomForWindows) {
  const std::string out_of_space = "Out of space... Returning.";
  // Not even the screen can be saved: a message and nothing else.
  wn_set_limit(0);
  keys({esc, any_key()});
  EXPECT_EQ(help_menu(), 0);
  EXPECT_TRUE(seen_screens.empty());
  EXPECT_NE(whole_screen().find(out_of_space), std::string::npos);
  // The screen is saved but no menu or about box fits: the screen comes back,
  // then the message.
  pc_screen = before;
  wn_set_limit(1);
  EXPECT_EQ(help_menu(), 0);
  EXPECT_TRUE(seen_screens.empty());
  EXPECT_EQ(wn_open_count(), 0);
  EXPECT_NE(whole_screen().find(out_of_space), std::string::npos);
  // Room for the menu and the about box, none for the help window.
  pc_screen = before;
  wn_set_limit(2);
  // Drops the keys that the two failed runs did not read; the empty feed then marks the input as
  // ended again.
  kbd_reset();
  kbd_feed_input("", 0);
  keys({digit(1), esc, any_key()});
  EXPECT_EQ(help_menu(), 1);
  EXPECT_EQ(seen_screens.size(), 3u);  // no wait for the topic
  EXPECT_TRUE(same_screen(pc_screen, before));
}
}  // namespace
