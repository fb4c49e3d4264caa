/*
 * Feeds scripted keys to menu_pick and checks the result together with the marker's row at each
 * key wait. A watcher hung on wait_key searches the screen for the marker and appends its row, so
 * the length of marker_rows is also the number of keys read. The picker's state is global and
 * outlives a call: tests use that to check what a second call remembers, and the fixture closes a
 * menu that is still open.
 */
#include "common/menu.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/key_wait.h"
#include "platform/kit/keyboard.h"
#include "platform/kit/window.h"
#include "platform/pc/screen.h"

extern bool menu_open;
extern int16_t menu_last;

namespace {
// The first two entries are text, so choices 1 to 5 sit at indexes 2 to 6, the scan codes of their
// digits. Entries after index 6 are drawn but lie past last_key, out of the marker's reach.
const menu_item items[] = {
    {1, 2, "         Title", 0},     {2, 2, "             HELP  INDEX", 0},
    {4, 2, "   1. One", 1},          {5, 2, "   2. Two", 2},
    {6, 2, "   3. Three", 3},        {7, 2, "   4. Four", 4},
    {8, 2, "   5. Five", 5},         {10, 2, "   Type a Number", 0},
    {11, 2, "   or move", 0},        {12, 2, "   Use ESC", 0},
    {0, 0, "", 99},
};
const menu_def menu = {2, 6, items};

// The menu window of the help dialogue: frame at (5, 18), interior 40 x 14.
constexpr int top = 6, left = 19;

std::vector<int> marker_rows;  // interior row of the ">>" marker at each key wait

void watch_marker() {
  // -1 is recorded when no marker in its own colours is on screen, so a missing marker fails the
  // comparison too.
  int found = -1;
  for (int r = 0; r < 14; ++r) {
    const screen_cell* c = &pc_screen.cells[top + r][left + 2];
    if (c[0].ch == '>' && c[1].ch == '>' && c[0].attr == 0x74 && c[1].attr == 0x74) found = r;
  }
  marker_rows.push_back(found);
}

uint16_t scan_key(uint8_t scan, uint8_t ch = 0) { return key_code(scan, ch); }

int16_t pick(std::vector<uint16_t> keys, bool close_on_exit = false) {
  kbd_push_keys(keys.data(), keys.size());
  return menu_pick(0, 5, 18, 40, 14, 0x70, 0x17, &menu, close_on_exit);
}

class MenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kbd_reset();
    kbd_feed_input("", 0);  // no standard input: an empty queue reads as Esc
    screen_clear();
    before = pc_screen;
    marker_rows.clear();
    key_wait_watcher = watch_marker;
  }
  void TearDown() override {
    // Left open, the menu would make the next test's first call skip opening and drawing; Esc
    // closes it whatever item is current.
    if (menu_open) pick({key_esc});
    key_wait_watcher = nullptr;
    wn_set_limit(16);
    kbd_reset();
  }
  text_screen before;
};

const uint16_t down = scan_key(scan_down, 0), up = scan_key(scan_up, 0);
const uint16_t enter = key_enter, esc = key_esc;
uint16_t digit(int d) { return key_code(uint8_t(scan_digit1 + d - 1), uint8_t('0' + d)); }

TEST_F(MenuTest, FirstCallDrawsEveryLineWithTheMarkerOnChoiceOne) {
  EXPECT_EQ(pick({scan_key(scan_tab, 9), enter}), 1);
  for (const menu_item* item = items; item->row; ++item) {
    std::string shown;
    // The marker overwrites the first two characters of a choice and is erased with blanks, so the
    // comparison starts at the third.
    for (size_t i = 2; i < strlen(item->text); ++i) shown += char(pc_screen.cells[top + item->row][left + item->col + i].ch);
    EXPECT_EQ(shown, std::string(item->text + 2)) << item->text;
  }
  EXPECT_EQ(pc_screen.cells[top + 4][left + 2].ch, ' ');  // marker erased in the window's colours
  EXPECT_EQ(pc_screen.cells[top + 4][left + 2].attr, 0x70);
  EXPECT_EQ(marker_rows, (std::vector<int>{4, 4}));
}

// Each case starts with the window closed; calls follow one another.
struct pick_call {
  std::vector<uint16_t> keys;
  int16_t result;
  std::vector<int> marker_rows;  // at each key wait
};
struct pick_case {
  const char* name;
  std::vector<pick_call> calls;
};

TEST_F(MenuTest, KeysMoveChooseAndRemember) {
  const uint16_t space = scan_key(scan_space, ' '), bs = scan_key(scan_backspace, 8);
  const uint16_t del = scan_key(scan_del, 0), h = scan_key(scan_h, 'h');
  // Rows 4 to 8 belong to indexes 2 to 6. Five downs from index 2 reach 7, past last_key 6, and
  // wrap to 2, so row 4 comes twice. In the first H case the marker stands on row 7, but H does
  // not store that: the result is 5 + 1 = 6 and the next call starts on row 4.
  const pick_case cases[] = {
      {"digit chooses at once, next call starts there",
       {{{digit(3)}, 3, {4}}, {{enter}, 3, {6}}}},
      {"shifted digit acts by its scan code", {{{key_code(scan_digit1, '!')}, 1, {4}}}},
      {"down wraps from the last to the first",
       {{{down, down, down, down, down, enter}, 1, {4, 5, 6, 7, 8, 4}}}},
      {"up wraps from the first to the last", {{{up, enter}, 5, {4, 8}}}},
      {"backspace, del and left move back", {{{bs, del, scan_key(scan_left), enter}, 3, {4, 8, 7, 6}}}},
      {"space and right move on", {{{space, scan_key(scan_right), enter}, 3, {4, 5, 6}}}},
      {"keypad 2, 8 and point move by their scan codes",
       {{{key_code(scan_down, '2'), key_code(scan_down, '2'), key_code(scan_up, '8'), key_code(scan_del, '.'), enter},
         1, {4, 5, 6, 5, 4}}}},
      {"H gives last value + 1 and leaves the remembered item",
       {{{down, down, down, h}, 6, {4, 5, 6, 7}}, {{enter}, 1, {4}}}},
      {"after Enter, H comes back to the item chosen",
       {{{down, enter}, 2, {4, 5}}, {{down, down, key_code(scan_h, 'H')}, 6, {5, 6, 7}}, {{enter}, 2, {5}}}},
      {"keys that do nothing keep the marker in place",
       {{{scan_key(scan_tab, 9), scan_key(scan_f2), key_code(16, 'q'), enter}, 1, {4, 4, 4, 4}}}},
      {"Esc closes, the next call opens afresh on choice one",
       {{{down, enter}, 2, {4, 5}}, {{esc}, 99, {5}}, {{enter}, 1, {4}}}},
  };
  for (const pick_case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const pick_call& call : c.calls) {
      marker_rows.clear();
      EXPECT_EQ(pick(call.keys), call.result);
      EXPECT_EQ(marker_rows, call.marker_rows);
    }
    // Closing between cases puts the next one back on choice one, since opening resets menu_last.
    if (menu_open) pick({esc});
  }
}

TEST_F(MenuTest, EscRestoresTheScreenAndMenuLastResetsOnOpen) {
  pick({digit(4)});
  EXPECT_TRUE(menu_open);
  // Digit 4 has scan code 5, and menu_last holds that index, not the value 4 that the call
  // returned.
  EXPECT_EQ(menu_last, 5);
  EXPECT_EQ(pick({esc}), 99);
  EXPECT_FALSE(menu_open);
  EXPECT_EQ(wn_open_count(), 0);
  EXPECT_EQ(memcmp(pc_screen.cells, before.cells, sizeof before.cells), 0);
  EXPECT_EQ(pc_screen.cursor_row, before.cursor_row);
  EXPECT_EQ(pc_screen.cursor_col, before.cursor_col);
}

TEST_F(MenuTest, CloseOnExitClosesAfterAChoice) {
  EXPECT_EQ(pick({down, enter}, true), 2);
  EXPECT_FALSE(menu_open);
  EXPECT_EQ(wn_open_count(), 0);
  EXPECT_EQ(pick({enter}, true), 1);  // opened afresh
}

TEST_F(MenuTest, NoWindowMeansEscWithoutDrawing) {
  wn_set_limit(0);
  // The queued Enter stays unread until kbd_reset in TearDown drops it.
  EXPECT_EQ(pick({enter}), 99);
  EXPECT_FALSE(menu_open);
  EXPECT_TRUE(marker_rows.empty());  // no key was read
  EXPECT_EQ(memcmp(pc_screen.cells, before.cells, sizeof before.cells), 0);
}
}  // namespace
