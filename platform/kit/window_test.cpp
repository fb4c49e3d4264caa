/*
 * Checks the window kit through the shared pc_screen: a test opens windows, writes into them,
 * reads screen cells back and closes them, then usually compares the screen with the copy taken in
 * SetUp. The kit's window stack and limit live as long as the process, so each test has to close
 * what it opens or the next one inherits it. One test plays random operations against a simple
 * model of stacked windows. Calls with a bad handle end the process, so they run in a forked child
 * whose output and exit status are examined.
 */
#include "platform/kit/window.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/pc/screen.h"
#include "platform/term/term_facts.h"

namespace {
// A screen where every cell differs from its neighbours, cursor at (3, 7).
void fill_pattern() {
  // The letter steps by 1 along a row and by 7 down a column, modulo 26, so content put back one
  // cell off is noticed; (0,0) is 'A' with attribute 1, (1,0) is 'H' with attribute 2.
  for (int r = 0; r < screen_rows; ++r)
    for (int c = 0; c < screen_cols; ++c)
      pc_screen.cells[r][c] = screen_cell{uint8_t('A' + (r * 7 + c) % 26), uint8_t(r % 8 + 1)};
  pc_screen.cursor_row = 3;
  pc_screen.cursor_col = 7;
}

// Compares characters and attributes of the whole screen but not the cursor, which tests check
// separately.
bool same_cells(const text_screen& a, const text_screen& b) {
  return memcmp(a.cells, b.cells, sizeof a.cells) == 0;
}

// Characters only, attributes ignored. Nothing is clipped, so c + n must stay within the row.
std::string row_text(int r, int c, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += char(pc_screen.cells[r][c + i].ch);
  return s;
}

class KitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The limit is process-wide, and a test that lowered it may have stopped at a failed ASSERT
    // before raising it again.
    wn_set_limit(16);
    fill_pattern();
    before = pc_screen;
  }
  void TearDown() override { EXPECT_EQ(wn_open_count(), 0) << "a test left a window open"; }
  text_screen before;
};

TEST_F(KitTest, PopupDrawsFrameAndInteriorAndCloseRestoresCellsAndCursor) {
  // The interior of 40 by 14 plus the frame covers rows 5 to 20 and columns 18 to 59.
  wn_handle w = wn_popup(0, 5, 18, 40, 14, 0x70, 0x17);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(wn_open_count(), 1);
  // A popup hides the cursor by parking it at (25, 80), one past the last row and column.
  EXPECT_EQ(pc_screen.cursor_row, 25);
  EXPECT_EQ(pc_screen.cursor_col, 80);
  // The four corners, a cell of each side, two opposite interior corners, then cells just outside
  // the frame that must still hold the pattern.
  struct { int r, c; uint8_t ch, attr; } cells[] = {
      {5, 18, 0xC9, 0x17},  {5, 59, 0xBB, 0x17},  {20, 18, 0xC8, 0x17}, {20, 59, 0xBC, 0x17},
      {5, 30, 0xCD, 0x17},  {20, 40, 0xCD, 0x17}, {12, 18, 0xBA, 0x17}, {12, 59, 0xBA, 0x17},
      {6, 19, ' ', 0x70},   {19, 58, ' ', 0x70},  {4, 18, before.cells[4][18].ch, before.cells[4][18].attr},
      {21, 59, before.cells[21][59].ch, before.cells[21][59].attr},
      {12, 17, before.cells[12][17].ch, before.cells[12][17].attr},
      {12, 60, before.cells[12][60].ch, before.cells[12][60].attr},
  };
  for (const auto& e : cells) {
    EXPECT_EQ(pc_screen.cells[e.r][e.c].ch, e.ch) << e.r << "," << e.c;
    EXPECT_EQ(pc_screen.cells[e.r][e.c].attr, e.attr) << e.r << "," << e.c;
  }
  wn_close(w);
  EXPECT_EQ(wn_open_count(), 0);
  EXPECT_TRUE(same_cells(pc_screen, before));
  EXPECT_EQ(pc_screen.cursor_row, 3);
  EXPECT_EQ(pc_screen.cursor_col, 7);
}

TEST_F(KitTest, PutsCutsAtTheEdgeAndRefusesRowsOutside) {
  // Interior row 0 is screen row 3, and interior columns 0 to 5 are screen columns 11 to 16, with
  // the right border at 17.
  wn_handle w = wn_popup(0, 2, 10, 6, 3, 0x70, 0x17);
  EXPECT_EQ(wn_puts(w, 0, 2, "abcdefgh"), 1);  // 4 columns left
  EXPECT_EQ(row_text(3, 11, 6), "  abcd");
  EXPECT_EQ(pc_screen.cells[3][17].ch, 0xBA);  // frame untouched
  EXPECT_EQ(wn_puts(w, 3, 0, "zz"), 0);        // below the interior
  EXPECT_EQ(wn_puts(w, -1, 0, "zz"), 0);
  EXPECT_EQ(pc_screen.cells[2][11].ch, 0xCD);
  EXPECT_EQ(pc_screen.cells[6][11].ch, 0xCD);
  EXPECT_EQ(wn_putsa(w, 1, 0, "a\nb\x1b", 0x4E), 1);  // control bytes are cells too
  EXPECT_EQ(row_text(4, 11, 4), std::string("a\nb\x1b"));
  EXPECT_EQ(pc_screen.cells[4][11].attr, 0x4E);
  wn_puts(w, 2, 0, "x");
  EXPECT_EQ(pc_screen.cells[5][11].attr, 0x70);  // putsa left the window attribute alone
  EXPECT_EQ(pc_screen.cursor_row, 25);           // tracking off: cursor stays hidden
  wn_close(w);
  EXPECT_TRUE(same_cells(pc_screen, before));
}

TEST_F(KitTest, PrintfScrollsOnTheLastRowAndDropsBeyondTheEdge) {
  wn_handle w = wn_popup(0, 0, 0, 5, 3, 0x71, 0x47);
  // "ef" sits on the last row, 2, when the third line feed comes, so the rows move up, "ab" is
  // lost and "gh" takes the emptied row.
  wn_printf(w, "ab\ncd\nef\ngh");  // the third line feed scrolls once
  EXPECT_EQ(row_text(1, 1, 5), "cd   ");
  EXPECT_EQ(row_text(2, 1, 5), "ef   ");
  EXPECT_EQ(row_text(3, 1, 5), "gh   ");
  EXPECT_EQ(pc_screen.cells[3][3].attr, 0x71);
  wn_printf(w, "\rXYZ1234");  // wrap is off: "34" is dropped
  EXPECT_EQ(row_text(3, 1, 5), "XYZ12");
  EXPECT_EQ(pc_screen.cells[3][6].ch, 0xBA);
  wn_wrap(w, true);
  // Row 0 holds "cd" after the scroll. From column 3 only "pq" fits, and "rs" then overwrites "ef"
  // on row 1.
  wn_locate(w, 0, 3);
  wn_printf(w, "pqrs");  // continues at the start of the next row
  EXPECT_EQ(row_text(1, 1, 5), "cd pq");
  EXPECT_EQ(row_text(2, 1, 5), "rs   ");
  wn_clr(w);
  // No wn_locate is needed: wn_clr also sends the text cursor back to (0, 0).
  wn_printf(w, "k");
  EXPECT_EQ(row_text(1, 1, 5), "k    ");
  EXPECT_EQ(row_text(3, 1, 5), "     ");
  std::string long_text(300, 'w');
  wn_locate(w, 0, 0);
  EXPECT_EQ(wn_printf(w, "%s", long_text.c_str()), 255);  // at most 255 characters
  EXPECT_EQ(pc_screen.cursor_row, 25);
  wn_close(w);
  EXPECT_TRUE(same_cells(pc_screen, before));
}

TEST_F(KitTest, SyncMovesTheScreenCursorWithTheTextCursor) {
  wn_handle w = wn_popup(0, 4, 10, 20, 5, 0x70, 0x17);
  wn_sync(w, true);
  // Screen row 4 + 1 + 2 = 7 and column 10 + 1 + 3 = 14, the 1 being the frame.
  wn_locate(w, 2, 3);
  EXPECT_EQ(pc_screen.cursor_row, 7);
  EXPECT_EQ(pc_screen.cursor_col, 14);
  wn_printf(w, "ab");
  EXPECT_EQ(pc_screen.cursor_col, 16);
  wn_close(w);
  EXPECT_EQ(pc_screen.cursor_row, 3);
  EXPECT_EQ(pc_screen.cursor_col, 7);
}

TEST_F(KitTest, CursorServicesClampAndHide) {
  // The upper bounds are 25 and 80, not 24 and 79, because the hidden position has to pass through
  // wn_setcursor unchanged.
  struct { int16_t row, col, want_row, want_col; } cases[] = {
      {10, 20, 10, 20}, {-3, -1, 0, 0}, {30, 99, 25, 80}, {25, 80, 25, 80}};
  for (const auto& c : cases) {
    wn_setcursor(0, c.row, c.col);
    int16_t r, col;
    wn_getcursor(0, &r, &col);
    EXPECT_EQ(r, c.want_row);
    EXPECT_EQ(col, c.want_col);
  }
  wn_setcursor(0, 1, 1);
  wn_hidecursor();
  EXPECT_EQ(pc_screen.cursor_row, 25);
  EXPECT_EQ(pc_screen.cursor_col, 80);
}

TEST_F(KitTest, SnapshotSavesTheWholeScreenAndRestoreBringsItBack) {
  // Sizes are interior sizes even though a snapshot draws no frame: 78 by 23 plus the border cells
  // is the full 80 by 25.
  wn_handle s = wn_snapshot(0, 0, 0, 78, 23);
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(same_cells(pc_screen, before));  // nothing drawn
  for (auto& row : pc_screen.cells)
    for (auto& cell : row) cell = screen_cell{'#', 0x4F};
  pc_screen.cursor_row = 24;
  pc_screen.cursor_col = 0;
  wn_handle w = wn_popup(0, 10, 10, 10, 2, 0x70, 0x17);
  // Under an open window the snapshot is lifted first: the window stays in view
  // over the saved screen, and closing it then leaves exactly the saved screen.
  EXPECT_EQ(wn_restore(s), 1);
  EXPECT_EQ(pc_screen.cursor_row, 3);
  EXPECT_EQ(pc_screen.cursor_col, 7);
  EXPECT_EQ(pc_screen.cells[10][10].ch, 0xC9);
  EXPECT_EQ(pc_screen.cells[9][10].ch, before.cells[9][10].ch);
  // Lifting the snapshot exchanged the overlap, so the popup now keeps pattern cells instead of
  // '#'. Only cells are compared, since the popup puts back the cursor it found on opening, (24,
  // 0).
  wn_close(w);
  EXPECT_TRUE(same_cells(pc_screen, before));
}

// The top drawing window, as a presenter that writes plain lines sees it: a
// snapshot is passed over, and its draw number is new after an opening or a
// clearing but not after text is written into it.
TEST_F(KitTest, TopAreaSkipsSnapshotsAndTellsOpeningsAndClearings) {
  wn_area a{};
  wn_handle back = wn_snapshot(0, 0, 0, 78, 23);
  EXPECT_FALSE(wn_top_area(&a));
  wn_handle menu = wn_popup(0, 5, 18, 40, 14, 0x70, 0x17);
  ASSERT_TRUE(wn_top_area(&a));
  EXPECT_EQ(a.row, 6);
  EXPECT_EQ(a.col, 19);
  EXPECT_EQ(a.width, 40);
  EXPECT_EQ(a.height, 14);
  const uint32_t opened = a.drawn;
  wn_puts(menu, 1, 2, "title");
  wn_printf(menu, "text\n");
  ASSERT_TRUE(wn_top_area(&a));
  EXPECT_EQ(a.drawn, opened);
  wn_clr(menu);
  ASSERT_TRUE(wn_top_area(&a));
  const uint32_t cleared = a.drawn;
  EXPECT_NE(cleared, opened);
  wn_handle page = wn_popup(1000, 0, 0, 80, 25, 0x17, 0x17);  // no frame: the interior is the area
  ASSERT_TRUE(wn_top_area(&a));
  EXPECT_EQ(a.row, 0);
  EXPECT_EQ(a.col, 0);
  EXPECT_NE(a.drawn, cleared);
  wn_close(page);
  ASSERT_TRUE(wn_top_area(&a));
  EXPECT_EQ(a.drawn, cleared);  // uncovered, unchanged: unlike the page written last
  wn_close(menu);
  EXPECT_FALSE(wn_top_area(&a));
  wn_restore(back);
}

// Windows and snapshots count against the same limit, and a refused call must leave both the
// screen and the stack as they were.
TEST_F(KitTest, LimitGivesTheNullHandleAndDrawsNothing) {
  wn_set_limit(1);
  wn_handle a = wn_popup(0, 0, 0, 10, 2, 0x70, 0x17);
  ASSERT_NE(a, nullptr);
  text_screen with_one = pc_screen;
  EXPECT_EQ(wn_popup(0, 10, 10, 10, 2, 0x70, 0x17), nullptr);
  EXPECT_EQ(wn_snapshot(0, 0, 0, 78, 23), nullptr);
  EXPECT_TRUE(same_cells(pc_screen, with_one));
  EXPECT_EQ(wn_open_count(), 1);
  wn_close(a);
  wn_set_limit(16);
}

// Windows opened, written (covered or not) and closed in random order must
// always show what a plain redraw of the remaining windows would show.
TEST_F(KitTest, ClosingInAnyOrderMatchesARedrawOfTheRest) {
  // The expected look of one window, kept row by row with its frame. The area is not clipped, so
  // at() also accepts cells of the window that lie off the screen.
  struct model_window {
    wn_handle h;
    int row, col, width, height;
    std::vector<screen_cell> area;  // frame and interior as drawn
    screen_cell& at(int r, int c) { return area[size_t(r - row) * size_t(width + 2) + size_t(c - col)]; }
  };
  // The fixed seed makes a failing round and step repeatable.
  std::mt19937 random(12345);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  for (int round = 0; round < 40; ++round) {
    std::vector<model_window> open;
    for (int step = 0; step < 30; ++step) {
      int what = pick(0, 9);
      // At most 8 windows are open, well under the limit of 16, so a null handle here is a real
      // failure. With 8 open, the values below 4 fall through to writing.
      if (open.empty() || (what < 4 && open.size() < 8)) {
        // Positions near the edges are wanted: a window at row 22 with height 10 reaches row 33,
        // of which only rows 22 to 24 exist, so clipping is tested too.
        model_window m{nullptr, pick(0, 22), pick(0, 75), pick(1, 30), pick(1, 10), {}};
        uint8_t attr = uint8_t(pick(1, 0x7F)), frame = uint8_t(pick(1, 0x7F));
        m.h = wn_popup(0, int16_t(m.row), int16_t(m.col), int16_t(m.width), int16_t(m.height), attr, frame);
        ASSERT_NE(m.h, nullptr);
        m.area.assign(size_t(m.width + 2) * size_t(m.height + 2), screen_cell{' ', attr});
        for (int r = m.row; r < m.row + m.height + 2; ++r)
          for (int c = m.col; c < m.col + m.width + 2; ++c) {
            bool edge_r = r == m.row || r == m.row + m.height + 1;
            bool edge_c = c == m.col || c == m.col + m.width + 1;
            if (edge_r && edge_c) m.at(r, c) = {uint8_t(r == m.row ? (c == m.col ? 0xC9 : 0xBB) : (c == m.col ? 0xC8 : 0xBC)), frame};
            else if (edge_r) m.at(r, c) = {0xCD, frame};
            else if (edge_c) m.at(r, c) = {0xBA, frame};
          }
        open.push_back(m);
      } else if (what < 7) {
        // Any open window may be chosen, so text often goes to one that is partly or wholly
        // covered and must appear only once it is uncovered.
        model_window& m = open[size_t(pick(0, int(open.size()) - 1))];
        int r = pick(0, m.height - 1), c = pick(0, m.width - 1);
        char text[] = {char('a' + pick(0, 25)), char('a' + pick(0, 25)), char('a' + pick(0, 25)), 0};
        wn_puts(m.h, int16_t(r), int16_t(c), text);
        // Mirrors the cut at the right interior edge. The attribute can be taken from the first
        // interior cell because wn_puts writes with the window's own one.
        for (int i = 0; i < 3 && c + i < m.width; ++i)
          m.at(m.row + 1 + r, m.col + 1 + c + i) = {uint8_t(text[i]), m.at(m.row + 1, m.col + 1).attr};
      } else {
        size_t i = size_t(pick(0, int(open.size()) - 1));
        wn_close(open[i].h);
        open.erase(open.begin() + long(i));
      }
      // Paints the windows from scratch over the pattern, bottom first. The vector keeps opening
      // order, the same as the kit's stack, so later windows win where they overlap.
      text_screen want = before;
      for (model_window& m : open)
        for (int r = m.row; r < m.row + m.height + 2 && r < screen_rows; ++r)
          for (int c = m.col; c < m.col + m.width + 2 && c < screen_cols; ++c) want.cells[r][c] = m.at(r, c);
      ASSERT_TRUE(same_cells(pc_screen, want)) << "round " << round << " step " << step;
    }
    // Closing the lowest window first is the hardest order: each one must be raised past all the
    // others before it can be removed.
    while (!open.empty()) {
      wn_close(open.front().h);
      open.erase(open.begin());
    }
    ASSERT_TRUE(same_cells(pc_screen, before));
  }
}

// Runs the call in a child with standard output on a pipe; returns what it wrote.
std::string child_output(const std::function<void()>& call, int* status) {
  int fds[2];
  if (pipe(fds) != 0) return "";
  // Text still buffered here would be copied into the child and written to the pipe when its
  // exit() flushes.
  fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    term_stdout_replaced();
    close(fds[0]);
    call();
    _exit(0);  // the call came back: no exit
  }
  // While the parent holds a write end open, read() would never report the end of the child's
  // output.
  close(fds[1]);
  std::string out;
  char buf[256];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, size_t(n));
  close(fds[0]);
  // Waiting comes after the pipe is drained, so a child with much to write cannot block on a full
  // pipe.
  waitpid(pid, status, 0);
  return out;
}

TEST_F(KitTest, BadHandleClearsTellsAndEndsWithStatusOne) {
  // A handle that was once valid. The kit looks the pointer up among the open windows before using
  // it, so a closed handle and a null one take the same path.
  wn_handle dead = wn_popup(0, 1, 1, 5, 2, 0x70, 0x17);
  wn_close(dead);
  struct { const char* name; std::function<void()> call; } cases[] = {
      {"wn_close", [&] { wn_close(dead); }},
      {"wn_restore", [&] { wn_restore(nullptr); }},
      {"wn_puts", [&] { wn_puts(dead, 0, 0, "x"); }},
      {"wn_putsa", [&] { wn_putsa(dead, 0, 0, "x", 0x10); }},
      {"wn_printf", [&] { wn_printf(nullptr, "x"); }},
      {"wn_locate", [&] { wn_locate(dead, 0, 0); }},
      {"wn_clr", [&] { wn_clr(dead); }},
      {"wn_wrap", [&] { wn_wrap(dead, true); }},
      {"wn_sync", [&] { wn_sync(dead, true); }},
  };
  for (const auto& c : cases) {
    int status = 0;
    std::string out = child_output(c.call, &status);
    // The message is searched for within the output because the screen is cleared and refreshed
    // before it is printed.
    EXPECT_NE(out.find(std::string(c.name) + " called with a bad handle!!\n"), std::string::npos) << out;
    // The exit code means something only after a normal exit; a call that wrongly returned would
    // give 0.
    ASSERT_TRUE(WIFEXITED(status)) << c.name;
    EXPECT_EQ(WEXITSTATUS(status), 1) << c.name;
  }
}
}  // namespace
