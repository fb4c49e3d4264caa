// covercal's chart on a terminal, end to end: braille cells in an emulated
// terminal without sixel, sixel images where the terminal answers that it has
// them, the interrupt prompt over the picture, and the review on a cleared
// normal screen afterwards.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/expected_results.h"
#include "support/kitty_decoder.h"
#include "support/pty.h"
#include "support/sixel_decoder.h"
#include "support/vterm_screen.h"

namespace {

constexpr int wait_ms = 5000;
constexpr const char* interrupt_text = "...Hit ESC to quit, any other key to Continue...";

// Terminal colour numbers of the chart's pixel values 1, 2, 3 (cyan, magenta, light grey).
constexpr int cyan = 6, magenta = 5, light_grey = 7;

// Device columns of the curve's points, level by level.
constexpr int level_x[7] = {63, 93, 124, 154, 170, 177, 183};

const char* const expected_results = covercal_default_results;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

// A covercal run in its own directory under a terminal of rows x cols.
struct chart_run {
  std::string dir;
  pty_session s;
  void start(int rows, int cols, const char* lang = "LANG=C.UTF-8", const char* term = "TERM=xterm-256color") {
    char tmpl[] = "/tmp/graphics_terminal_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    pty_options opt;
    opt.rows = rows;
    opt.cols = cols;
    opt.cwd = dir;
    opt.env = {term, lang, "LC_ALL=", "TMUX=", "STY="};  // as outside tmux and screen
    ASSERT_TRUE(pty_spawn(s, {COVERCAL_BIN}, opt));
  }
  std::string results() const { return read_file(dir + "/covercal.sav"); }
  // Answers the three prompts with Enter and takes the summary's key wait, up
  // to the chart's graphics question, which ends with query_end.
  void to_graphics_question(const char* query_end = "\x1b[c") {
    for (const char* prompt : {"Enter Sample Size: ", "Lower Tolerance Limit: ", "Upper Tolerance Limit: "}) {
      ASSERT_TRUE(pty_read_until(s, prompt, wait_ms)) << prompt;
      pty_send(s, "\r");
    }
    ASSERT_TRUE(pty_read_until(s, "Press a key...", wait_ms));
    pty_send(s, " ");
    ASSERT_TRUE(pty_read_until(s, query_end, wait_ms)) << "graphics question asked";
  }
  // Quits at the interrupt prompt, which ends the run with status 1.
  void quit() {
    pty_send(s, "\x03");
    ASSERT_TRUE(pty_read_until(s, interrupt_text, wait_ms));
    pty_send(s, "\x1b");
    EXPECT_EQ(pty_wait(s, wait_ms), 1);
  }
  ~chart_run() {
    if (!dir.empty()) std::system(("rm -rf '" + dir + "'").c_str());
  }
};

bool screen_has(const vterm_screen& vt, const std::string& text) {
  for (int r = 0; r < vt.rows; ++r)
    if (vts_text(vt, r).find(text) != std::string::npos) return true;
  return false;
}

int row_of(const vterm_screen& vt, const std::string& text) {
  for (int r = 0; r < vt.rows; ++r)
    if (vts_text(vt, r).find(text) != std::string::npos) return r;
  return -1;
}

// Answers the three prompts with Enter and takes the summary's key wait.
void answer_dialogue(vterm_screen& vt, pty_session& s) {
  for (const char* prompt : {"Enter Sample Size: ", "Enter Order Statistic Number for Lower Tolerance Limit: ",
                             "Enter Order Statistic Number for Upper Tolerance Limit: "}) {
    ASSERT_TRUE(vts_wait_for(vt, s, [&](const vterm_screen& v) { return screen_has(v, prompt); }, wait_ms))
        << prompt << "\n" << vts_dump(vt);
    pty_send(s, "\r");
  }
  ASSERT_TRUE(vts_wait_for(vt, s, [](const vterm_screen& v) { return screen_has(v, "Press a key..."); }, wait_ms))
      << vts_dump(vt);
  pty_send(s, " ");
}

// Starts covercal at 80 x 25 and waits until the first level's picture is on
// screen with its key prompt; before is that screen.
void first_level_at_80x25(chart_run& run, vterm_screen& vt, vt_snapshot& before) {
  ASSERT_NO_FATAL_FAILURE(run.start(25, 80));
  vts_open(vt, 25, 80);
  ASSERT_NO_FATAL_FAILURE(answer_dialogue(vt, run.s));
  // At 80 x 25 each dot covers 2 x 2 pixels: the prompt's cells (pixel row 190) are on cell row 23.
  ASSERT_TRUE(vts_wait_for(vt, run.s, [](const vterm_screen& v) {
    return v.altscreen && vts_text(v, 23, 50, 10).find_first_not_of(' ') != std::string::npos;
  }, wait_ms)) << vts_dump(vt);
  pty_read(run.s, 200);
  vts_sync(vt, run.s);
  before = vts_snapshot(vt);
}

// The pixel value shown at device (x, y) by a one-to-one braille picture (160 x 50 cells):
// 0 for a dot not set, the value of its cell's colour otherwise, -1 for a cell that is no picture.
int shown_pixel(const vterm_screen& vt, int x, int y) {
  static const unsigned bit[2][4] = {{0x01, 0x02, 0x04, 0x40}, {0x08, 0x10, 0x20, 0x80}};
  vt_cell c = vts_cell(vt, y / 4, x / 2);
  if (c.ch == U' ' || c.ch == 0) return 0;
  if (c.ch < 0x2800 || c.ch > 0x28FF) return -1;
  if (!((unsigned(c.ch) - 0x2800) & bit[x % 2][y % 4])) return 0;
  return c.fg == cyan ? 1 : c.fg == magenta ? 2 : c.fg == light_grey ? 3 : -1;
}

// The topmost row of the plot area where column x shows the curve's colour; -1 if none.
int curve_row(const vterm_screen& vt, int x) {
  for (int y = 7; y < 183; ++y)
    if (shown_pixel(vt, x, y) == 3) return y;
  return -1;
}

// True when some pixel of the rectangle shows value v.
bool area_shows(const vterm_screen& vt, int x0, int y0, int x1, int y1, int v) {
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x)
      if (shown_pixel(vt, x, y) == v) return true;
  return false;
}

TEST(GraphicsTerminal, ChartInBrailleCellsThenReviewOnAClearedScreen) {
  chart_run run;
  ASSERT_NO_FATAL_FAILURE(run.start(50, 160));
  vterm_screen vt;
  vts_open(vt, 50, 160);
  ASSERT_NO_FATAL_FAILURE(answer_dialogue(vt, run.s));

  for (int level = 0; level < 7; ++level) {
    SCOPED_TRACE("level " + std::to_string(level + 1));
    if (level > 0) pty_send(run.s, " ");
    int x = level_x[level];
    ASSERT_TRUE(vts_wait_for(vt, run.s, [&](const vterm_screen& v) { return v.altscreen && curve_row(v, x) >= 0; },
                             wait_ms))
        << vts_dump(vt);
    pty_read(run.s, 200);  // the rest of this refresh, sent before the key wait
    vts_sync(vt, run.s);
    if (level < 4) {
      EXPECT_EQ(curve_row(vt, x), 10) << "full confidence is drawn on row 10";
    }
    // The curve's start and the frame's corners, axes in cyan.
    EXPECT_EQ(shown_pixel(vt, 32, 10), 3);
    for (auto [fx, fy] : {std::pair{28, 6}, {188, 6}, {28, 183}, {188, 183}}) {
      EXPECT_EQ(shown_pixel(vt, fx, fy), 1);
    }
    // Nothing of the curve beyond this level's point.
    if (level < 6) {
      EXPECT_EQ(curve_row(vt, level_x[level + 1]), -1);
    }
    // The panel's texts are characters (checked at every size below), without dots around them.
    for (int v = 1; v <= 3; ++v) EXPECT_FALSE(area_shows(vt, 200, 0, 319, 199, v)) << "dots of colour " << v;
    EXPECT_TRUE(screen_has(vt, "Tolerance"));
    // Picture cells are on the background colour.
    EXPECT_EQ(vts_cell(vt, 20, 40).bg, 0);
  }
  EXPECT_GT(curve_row(vt, 183), curve_row(vt, 177));
  EXPECT_GT(curve_row(vt, 177), curve_row(vt, 170));

  pty_send(run.s, " ");
  ASSERT_TRUE(vts_wait_for(vt, run.s, [](const vterm_screen& v) { return !v.altscreen && screen_has(v, "COVERCAL.SAV"); },
                           wait_ms))
      << vts_dump(vt);
  EXPECT_EQ(pty_wait(run.s, wait_ms), 0);
  vts_sync(vt, run.s);
  // The review starts at the top of a cleared screen: nothing of the dialogue above it.
  EXPECT_EQ(row_of(vt, "REVIEW of Distribution-Free Tolerance Calculations."), 2) << vts_dump(vt);
  EXPECT_EQ(row_of(vt, "Enter Sample Size"), -1) << vts_dump(vt);
  EXPECT_NE(row_of(vt, "Confidence in minimum content  99.0% was  39.5%."), -1) << vts_dump(vt);
  EXPECT_TRUE(vt.cursor_visible);
  EXPECT_EQ(run.results(), expected_results);
}

// Where text stands on the screen, cell by cell, left of column end: the first
// (row, col) or (-1, -1).
std::pair<int, int> find_text(const vterm_screen& vt, const std::u32string& text, int end = 1 << 20) {
  for (int r = 0; r < vt.rows; ++r)
    for (int c = 0; c + int(text.size()) <= std::min(vt.cols, end); ++c) {
      size_t k = 0;
      while (k < text.size() && vts_cell(vt, r, c + int(k)).ch == text[k]) ++k;
      if (k == text.size()) return {r, c};
    }
  return {-1, -1};
}

std::u32string wide(const std::string& s) { return std::u32string(s.begin(), s.end()); }

// A text of the chart verbatim, its characters in its colour.
void expect_text(const vterm_screen& vt, const std::string& text, int colour, int end = 1 << 20) {
  auto [r, c] = find_text(vt, wide(text), end);
  ASSERT_GE(r, 0) << "\"" << text << "\" not shown\n" << vts_dump(vt);
  for (size_t k = 0; k < text.size(); ++k) {
    if (text[k] != ' ') {
      EXPECT_EQ(vts_cell(vt, r, c + int(k)).fg, colour) << "\"" << text << "\" character " << k;
    }
  }
}

// The cell picture at every size: every text of every level readable in its
// colour, the values and prompt it replaced gone; without UTF-8 in ASCII only.
TEST(GraphicsTerminal, ChartTextsReadableAtEverySize) {
  struct size_case {
    int rows, cols;
    const char* lang;
    const char* term = "TERM=xterm-256color";
  } sizes[] = {{24, 80, "LANG=C.UTF-8"}, {25, 80, "LANG=C.UTF-8"}, {40, 100, "LANG=C.UTF-8"},
               {50, 160, "LANG=C.UTF-8"}, {60, 200, "LANG=C.UTF-8"}, {20, 60, "LANG=C.UTF-8"},
               {24, 80, "LANG=C"},
               // The Linux console's fonts have no braille: ASCII there, in UTF-8 too.
               {25, 80, "LANG=C.UTF-8", "TERM=linux"},
               // Smaller than a cell row a parameter line: a split tmux pane, a narrow window.
               {18, 80, "LANG=C.UTF-8"}, {12, 80, "LANG=C.UTF-8"}, {25, 58, "LANG=C.UTF-8"}};
  const char* contents[] = {" 20.0%", " 40.0%", " 60.0%", " 80.0%", " 90.0%", " 95.0%", " 99.0%"};
  const char* confidences[] = {"100.0%", "100.0%", "100.0%", "100.0%", " 99.5%", " 92.3%", " 39.5%"};
  for (const size_case& z : sizes) {
    SCOPED_TRACE(std::to_string(z.cols) + "x" + std::to_string(z.rows) + " " + z.lang + " " + z.term);
    chart_run run;
    ASSERT_NO_FATAL_FAILURE(run.start(z.rows, z.cols, z.lang, z.term));
    vterm_screen vt;
    vts_open(vt, z.rows, z.cols);
    ASSERT_NO_FATAL_FAILURE(answer_dialogue(vt, run.s));
    for (int level = 0; level < 7; ++level) {
      SCOPED_TRACE("level " + std::to_string(level + 1));
      if (level > 0) pty_send(run.s, " ");
      std::string content = std::string("CONT.=") + contents[level];
      std::string confidence = std::string("CONF.=") + confidences[level];
      std::string prompt = level < 6 ? "press a KEY..." : "any KEY...EXIT";
      ASSERT_TRUE(vts_wait_for(vt, run.s, [&](const vterm_screen& v) {
        return v.altscreen && screen_has(v, content) && screen_has(v, confidence) && screen_has(v, prompt);
      }, wait_ms)) << vts_dump(vt);
      pty_read(run.s, 100);
      vts_sync(vt, run.s);
      for (const char* t : {"Tolerance", "Interval..."}) expect_text(vt, t, cyan);
      for (const char* t : {"Content vs", "Confidence"}) expect_text(vt, t, magenta);
      for (const char* t : {"sizsam=    50", "lower =     0", "upper =    50"}) expect_text(vt, t, light_grey);
      expect_text(vt, content, magenta);
      expect_text(vt, confidence, magenta);
      expect_text(vt, prompt, light_grey);
      // The axis labels, left of the panel.
      int panel = find_text(vt, U"Tolerance").second;
      for (const char* t : {".0", ".2", ".4", ".6", ".8"}) expect_text(vt, t, cyan, panel);
      if (level > 0) {
        EXPECT_FALSE(screen_has(vt, std::string(contents[level - 1]).substr(1))) << "old level still shown";
      }
      if (level == 4) {
        EXPECT_FALSE(screen_has(vt, "100.0%")) << "old confidence still shown";
      }
      if (level == 6) {
        EXPECT_FALSE(screen_has(vt, "press a KEY")) << "old prompt still shown";
      }
      if (std::string(z.lang) == "LANG=C" || std::string(z.term) == "TERM=linux") {
        for (int r = 0; r < vt.rows; ++r)
          for (int c = 0; c < vt.cols; ++c) ASSERT_LT(unsigned(vts_cell(vt, r, c).ch), 0x80u) << r << "," << c;
      }
    }
    pty_send(run.s, " ");
    EXPECT_EQ(pty_wait(run.s, wait_ms), 0);
  }
}

// The cell picture's layout at the sizes users have, in both locales: each y
// label on the row of its tick, the key prompt on the row of the x labels, the
// x labels below the axis; without UTF-8 the frame, axes and ticks drawn with
// '|', '-' and '+' alone, the curve with other characters, never in their place
// (a curve at confidence 0 runs in the axis's cell row at 80 x 25).
TEST(GraphicsTerminal, ChartTextsOnTheRowsOfTheirPixelsAtEverySize) {
  struct layout_case {
    int rows, cols;
    const char* lang;
    const char* answers[3];  // sample size, lower and upper order statistic
  } cases[] = {
      {24, 80, "LANG=C.UTF-8", {"", "", ""}},  {30, 100, "LANG=C.UTF-8", {"", "", ""}},
      {43, 132, "LANG=C.UTF-8", {"", "", ""}}, {60, 200, "LANG=C.UTF-8", {"", "", ""}},
      {24, 80, "LANG=C", {"", "", ""}},        {30, 100, "LANG=C", {"", "", ""}},
      {43, 132, "LANG=C", {"", "", ""}},       {60, 200, "LANG=C", {"", "", ""}},
      {25, 80, "LANG=C", {"50", "20", "21"}},
  };
  for (const layout_case& z : cases) {
    const bool ascii = std::string(z.lang) == "LANG=C";
    SCOPED_TRACE(std::to_string(z.cols) + "x" + std::to_string(z.rows) + " " + z.lang + " " + z.answers[1]);
    chart_run run;
    ASSERT_NO_FATAL_FAILURE(run.start(z.rows, z.cols, z.lang));
    vterm_screen vt;
    vts_open(vt, z.rows, z.cols);
    for (int q = 0; q < 3; ++q) {
      const char* prompt = q == 0 ? "Enter Sample Size: " : q == 1 ? "Lower Tolerance Limit: " : "Upper Tolerance Limit: ";
      ASSERT_TRUE(vts_wait_for(vt, run.s, [&](const vterm_screen& v) { return screen_has(v, prompt); }, wait_ms));
      pty_send(run.s, std::string(z.answers[q]) + "\r");
    }
    ASSERT_TRUE(vts_wait_for(vt, run.s, [](const vterm_screen& v) { return screen_has(v, "Press a key..."); }, wait_ms));
    for (int level = 0; level < 7; ++level) pty_send(run.s, " ");
    ASSERT_TRUE(vts_wait_for(vt, run.s, [](const vterm_screen& v) {
      return v.altscreen && screen_has(v, "any KEY...EXIT") && screen_has(v, "CONT.= 99.0%");
    }, wait_ms)) << vts_dump(vt);
    pty_read(run.s, 100);
    vts_sync(vt, run.s);
    const int panel = find_text(vt, U"Tolerance").second;
    auto blank = [&](int r, int c) { return vts_cell(vt, r, c).ch == U' ' || vts_cell(vt, r, c).ch == 0; };
    // The frame's left side: the first inked cell right of the ".8" label.
    auto [r8, c8] = find_text(vt, U".8", panel);
    ASSERT_GE(r8, 0) << vts_dump(vt);
    int frame = c8 + 2;
    while (frame < panel && blank(r8, frame)) ++frame;
    for (const char* label : {".8", ".6", ".4", ".2", ".0"}) {
      SCOPED_TRACE(label);
      auto [r, c] = find_text(vt, wide(label), frame);
      ASSERT_GE(r, 1) << vts_dump(vt);
      // The tick is the ink just inside the frame; a one-pixel line, in one cell row.
      EXPECT_FALSE(blank(r, frame + 1)) << "no tick on the label's row\n" << vts_dump(vt);
      EXPECT_TRUE(blank(r - 1, frame + 1)) << vts_dump(vt);
      if (std::string(label) != ".0") { EXPECT_TRUE(blank(r + 1, frame + 1)) << vts_dump(vt); }
      if (ascii) { EXPECT_EQ(vts_cell(vt, r, frame).ch, U'+') << "a tick meets the axis\n" << vts_dump(vt); }
    }
    // The x labels: the lowest row with ".2" right of the frame; the key prompt beside them.
    int x_row = -1;
    for (int r = 0; r < vt.rows; ++r)
      if (vts_text(vt, r, frame, panel - frame).find(".2") != std::string::npos) x_row = r;
    ASSERT_GT(x_row, 0) << vts_dump(vt);
    EXPECT_EQ(row_of(vt, "any KEY...EXIT"), x_row) << vts_dump(vt);
    for (int c = frame; c < panel; ++c) {
      char32_t ch = vts_cell(vt, x_row, c).ch;
      EXPECT_TRUE(ch == U' ' || ch == 0 || ch == U'.' || (ch >= U'0' && ch <= U'9'))
          << "the axis under the x labels, column " << c << "\n" << vts_dump(vt);
    }
    if (!ascii) continue;
    // The frame from its top to its bottom row, the axis along the bottom.
    int top = 0, bottom = x_row - 1;
    while (blank(top, frame)) ++top;
    while (blank(bottom, frame)) --bottom;
    int right = panel - 1;
    while (blank(bottom, right)) --right;
    for (int r = top; r <= bottom; ++r) {
      for (int c : {frame, right}) {
        char32_t ch = vts_cell(vt, r, c).ch;
        EXPECT_TRUE(ch == U'|' || ch == U'+') << r << "," << c << "\n" << vts_dump(vt);
      }
    }
    int crossings = 0;
    for (int c = frame; c <= right; ++c)
      for (int r : {top, bottom}) {
        char32_t ch = vts_cell(vt, r, c).ch;
        EXPECT_TRUE(ch == U'-' || ch == U'+') << r << "," << c << "\n" << vts_dump(vt);
        crossings += r == bottom && ch == U'+';
      }
    EXPECT_EQ(crossings, 7) << "two corners and five ticks on the x axis\n" << vts_dump(vt);
    // Ruled lines in cyan, the curve in light grey with characters of its own.
    int curve_cells = 0;
    for (int r = top; r <= bottom; ++r)
      for (int c = frame; c <= right; ++c) {
        vt_cell cell = vts_cell(vt, r, c);
        bool ruled = cell.ch == U'|' || cell.ch == U'-' || cell.ch == U'+';
        if (cell.fg == light_grey) ++curve_cells;
        if (!blank(r, c)) { EXPECT_EQ(cell.fg, ruled ? cyan : light_grey) << r << "," << c << "\n" << vts_dump(vt); }
      }
    EXPECT_GT(curve_cells, 10) << vts_dump(vt);
    pty_send(run.s, " ");
    EXPECT_EQ(pty_wait(run.s, wait_ms), 0);
  }
}

// Ctrl-C during the chart: the prompt on the bottom row, the picture above it
// untouched; a key continues and the picture is whole again; Esc quits with
// the terminal back on its normal screen, the dialogue still on it.
TEST(GraphicsTerminal, InterruptPromptOverThePicture) {
  for (bool quit : {false, true}) {
    SCOPED_TRACE(quit ? "Esc" : "continue");
    chart_run run;
    vterm_screen vt;
    vt_snapshot before;
    ASSERT_NO_FATAL_FAILURE(first_level_at_80x25(run, vt, before));

    pty_send(run.s, "\x03");
    ASSERT_TRUE(vts_wait_text(vt, run.s, 24, 8, interrupt_text, wait_ms)) << vts_dump(vt);
    vt_snapshot prompt = vts_snapshot(vt);
    for (int i = 0; i < 24 * 80; ++i) ASSERT_EQ(prompt.cells[size_t(i)], before.cells[size_t(i)]) << "cell " << i;
    EXPECT_FALSE(prompt.cells == before.cells);

    if (quit) {
      pty_send(run.s, "\x1b");
      EXPECT_EQ(pty_wait(run.s, wait_ms), 1);
      vts_sync(vt, run.s);
      EXPECT_FALSE(vt.altscreen);
      EXPECT_TRUE(vt.cursor_visible);
      EXPECT_TRUE(screen_has(vt, "Press a key...")) << vts_dump(vt);
      std::string results = run.results();
      EXPECT_EQ(results, std::string(expected_results).substr(0, results.size()));
      EXPECT_NE(results.find("Confidence in minimum content  20.0% is 100.0%.\n"), std::string::npos);
      continue;
    }
    pty_send(run.s, " ");
    ASSERT_TRUE(vts_wait_for(vt, run.s, [&](const vterm_screen& v) { return vts_snapshot(v).cells == before.cells; },
                             wait_ms))
        << vts_diff(before, vts_snapshot(vt));
    // The key wait is still the one that was interrupted: the next key moves on.
    pty_send(run.s, " ");
    EXPECT_TRUE(vts_wait_for(vt, run.s, [&](const vterm_screen& v) { return vts_snapshot(v).cells != before.cells; },
                             wait_ms));
  }
}

// Ctrl-Z during the chart gives the terminal back; on resuming the picture is
// painted again exactly; a larger window gets the picture at the larger size.
TEST(GraphicsTerminal, SuspendResumeAndResizeRepaint) {
  chart_run run;
  vterm_screen vt;
  vt_snapshot before;
  ASSERT_NO_FATAL_FAILURE(first_level_at_80x25(run, vt, before));

  pty_send(run.s, "\x1a");
  ASSERT_TRUE(pty_wait_stopped(run.s, wait_ms));
  vts_sync(vt, run.s);
  EXPECT_FALSE(vt.altscreen);
  EXPECT_TRUE(vt.cursor_visible);
  pty_signal(run.s, SIGCONT);
  ASSERT_TRUE(vts_wait_for(vt, run.s, [&](const vterm_screen& v) {
    return v.altscreen && vts_snapshot(v).cells == before.cells;
  }, wait_ms)) << vts_diff(before, vts_snapshot(vt));
  EXPECT_FALSE(vt.cursor_visible);

  vts_resize(vt, 50, 160);
  pty_resize(run.s, 50, 160);
  // The repaint arrives row by row: wait for its last row before looking.
  auto repainted = [](const vterm_screen& v) {
    if (shown_pixel(v, 63, 10) != 3) return false;
    for (auto [fx, fy] : {std::pair{28, 6}, {188, 6}, {28, 183}, {188, 183}})
      if (shown_pixel(v, fx, fy) != 1) return false;
    return true;
  };
  EXPECT_TRUE(vts_wait_for(vt, run.s, repainted, wait_ms)) << vts_dump(vt);
}

// Everything sent while the chart is up, split into images placed by a cursor
// movement just before each DCS; painted into one frame of dots.
struct sixel_frame {
  int cell_h = 0;
  std::vector<std::vector<int>> dots;  // [y][x], -1 never painted
  int images = 0;
  std::string error;
  void paint(std::string_view out) {
    for (size_t at = out.find("\x1bP"); at != std::string_view::npos; at = out.find("\x1bP", at + 2)) {
      size_t cup = out.rfind("\x1b[", at);
      int row = 0, col = 0;
      if (cup == std::string_view::npos || std::sscanf(std::string(out.substr(cup, at - cup)).c_str(), "\x1b[%d;%dH", &row, &col) != 2 ||
          col != 1) {
        error = "image without a cursor position before it";
        return;
      }
      sixel_image img = sixel_decode(out, at);
      if (!img.error.empty() || !img.terminated) {
        error = "image " + std::to_string(images) + ": " + img.error;
        return;
      }
      ++images;
      int top = (row - 1) * cell_h;
      if (dots.size() < size_t(top + img.height)) dots.resize(size_t(top + img.height));
      for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
          int c = img.at(x, y);
          if (c < 0) continue;
          auto& line = dots[size_t(top + y)];
          if (line.size() <= size_t(x)) line.resize(size_t(x) + 1, -1);
          line[size_t(x)] = c;
        }
    }
  }
  int at(int x, int y) const {
    if (y < 0 || size_t(y) >= dots.size() || x < 0 || size_t(x) >= dots[size_t(y)].size()) return -1;
    return dots[size_t(y)][size_t(x)];
  }
  // The topmost dot row of the plot area where dot column x shows the curve's colour; -1 if none.
  int curve_row(int x) const {
    for (int y = 14; y < 366; ++y)
      if (at(x, y) == 3) return y;
    return -1;
  }
};

// A terminal that answers it has sixel and cells of 10 x 20 pixels: the picture at
// twice its size, whole at first, then only bands of changed rows; a forced full
// repaint (window size change) paints exactly what the bands built up.
// The first level's sixel picture as a run paints it with its key prompt up,
// optionally after a Ctrl-C sent while nobody reads the terminal (a slow link)
// and answered with a key to go on.
std::vector<std::vector<int>> first_sixel_dots(bool slow_interrupt, size_t* chart_bytes) {
  chart_run run;
  pty_session& s = run.s;
  run.start(25, 80);
  run.to_graphics_question();
  pty_send(s, "\x1b[?62;4;22c");
  EXPECT_TRUE(pty_read_until(s, "\x1b[14t", wait_ms)) << "pixel size asked";
  pty_send(s, "\x1b[4;500;800t");
  size_t chart_start = s.search_from;
  if (slow_interrupt) {
    usleep(700 * 1000);  // the picture piles up unread
    pty_send(s, "\x03");
    EXPECT_TRUE(pty_read_until(s, interrupt_text, wait_ms)) << s.output.substr(chart_start);
    pty_send(s, " ");
  } else {
    EXPECT_TRUE(pty_read_until(s, "\x1b" "8", wait_ms));
  }
  pty_read(s, 300);
  *chart_bytes = s.output.size() - chart_start;
  sixel_frame frame;
  frame.cell_h = 20;
  frame.paint(std::string_view(s.output).substr(chart_start));
  EXPECT_EQ(frame.error, "");
  run.s.search_from = s.output.size();
  run.quit();
  return frame.dots;
}

// Ctrl-C while the terminal has not yet taken a whole picture: every byte
// already written still arrives, so once the prompt is answered the picture
// is the same as an uninterrupted run's. A flush on the interrupt would cut
// the image (the rest of it shown as text, or rows left blank for good).
TEST(GraphicsTerminal, InterruptOnASlowLinkLosesNoOutput) {
  size_t plain_bytes = 0, interrupted_bytes = 0;
  std::vector<std::vector<int>> plain = first_sixel_dots(false, &plain_bytes);
  ASSERT_GT(plain_bytes, 8192u) << "more than the terminal's buffers hold unread";
  std::vector<std::vector<int>> interrupted = first_sixel_dots(true, &interrupted_bytes);
  EXPECT_GT(interrupted_bytes, plain_bytes);
  EXPECT_TRUE(interrupted == plain) << "the picture after the interrupt differs";
}

TEST(GraphicsTerminal, SixelPictureAndItsUpdates) {
  chart_run run;
  ASSERT_NO_FATAL_FAILURE(run.start(25, 80));
  pty_session& s = run.s;
  ASSERT_NO_FATAL_FAILURE(run.to_graphics_question());
  pty_send(s, "\x1b[?62;4;22c");
  ASSERT_TRUE(pty_read_until(s, "\x1b[14t", wait_ms)) << "pixel size asked";
  pty_send(s, "\x1b[4;500;800t");
  size_t chart_start = s.search_from;

  sixel_frame frame;
  frame.cell_h = 20;
  ASSERT_TRUE(pty_read_until(s, "\x1b" "8", wait_ms));
  frame.paint(std::string_view(s.output).substr(chart_start, s.search_from - chart_start));
  ASSERT_EQ(frame.error, "");
  ASSERT_EQ(frame.images, 1);
  ASSERT_EQ(frame.dots.size(), 400u);
  sixel_image first = sixel_decode(s.output, s.output.find("\x1bP", chart_start));
  EXPECT_EQ(first.width, 640);
  std::map<int, sixel_rgb> palette = {{0, {0, 0, 0}}, {1, {0, 67, 67}}, {2, {67, 0, 67}}, {3, {67, 67, 67}}};
  EXPECT_EQ(first.registers, palette);
  // Each pixel is 2 x 2 dots: frame corner in colour 1, the first curve point in colour 3.
  for (auto [dx, dy] : {std::pair{56, 12}, {57, 13}}) EXPECT_EQ(frame.at(dx, dy), 1);
  EXPECT_EQ(frame.at(126, 20), 3);
  EXPECT_EQ(frame.at(128, 20), 0) << "nothing beyond the first level";

  for (int level = 1; level < 7; ++level) {
    SCOPED_TRACE(level + 1);
    size_t from = s.output.size();
    pty_send(s, " ");
    ASSERT_TRUE(pty_read_until(s, "\x1b" "8", wait_ms));
    std::string_view update = std::string_view(s.output).substr(from);
    EXPECT_EQ(update.find("\x1b[2J"), std::string_view::npos) << "no clearing between levels";
    int before = frame.images;
    frame.paint(update);
    ASSERT_EQ(frame.error, "");
    EXPECT_GE(frame.images, before + 1);
    sixel_image band = sixel_decode(update, update.find("\x1bP"));
    EXPECT_LT(band.height, 400) << "only the changed rows";
    int row = frame.curve_row(level_x[level] * 2);
    EXPECT_NE(row, -1) << "curve reaches this level's point";
    if (level < 4) {
      EXPECT_EQ(row, 20);
    }
  }

  // A window size change repaints everything: the same dots as the bands built up.
  size_t from = s.output.size();
  pty_resize(s, 26, 80);
  ASSERT_TRUE(pty_read_until(s, "\x1b" "8", wait_ms));
  std::string_view repaint = std::string_view(s.output).substr(from);
  EXPECT_NE(repaint.find("\x1b[2J"), std::string_view::npos);
  sixel_frame whole;
  whole.cell_h = 20;
  whole.paint(repaint);
  ASSERT_EQ(whole.error, "");
  EXPECT_EQ(whole.images, 1);
  EXPECT_TRUE(whole.dots == frame.dots) << "bands and whole picture differ";

  pty_send(s, " ");
  EXPECT_EQ(pty_wait(s, wait_ms), 0);
  std::string_view tail = std::string_view(s.output).substr(from);
  size_t left = tail.rfind("\x1b[?1049l");
  ASSERT_NE(left, std::string_view::npos);
  EXPECT_LT(tail.find("\x1b[?25h"), tail.size());
  EXPECT_GT(tail.rfind("REVIEW of"), left) << "review on the normal screen";
  EXPECT_NE(tail.find("\x1b[H\x1b[2J", left), std::string_view::npos) << "normal screen cleared";
  EXPECT_EQ(run.results(), expected_results);
}

}  // namespace

namespace {

constexpr const char* kitty_delete_command = "\x1b_Ga=d,d=I,i=320200,q=2\x1b\\";

// Starts covercal at 80 x 25 under a terminal that answers the kitty graphics
// query OK, has cells of 10 x 20 pixels, and waits for the first picture.
void kitty_first_level(chart_run& run) {
  ASSERT_NO_FATAL_FAILURE(run.start(25, 80));
  pty_session& s = run.s;
  // Both questions in one write, the one every terminal answers last.
  ASSERT_NO_FATAL_FAILURE(run.to_graphics_question("\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\\x1b[c"));
  pty_send(s, "\x1b_Gi=31;OK\x1b\\");
  pty_send(s, "\x1b[?62;22c");
  ASSERT_TRUE(pty_read_until(s, "\x1b[14t", wait_ms)) << "pixel size asked";
  pty_send(s, "\x1b[4;500;800t");
  ASSERT_TRUE(pty_read_until(s, "\x1b" "8", wait_ms));
}

// The kitty pictures sent in out, decoded; each must replace the one before (same id and placement).
std::vector<kitty_image> kitty_pictures(std::string_view out) {
  std::string error;
  std::vector<kitty_image> pictures;
  for (const kitty_command& c : kitty_commands(out, &error)) {
    if (c.key("a") != "T") continue;
    EXPECT_EQ(c.key("i"), "320200");
    EXPECT_EQ(c.key("p"), "1");
    EXPECT_EQ(c.key("q"), "2");
    EXPECT_EQ(out.substr(0, c.start).substr(c.start >= 8 ? c.start - 8 : 0), "\x1b" "7\x1b[1;1H") << "placed at the top left";
    pictures.push_back(kitty_decode_image(c));
    EXPECT_EQ(pictures.back().error, "");
  }
  EXPECT_EQ(error, "");
  return pictures;
}

// The topmost row of the plot area where column x shows the curve's colour; -1 if none.
int kitty_curve_row(const kitty_image& img, int x) {
  for (int y = 14; y < 366; ++y)
    if (img.at(x, y) == 0xAAAAAA) return y;
  return -1;
}

// A kitty graphics terminal gets the exact picture at twice its size, in the
// palette's colours, replaced whole at each level and after a size change.
TEST(GraphicsTerminal, KittyPictureAndItsUpdates) {
  chart_run run;
  ASSERT_NO_FATAL_FAILURE(kitty_first_level(run));
  pty_session& s = run.s;
  std::vector<kitty_image> first = kitty_pictures(s.output);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(s.output.find("\x1bP"), std::string::npos) << "no sixel";
  ASSERT_EQ(first[0].width, 640);
  ASSERT_EQ(first[0].height, 400);
  for (auto [dx, dy] : {std::pair{56, 12}, {57, 13}}) EXPECT_EQ(first[0].at(dx, dy), 0x00AAAAu) << "frame in cyan";
  EXPECT_EQ(first[0].at(126, 20), 0xAAAAAAu) << "first curve point in light grey";
  EXPECT_EQ(first[0].at(128, 20), 0u) << "nothing beyond the first level";
  int magenta_ink = 0;  // "CONT.= 20.0%": pixels (200, 134) to (295, 141)
  for (int y = 268; y < 284; ++y)
    for (int x = 400; x < 592; ++x) magenta_ink += first[0].at(x, y) == 0xAA00AAu;
  EXPECT_GT(magenta_ink, 100) << "the level's caption and value in magenta";

  for (int level = 1; level < 7; ++level) {
    SCOPED_TRACE(level + 1);
    size_t from = s.output.size();
    pty_send(s, " ");
    ASSERT_TRUE(pty_read_until(s, "\x1b" "8", wait_ms));
    std::vector<kitty_image> now = kitty_pictures(std::string_view(s.output).substr(from));
    ASSERT_EQ(now.size(), 1u);
    int row = kitty_curve_row(now[0], level_x[level] * 2);
    EXPECT_NE(row, -1) << "curve reaches this level's point";
    if (level < 4) {
      EXPECT_EQ(row, 20);
    }
    if (level < 6) {
      EXPECT_EQ(kitty_curve_row(now[0], level_x[level + 1] * 2), -1);
    }
  }
  size_t from = s.output.size();
  pty_resize(s, 30, 100);
  ASSERT_TRUE(pty_read_until(s, "\x1b" "8", wait_ms));
  EXPECT_EQ(kitty_pictures(std::string_view(s.output).substr(from)).size(), 1u) << "repainted after a size change";
}

// Every way out deletes the picture before leaving the alternate screen, and
// puts the terminal's modes back: after the review, at a quit from the
// interrupt prompt, and at a suspend (the picture comes back on resuming).
TEST(GraphicsTerminal, KittyPictureDeletedOnEveryWayOut) {
  for (const char* way : {"review", "quit at the interrupt prompt", "suspend"}) {
    SCOPED_TRACE(way);
    chart_run run;
    ASSERT_NO_FATAL_FAILURE(kitty_first_level(run));
    pty_session& s = run.s;
    size_t from = s.output.size();
    std::string w = way;
    if (w == "review") {
      for (int level = 1; level <= 7; ++level) {
        pty_send(s, " ");
        if (level < 7) {
          ASSERT_TRUE(pty_read_until(s, "\x1b" "8", wait_ms));
        }
      }
      EXPECT_EQ(pty_wait(s, wait_ms), 0);
    } else if (w == "quit at the interrupt prompt") {
      ASSERT_NO_FATAL_FAILURE(run.quit());
    } else {
      pty_send(s, "\x1a");
      ASSERT_TRUE(pty_wait_stopped(s, wait_ms));
    }
    std::string_view tail = std::string_view(s.output).substr(from);
    size_t deleted = tail.find(kitty_delete_command);
    ASSERT_NE(deleted, std::string_view::npos) << "no delete command";
    EXPECT_LT(deleted, tail.find("\x1b[?1049l")) << "deleted on the alternate screen, before leaving it";
    termios now{};
    ASSERT_TRUE(pty_termios(s, &now));
    EXPECT_TRUE(pty_same_modes(now, s.initial)) << "terminal modes as before";
    if (w == "suspend") {
      size_t resumed = s.output.size();
      pty_signal(s, SIGCONT);
      ASSERT_TRUE(pty_read_until(s, "\x1b" "8", wait_ms));
      EXPECT_EQ(kitty_pictures(std::string_view(s.output).substr(resumed)).size(), 1u) << "picture again on resuming";
      ASSERT_NO_FATAL_FAILURE(run.quit());
    }
  }
}

}  // namespace

namespace {

// Cells of 22 pixels (mlterm's): the 400 rows of the picture at twice its size
// end inside a cell row, so the image is padded with background to 418 rows
// and no terminal fills the rest of that row on its own.
TEST(GraphicsTerminal, SixelPictureEndsOnAWholeCellRow) {
  chart_run run;
  ASSERT_NO_FATAL_FAILURE(run.start(25, 80));
  pty_session& s = run.s;
  ASSERT_NO_FATAL_FAILURE(run.to_graphics_question());
  pty_send(s, "\x1b[?63;1;2;4;6;9c");
  ASSERT_TRUE(pty_read_until(s, "\x1b[14t", wait_ms));
  pty_send(s, "\x1b[4;550;800t");
  size_t from = s.search_from;
  ASSERT_TRUE(pty_read_until(s, "\x1b" "8", wait_ms));
  sixel_image img = sixel_decode(s.output, s.output.find("\x1bP", from));
  ASSERT_EQ(img.error, "");
  EXPECT_EQ(img.width, 640);
  ASSERT_EQ(img.height, 418);
  EXPECT_EQ(img.at(56, 12), 1) << "the picture itself as before";
  for (int y = 400; y < 418; ++y)
    for (int x = 0; x < 640; x += 7) ASSERT_EQ(img.at(x, y), 0) << x << "," << y;
  ASSERT_NO_FATAL_FAILURE(run.quit());
}

}  // namespace

namespace {

// Answers that come after the time limit: the chart is drawn in cells meanwhile,
// and the late answers, when they come, are no key presses (taken out before a
// key is decoded; the key decoder also drops a graphics answer whole).
TEST(GraphicsTerminal, LateAnswersAreNoKeys) {
  chart_run run;
  ASSERT_NO_FATAL_FAILURE(run.start(25, 80));
  pty_session& s = run.s;
  ASSERT_NO_FATAL_FAILURE(run.to_graphics_question());
  ASSERT_TRUE(pty_read_until(s, "press a KEY...", wait_ms)) << "cells after the time limit";
  pty_send(s, "\x1b_Gi=31;OK\x1b\\\x1b[?62;4;22c");
  pty_read(s, 300);
  EXPECT_EQ(s.output.find("40.0%"), std::string::npos) << "a late answer was taken as a key";
  pty_send(s, " ");
  EXPECT_TRUE(pty_read_until(s, "40.0%", wait_ms)) << "the next key moves on";
  EXPECT_EQ(s.output.find("\x1b_G", s.output.find("press a KEY...")), std::string::npos) << "cells, not kitty graphics";
}

}  // namespace

namespace {

// The kitty pictures placed (a=T) in the program's output from `from` on; *error
// tells where that output is not kitty's.
std::vector<kitty_command> pictures_placed(const pty_session& s, size_t from, std::string* error) {
  std::vector<kitty_command> placed;
  for (kitty_command& c : kitty_commands(std::string_view(s.output).substr(from), error))
    if (c.key("a") == "T") placed.push_back(std::move(c));
  return placed;
}

// A terminal that reports a huge text area: the kitty picture keeps within the
// 10000 pixels a side that kitty takes (it refuses a larger image, and the user
// would see no chart), at the largest whole factor within them.
TEST(GraphicsTerminal, KittyPictureWithinTheLargestImageKittyTakes) {
  chart_run run;
  ASSERT_NO_FATAL_FAILURE(run.start(25, 80));
  pty_session& s = run.s;
  ASSERT_NO_FATAL_FAILURE(run.to_graphics_question());
  pty_send(s, "\x1b_Gi=31;OK\x1b\\\x1b[?62;22c");
  ASSERT_TRUE(pty_read_until(s, "\x1b[14t", wait_ms));
  pty_send(s, "\x1b[4;8000;13000t");  // cells of 162 x 320 pixels: 40 times the width would fit
  size_t from = s.search_from;
  ASSERT_TRUE(pty_read_until(s, "\x1b" "8", wait_ms));
  std::string error;
  const std::vector<kitty_command> sent = pictures_placed(s, from, &error);
  ASSERT_EQ(error, "");
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_GE(sent[0].data.size(), 24u);
  EXPECT_EQ(kitty_be32(sent[0].data, 16), 320u * 31) << "PNG width";
  EXPECT_EQ(kitty_be32(sent[0].data, 20), 200u * 31) << "PNG height";
  ASSERT_NO_FATAL_FAILURE(run.quit());
}

}  // namespace

namespace {

// A text area reported larger than any terminal has, then a size change: the
// cell's size is held to what a terminal can have, and the picture after the
// change is the kitty picture again at the largest factor kitty takes.
// Each reply is read without overflow, in an int and in a long (the sanitized
// build stops at the first signed overflow).
class HugeReportedArea : public testing::TestWithParam<const char*> {};

TEST_P(HugeReportedArea, ThenResizeKeepsTheKittyPicture) {
  chart_run run;
  ASSERT_NO_FATAL_FAILURE(run.start(25, 80));
  pty_session& s = run.s;
  ASSERT_NO_FATAL_FAILURE(run.to_graphics_question());
  pty_send(s, "\x1b_Gi=31;OK\x1b\\\x1b[?62;22c");
  ASSERT_TRUE(pty_read_until(s, "\x1b[14t", wait_ms));
  pty_send(s, std::string("\x1b[4;") + GetParam() + "t");
  for (int rows : {25, 30}) {
    SCOPED_TRACE(rows == 25 ? "as reported" : "after the size change");
    if (rows != 25) pty_resize(s, rows, 100);
    size_t from = s.search_from;
    ASSERT_TRUE(pty_read_until(s, "\x1b" "8", wait_ms)) << "a picture, not cells";
    std::string error;
    const std::vector<kitty_command> sent = pictures_placed(s, from, &error);
    ASSERT_EQ(error, "");
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_GE(sent[0].data.size(), 24u);
    EXPECT_EQ(kitty_be32(sent[0].data, 16), 320u * 31) << "PNG width";
  }
  ASSERT_NO_FATAL_FAILURE(run.quit());
}

INSTANTIATE_TEST_SUITE_P(GraphicsTerminal, HugeReportedArea,
                         testing::Values("2147483647;2147483647", "9223372036854775808;99999999999999999999"));

// A terminal with both kitty graphics and sixel that tells no pixel size: the
// kitty picture cannot be sized, so sixel (which works with an assumed cell),
// not cells.
TEST(GraphicsTerminal, SixelWhenKittyCannotBeSized) {
  chart_run run;
  ASSERT_NO_FATAL_FAILURE(run.start(25, 80));
  pty_session& s = run.s;
  ASSERT_NO_FATAL_FAILURE(run.to_graphics_question());
  pty_send(s, "\x1b_Gi=31;OK\x1b\\\x1b[?62;4;22c");
  ASSERT_TRUE(pty_read_until(s, "\x1b[14t", wait_ms)) << "pixel size asked";
  size_t from = s.search_from;
  ASSERT_TRUE(pty_read_until(s, "\x1b" "8", wait_ms)) << "a picture, not cells";
  sixel_image img = sixel_decode(s.output, s.output.find("\x1bP", from));
  ASSERT_EQ(img.error, "");
  EXPECT_EQ(img.width, 640);
  EXPECT_EQ(s.output.find("\x1b_Ga=T", from), std::string::npos) << "no kitty picture";
  ASSERT_NO_FATAL_FAILURE(run.quit());
}

}  // namespace
