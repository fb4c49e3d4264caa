// F1 help of both programs in an emulated terminal: the menu, a help page and
// the about box at their cells and in their colours, and the dialogue exactly
// as before once the help is over.
#include <gtest/gtest.h>
#include <termios.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/pty.h"
#include "support/scratch_dir.h"
#include "support/vterm_screen.h"
#include <vterm_keycodes.h>

namespace {

constexpr int wait_ms = 5000;
constexpr const char* key_f1 = "\x1bOP";
constexpr const char* key_esc = "\x1b";
constexpr const char* key_down = "\x1b[B";

// Terminal colour numbers (ANSI order) of the PC colours the help uses.
constexpr int black = 0, red = 1, blue = 4, light_grey = 7;

struct program_case {
  const char* name;
  const char* bin;
  const char* prompt;        // the first prompt, at which F1 is pressed
  const char* menu_title;    // the menu's first line
  const char* first_topic;   // key of choice 1
  const char* program_line;  // the about box's program line
  const char* answer;        // typed after the help
  const char* next_prompt;   // shows once the answer has been taken
  const char* default_notice;  // would show if the answer were lost
};

const program_case programs[] = {
    {"covercal", COVERCAL_BIN, "Enter Sample Size: ", "         Tolerance Interval", "%general\r\n",
     "        COVERCAL.EXE...Version 8905", "12\r",
     "Enter Order Statistic Number for Lower Tolerance Limit: ", "Sample Size will be"},
    {"pctlimit", PCTLIMIT_BIN, "Enter Percentile Level: ", "       Upper Confidence Limits",
     "%backgrnd\r\n", "        PCTLIMIT.EXE...Version 8905", "95\r", "Enter Sample Size: ",
     "Percentile Level will be"},
};

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

// The lines of the first page of a topic, from the built help files: what the
// help window must show on its interior rows.
std::vector<std::string> first_page(const char* base, const std::string& key) {
  std::string bin = std::string(TEST_BINARY_DIR) + "/bin/" + base;
  std::string index = read_file(bin + ".ndx"), text = read_file(bin + ".hlp");
  size_t at = index.find(key);
  if (at == std::string::npos) return {};
  long offset = strtol(index.c_str() + at + key.size(), nullptr, 10);
  std::vector<std::string> lines;
  std::istringstream in(text.substr(size_t(offset)));
  std::string line;
  while (std::getline(in, line) && lines.size() < 22) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line == ".cp" || line == "*END*") break;
    lines.push_back(line.substr(0, 78));
  }
  return lines;
}

// The program under a pseudo-terminal with an emulated xterm behind it.
struct help_run {
  scratch_dir dir{"help_terminal"};  // the program's working folder while it runs
  pty_session s;
  vterm_screen vt;
  int rows, cols;

  help_run(const program_case& p, int rows_, int cols_, const char* extra_env = "LC_ALL=")
      : rows(rows_), cols(cols_) {
    EXPECT_FALSE(dir.path.empty());
    pty_options opt;
    opt.rows = rows;
    opt.cols = cols;
    opt.cwd = dir.str();
    opt.env = {"TERM=xterm-256color", "LANG=C.UTF-8", "LC_ALL=", extra_env};
    EXPECT_TRUE(pty_spawn(s, {p.bin}, opt));
    vts_open(vt, rows, cols);
  }
  bool wait(const std::function<bool(const vterm_screen&)>& done) {
    return vts_wait_for(vt, s, done, wait_ms);
  }
  // Lets the output settle: nothing more arrives for a while.
  void settle() {
    pty_read(s, 300);
    vts_sync(vt, s);
  }
  void key(const char* bytes) { pty_send(s, bytes); }
};

bool shows(const vterm_screen& vt, int row, int col, const std::string& text) {
  return vts_text(vt, row, col).compare(0, text.size(), text) == 0;
}

bool prompt_visible(const vterm_screen& vt, const char* prompt) {
  for (int r = 0; r < vt.rows; ++r)
    if (vts_text(vt, r).find(prompt) != std::string::npos) return true;
  return false;
}

// A double frame of the given colours around the screen area rows r0..r1,
// cols c0..c1, clipped to what the terminal shows.
void expect_frame(const vterm_screen& vt, int r0, int c0, int r1, int c1, int fg, int bg) {
  for (int r = r0; r <= r1 && r < vt.rows; ++r) {
    for (int c = c0; c <= c1 && c < vt.cols; ++c) {
      bool top = r == r0, bottom = r == r1, left = c == c0, right = c == c1;
      if (!top && !bottom && !left && !right) continue;
      char32_t want = top && left       ? U'╔'
                      : top && right    ? U'╗'
                      : bottom && left  ? U'╚'
                      : bottom && right ? U'╝'
                      : top || bottom   ? U'═'
                                        : U'║';
      vt_cell cell = vts_cell(vt, r, c);
      ASSERT_EQ(cell.ch, want) << "frame at (" << r << ", " << c << ")\n" << vts_dump(vt);
      ASSERT_EQ(cell.fg, fg) << "(" << r << ", " << c << ")";
      ASSERT_EQ(cell.bg, bg) << "(" << r << ", " << c << ")";
    }
  }
}

void expect_colours(const vterm_screen& vt, int row, int col, int count, int fg, int bg) {
  for (int c = col; c < col + count && c < vt.cols; ++c) {
    vt_cell cell = vts_cell(vt, row, c);
    EXPECT_EQ(cell.fg, fg) << "(" << row << ", " << c << ")";
    EXPECT_EQ(cell.bg, bg) << "(" << row << ", " << c << ")";
  }
}

bool menu_up(const vterm_screen& vt) { return vts_cell(vt, 5, 18).ch == U'╔' && vt.altscreen; }

// The menu's top left corner on whichever terminal row the view puts PC row 5; -1 none.
int menu_row(const vterm_screen& vt) {
  if (!vt.altscreen) return -1;
  for (int r = 0; r < vt.rows; ++r)
    if (vts_cell(vt, r, 18).ch == U'╔' && vts_cell(vt, r, 59).ch == U'╗') return r;
  return -1;
}

// Modes that ncurses would change (cbreak, noecho, nonl) are those the line
// editor's reads rely on: bytes at once without the terminal's echo, signals,
// line feeds written as CR LF, and CR read as it is typed (the editor tells it
// from LF).
void expect_line_modes(const pty_session& s) {
  termios t{};
  ASSERT_TRUE(pty_termios(s, &t));
  EXPECT_FALSE(t.c_lflag & ICANON);
  EXPECT_FALSE(t.c_lflag & ECHO);
  EXPECT_TRUE(t.c_lflag & ISIG);
  EXPECT_TRUE(t.c_oflag & ONLCR);
  EXPECT_FALSE(t.c_iflag & ICRNL);
}

class HelpTerminal : public ::testing::TestWithParam<program_case> {};

// The whole dialogue at 80 x 25: menu, choice 1, Esc, Esc, a key, the answer.
TEST_P(HelpTerminal, MenuPageAboutAndBackToTheDialogue) {
  const program_case& p = GetParam();
  help_run run(p, 25, 80);
  ASSERT_TRUE(run.wait([&](const vterm_screen& v) { return prompt_visible(v, p.prompt); }))
      << vts_dump(run.vt);
  run.settle();
  vt_snapshot before = vts_snapshot(run.vt);
  termios key_modes{};
  ASSERT_TRUE(pty_termios(run.s, &key_modes));

  run.key(key_f1);
  ASSERT_TRUE(run.wait(menu_up)) << vts_dump(run.vt);
  run.settle();
  const vterm_screen& vt = run.vt;
  expect_frame(vt, 5, 18, 20, 59, light_grey, blue);
  EXPECT_TRUE(shows(vt, 7, 21, p.menu_title)) << vts_dump(vt);
  EXPECT_TRUE(shows(vt, 8, 21, "             HELP  INDEX"));
  EXPECT_TRUE(shows(vt, 18, 21, "   Use ESC to Quit and H for Help."));
  EXPECT_TRUE(shows(vt, 10, 19, "  >> 1. "));
  expect_colours(vt, 6, 19, 40, black, light_grey);
  expect_colours(vt, 10, 21, 2, red, light_grey);
  expect_colours(vt, 10, 23, 20, black, light_grey);
  EXPECT_FALSE(vt.cursor_visible);
  // The dialogue stays visible around the menu.
  for (int r = 0; r < 25; ++r) {
    EXPECT_EQ(vts_cell(vt, r, 10).ch, before.cells[size_t(r * 80 + 10)].ch) << "row " << r;
  }
  termios menu_modes{};
  ASSERT_TRUE(pty_termios(run.s, &menu_modes));
  EXPECT_TRUE(pty_same_modes(menu_modes, key_modes)) << "ncurses changed the terminal modes";

  run.key("1");
  ASSERT_TRUE(run.wait([](const vterm_screen& v) { return vts_cell(v, 0, 0).ch == U'╔'; }))
      << vts_dump(vt);
  run.settle();
  expect_frame(vt, 0, 0, 24, 79, light_grey, blue);
  std::vector<std::string> page = first_page(p.name, p.first_topic);
  ASSERT_FALSE(page.empty()) << "no first page of " << p.first_topic;
  for (size_t i = 0; i < page.size(); ++i) {
    std::string want = page[i] + std::string(78 - page[i].size(), ' ');
    EXPECT_EQ(vts_text(vt, int(i) + 1, 1, 78), want) << "page line " << i;
  }
  expect_colours(vt, 1, 1, 78, light_grey, blue);
  EXPECT_TRUE(shows(vt, 23, 1, " Esc to quit help, PgUp for previous screen") ||
              shows(vt, 23, 1, " End of help, PgUp for previous screen"))
      << vts_dump(vt);
  expect_colours(vt, 23, 1, 40, black, blue);

  run.key(key_esc);
  ASSERT_TRUE(run.wait([](const vterm_screen& v) {
    return vts_cell(v, 0, 0).ch != U'╔' && vts_cell(v, 5, 18).ch == U'╔';
  })) << vts_dump(vt);
  run.settle();
  EXPECT_TRUE(shows(vt, 10, 21, ">> 1. ")) << "marker on the item just chosen\n" << vts_dump(vt);

  run.key(key_esc);
  ASSERT_TRUE(run.wait([](const vterm_screen& v) { return vts_cell(v, 7, 15).ch == U'╔'; }))
      << vts_dump(vt);
  run.settle();
  expect_frame(vt, 7, 15, 19, 66, light_grey, red);
  EXPECT_TRUE(shows(vt, 14, 16, p.program_line)) << vts_dump(vt);
  EXPECT_TRUE(shows(vt, 18, 16, "                     Press any Key to Continue..."));
  expect_colours(vt, 8, 16, 50, blue, light_grey);
  // The menu was closed before the about box opened.
  EXPECT_NE(vts_cell(vt, 5, 18).ch, U'╔');

  run.key("x");
  ASSERT_TRUE(run.wait([](const vterm_screen& v) { return !v.altscreen; })) << vts_dump(vt);
  run.settle();
  vt_snapshot after = vts_snapshot(vt);
  EXPECT_EQ(after, before) << vts_diff(before, after) << vts_dump(vt);
  expect_line_modes(run.s);

  size_t answered_at = run.s.output.size();
  run.key(p.answer);
  ASSERT_TRUE(run.wait([&](const vterm_screen& v) { return prompt_visible(v, p.next_prompt); }))
      << vts_dump(vt);
  std::string typed(p.answer, std::string(p.answer).size() - 1);
  EXPECT_TRUE(shows(vt, before.cursor_row, before.cursor_col, typed)) << vts_dump(vt);
  EXPECT_EQ(run.s.output.find(p.default_notice, answered_at), std::string::npos)
      << "the typed answer was not taken";
}

// The numeric keypad acts by its PC scan codes in the menu (keypad 2 down,
// keypad point back up), never choosing an item by its digit, and types plain
// digits in an answer; the terminal's keypad mode is put back at the end.
// In xterm itself its NumLock handling is switched off around key reads and
// restored after, in pairs; other terminals get the plain keypad modes.
class HelpTerminalKeypad : public ::testing::TestWithParam<bool> {};

TEST_P(HelpTerminalKeypad, MovesTheMarkerAndTypesDigits) {
  const bool xterm = GetParam();
  const program_case& p = programs[0];
  help_run run(p, 25, 80, xterm ? "XTERM_VERSION=XTerm(390)" : "XTERM_VERSION=");
  ASSERT_TRUE(run.wait([&](const vterm_screen& v) { return prompt_visible(v, p.prompt); }))
      << vts_dump(run.vt);
  run.settle();
  run.key(key_f1);
  ASSERT_TRUE(run.wait(menu_up)) << vts_dump(run.vt);
  run.settle();
  struct { int key; int marker_row; } presses[] = {
      {VTERM_KEY_KP_2, 11}, {VTERM_KEY_KP_2, 12}, {VTERM_KEY_KP_PERIOD, 11}, {VTERM_KEY_KP_8, 10},
      {VTERM_KEY_KP_8, 14},  // up from the first item wraps to the last
  };
  for (const auto& k : presses) {
    vts_press(run.vt, run.s, k.key);
    ASSERT_TRUE(run.wait([&](const vterm_screen& v) { return shows(v, k.marker_row, 21, ">> "); }))
        << "marker on row " << k.marker_row << "\n" << vts_dump(run.vt);
    EXPECT_TRUE(menu_up(run.vt)) << "a keypad key chose an item";
  }
  run.key(key_esc);
  ASSERT_TRUE(run.wait([](const vterm_screen& v) { return vts_cell(v, 7, 15).ch == U'╔'; })) << vts_dump(run.vt);
  run.key("x");
  ASSERT_TRUE(run.wait([](const vterm_screen& v) { return !v.altscreen; })) << vts_dump(run.vt);
  // The first key of the answer and the rest of the line, all on the keypad.
  for (int key : {VTERM_KEY_KP_3, VTERM_KEY_KP_0, VTERM_KEY_KP_ENTER}) {
    run.settle();
    vts_press(run.vt, run.s, key);
  }
  ASSERT_TRUE(run.wait([&](const vterm_screen& v) { return prompt_visible(v, p.next_prompt); }))
      << vts_dump(run.vt);
  EXPECT_TRUE(prompt_visible(run.vt, (std::string(p.prompt) + "30").c_str())) << vts_dump(run.vt);
  run.settle();
  pty_send(run.s, "\x1a");  // suspended and continued at a key read: the keypad modes again
  ASSERT_TRUE(pty_wait_stopped(run.s, wait_ms));
  pty_signal(run.s, SIGCONT);
  ASSERT_TRUE(pty_wait_continued(run.s, wait_ms));
  run.settle();
  pty_signal(run.s, SIGTERM);
  EXPECT_EQ(pty_wait(run.s, wait_ms), 128 + SIGTERM);
  const std::string& out = run.s.output;
  size_t on = out.rfind("\x1b="), off = out.rfind("\x1b>");
  ASSERT_NE(on, std::string::npos);
  EXPECT_TRUE(off != std::string::npos && off > on) << "the keypad left in application mode";
  auto count = [&](const std::string& what) {
    size_t n = 0;
    for (size_t at = out.find(what); at != std::string::npos; at = out.find(what, at + 1)) ++n;
    return n;
  };
  if (xterm) {
    EXPECT_GT(count("\x1b[?1035s\x1b[?1035l\x1b="), 0u);
    EXPECT_EQ(count("\x1b[?1035s"), count("\x1b[?1035r")) << "saves and restores of mode 1035 unpaired";
    ASSERT_NE(out.rfind("\x1b>\x1b[?1035r"), std::string::npos);
    EXPECT_GT(out.rfind("\x1b>\x1b[?1035r"), out.rfind("\x1b[?1035s"));
  } else {
    EXPECT_EQ(out.find("1035"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(XtermOrNot, HelpTerminalKeypad, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "xterm" : "other"; });

void PrintTo(const program_case& p, std::ostream* os) { *os << p.name; }
INSTANTIATE_TEST_SUITE_P(BothPrograms, HelpTerminal, ::testing::ValuesIn(programs),
                         [](const auto& info) { return std::string(info.param.name); });

// Other kinds of terminal: 8 colours, monochrome without an alternate screen,
// a locale without UTF-8, a type this machine has no description of (taken as
// xterm).
TEST(HelpTerminalKinds, ColoursGlyphsAndScreensFollowTheTerminal) {
  struct kind {
    const char* term;
    const char* lang;
    bool colours;
    char32_t corner, top, side;
  } kinds[] = {
      {"xterm", "LANG=C.UTF-8", true, U'╔', U'═', U'║'},
      {"tmux-256color", "LANG=C.UTF-8", true, U'╔', U'═', U'║'},
      {"vt100", "LANG=C.UTF-8", false, U'╔', U'═', U'║'},
      {"xterm-256color", "LANG=C", true, U'+', U'=', U'|'},
      {"no-such-terminal", "LANG=C.UTF-8", true, U'╔', U'═', U'║'},
  };
  const program_case& p = programs[1];
  for (const kind& k : kinds) {
    SCOPED_TRACE(std::string(k.term) + " " + k.lang);
    const scratch_dir dir("help_terminal");
    ASSERT_FALSE(dir.path.empty());
    pty_session s;
    pty_options opt;
    opt.cwd = dir.str();
    opt.env = {std::string("TERM=") + k.term, k.lang, "LC_ALL="};
    ASSERT_TRUE(pty_spawn(s, {p.bin}, opt));
    vterm_screen vt;
    vts_open(vt, 25, 80);
    ASSERT_TRUE(vts_wait_for(vt, s, [&](const vterm_screen& v) { return prompt_visible(v, p.prompt); },
                             wait_ms));
    pty_send(s, key_f1);
    ASSERT_TRUE(vts_wait_for(vt, s, [&](const vterm_screen& v) {
      return vts_cell(v, 5, 18).ch == k.corner && shows(v, 18, 21, "   Use ESC");
    }, wait_ms)) << vts_dump(vt);
    pty_read(s, 300);
    vts_sync(vt, s);
    EXPECT_EQ(vts_cell(vt, 5, 30).ch, k.top);
    EXPECT_EQ(vts_cell(vt, 12, 59).ch, k.side);
    EXPECT_TRUE(shows(vt, 10, 21, ">> 1. Background Info")) << vts_dump(vt);
    vt_cell text = vts_cell(vt, 12, 30), frame = vts_cell(vt, 5, 18), marker = vts_cell(vt, 10, 21);
    if (k.colours) {
      EXPECT_EQ(text.fg, black);
      EXPECT_EQ(text.bg, light_grey);
      EXPECT_EQ(frame.bg, blue);
      EXPECT_EQ(marker.fg, red);
    } else {
      EXPECT_TRUE(text.reverse);  // black on light grey
      EXPECT_FALSE(frame.reverse);
      EXPECT_FALSE(marker.reverse);  // the marker stands out from the reversed text
      EXPECT_EQ(text.bg, -1);
    }
    pty_send(s, key_esc);
    ASSERT_TRUE(vts_wait_for(vt, s, [&](const vterm_screen& v) {
      return vts_cell(v, 7, 15).ch == k.corner;
    }, wait_ms)) << vts_dump(vt);
    pty_send(s, "x");
    ASSERT_TRUE(vts_wait_for(vt, s, [&](const vterm_screen& v) {
      return prompt_visible(v, p.prompt) && vts_cell(v, 7, 15).ch != k.corner;
    }, wait_ms)) << vts_dump(vt);
    pty_read(s, 300);
    vts_sync(vt, s);
    int row, col;
    vts_cursor(vt, &row, &col);
    EXPECT_TRUE(shows(vt, row, col - int(strlen(p.prompt)), p.prompt))
        << "cursor not at the prompt\n" << vts_dump(vt);
    pty_send(s, p.answer);
    EXPECT_TRUE(vts_wait_for(vt, s, [&](const vterm_screen& v) {
      return prompt_visible(v, p.next_prompt);
    }, wait_ms)) << vts_dump(vt);
  }
}

// The output's lines (CR LF ends), each cut after its last non-blank.
std::vector<std::string> output_lines(const std::string& out) {
  std::vector<std::string> lines;
  size_t from = 0;
  for (;;) {
    size_t end = out.find("\r\n", from);
    std::string line = out.substr(from, end == std::string::npos ? std::string::npos : end - from);
    line.erase(line.find_last_not_of(' ') + 1);
    lines.push_back(line);
    if (end == std::string::npos) return lines;
    from = end + 2;
  }
}

// Where the wanted texts stop appearing in order, each on a line of its own
// (a line that holds it); wanted.size() when all of them do.
size_t in_order(const std::vector<std::string>& lines, const std::vector<std::string>& wanted) {
  size_t w = 0;
  for (size_t i = 0; i < lines.size() && w < wanted.size(); ++i)
    if (lines[i].find(wanted[w]) != std::string::npos) ++w;
  return w;
}

// A terminal that cannot place the cursor (TERM=dumb, as in an editor's shell
// buffer, or TERM unset), and a run whose output goes through a pipe, get the
// help as plain lines, top to bottom, and the chart's key waits as plain lines,
// with the same keys and not one escape byte.
TEST(HelpTerminalKinds, CursorlessTerminalsGetPlainLines) {
  const program_case& p = programs[0];
  const std::string page_key_line = "any other key to continue...";
  struct kind {
    const char* name;
    std::vector<std::string> argv;
    std::vector<std::string> env;
  } kinds[] = {
      {"TERM=dumb", {p.bin}, {"TERM=dumb"}},
      {"TERM unset", {"/usr/bin/env", "-u", "TERM", p.bin}, {}},
      // Keys from the terminal, output through a pipe (`covercal | tee log`).
      {"standard output a pipe", {"/bin/bash", "-c", "\"$0\" | cat", p.bin}, {"TERM=xterm-256color"}},
  };
  for (const kind& k : kinds) {
    SCOPED_TRACE(k.name);
    const scratch_dir dir("help_terminal");
    ASSERT_FALSE(dir.path.empty());
    pty_session s;
    pty_options opt;
    opt.cwd = dir.str();
    opt.env = k.env;
    opt.env.insert(opt.env.end(), {"LANG=C.UTF-8", "LC_ALL="});
    ASSERT_TRUE(pty_spawn(s, k.argv, opt));
    // Each key once the text before its wait has been written, so that a lone
    // Esc is never read together with the next key.
    struct step { const char* key; std::string then; } steps[] = {
        {key_f1, "Use ESC to Quit and H for Help."},
        {"1", page_key_line},
        {key_esc, "Use ESC to Quit and H for Help."},
        {key_esc, "Press any Key to Continue..."},
        {"x", p.prompt},
        {p.answer, p.next_prompt},
        {"\r", "Enter Order Statistic Number for Upper Tolerance Limit: "},
        {"\r", "Press a key..."},
    };
    ASSERT_TRUE(pty_read_until(s, p.prompt, wait_ms)) << s.output;
    size_t help_from = s.output.size();
    for (const step& st : steps) {
      pty_send(s, st.key);
      ASSERT_TRUE(pty_read_until(s, st.then, wait_ms)) << "after " << st.key << ":\n" << s.output;
    }
    size_t chart_from = s.output.size();
    for (int wait = 0; wait < 7; ++wait) {
      pty_send(s, "x");
      ASSERT_TRUE(pty_read_until(s, "press a KEY...", wait_ms)) << "chart wait " << wait << "\n" << s.output;
    }
    pty_send(s, "x");
    ASSERT_TRUE(pty_read_until(s, "The above results were also written", wait_ms)) << s.output;
    EXPECT_EQ(pty_wait(s, wait_ms), 0);

    std::vector<std::string> help = output_lines(s.output.substr(help_from, chart_from - help_from));
    std::vector<std::string> wanted = {p.menu_title, "             HELP  INDEX", ">> 1. Tolerance Interval Intro",
                                       "   2. Sample Size Input", "   Use ESC to Quit and H for Help."};
    for (const std::string& line : first_page(p.name, p.first_topic))
      if (line.find_first_not_of(' ') != std::string::npos) wanted.push_back(line);
    wanted.insert(wanted.end(), {page_key_line, p.menu_title, ">> 1. Tolerance Interval Intro",
                                 "   Use ESC to Quit and H for Help.", p.program_line,
                                 "Press any Key to Continue...", p.prompt});
    size_t got = in_order(help, wanted);
    EXPECT_EQ(got, wanted.size()) << "missing in order: " << (got < wanted.size() ? wanted[got] : "") << "\n"
                                  << s.output.substr(help_from, chart_from - help_from);
    // The answer after the help is typed after its prompt written again.
    EXPECT_NE(s.output.find(std::string(p.prompt) + "12\r\n", help_from), std::string::npos) << s.output;
    EXPECT_EQ(s.output.find(p.default_notice), std::string::npos) << "the typed answer was not taken";

    std::vector<std::string> chart = output_lines(s.output.substr(chart_from));
    size_t key_lines = 0;
    for (const std::string& line : chart) key_lines += line == "press a KEY...";
    EXPECT_EQ(key_lines, 7u) << s.output.substr(chart_from);

    EXPECT_EQ(s.output.find('\x1b'), std::string::npos) << s.output;
    for (size_t cr = s.output.find('\r'); cr != std::string::npos; cr = s.output.find('\r', cr + 1))
      EXPECT_EQ(s.output.substr(cr, 2), "\r\n") << "a bare carriage return moves the cursor off the prompt";
  }
}

// Ctrl-Z and fg on a terminal that cannot place the cursor, with the help or a
// chart wait shown as lines: what was up is written again as lines (the page,
// the chart's key line), never the PC screen's row under it as raw bytes.
TEST(HelpTerminalKinds, CursorlessResumeWritesTheMomentAgain) {
  const program_case& p = programs[0];
  const scratch_dir dir("help_terminal");
  ASSERT_FALSE(dir.path.empty());
  pty_session s;
  pty_options opt;
  opt.cwd = dir.str();
  opt.env = {"TERM=dumb", "LANG=C.UTF-8", "LC_ALL="};
  ASSERT_TRUE(pty_spawn(s, {p.bin}, opt));
  auto suspend_and_resume = [&] {
    pty_send(s, "\x1a");
    ASSERT_TRUE(pty_wait_stopped(s, wait_ms));
    size_t from = s.output.size();
    pty_signal(s, SIGCONT);
    ASSERT_TRUE(pty_wait_continued(s, wait_ms));
    pty_read(s, 300);
    s.search_from = from;
  };
  ASSERT_TRUE(pty_read_until(s, p.prompt, wait_ms)) << s.output;
  struct step { const char* key; const char* then; } steps[] = {
      {key_f1, "Use ESC to Quit and H for Help."},
      {"1", "any other key to continue..."},
  };
  for (const step& st : steps) {
    pty_send(s, st.key);
    ASSERT_TRUE(pty_read_until(s, st.then, wait_ms)) << s.output;
  }
  size_t resumed_at = s.output.size();
  ASSERT_NO_FATAL_FAILURE(suspend_and_resume());
  EXPECT_TRUE(pty_read_until(s, "any other key to continue...", wait_ms))
      << "the page is not written again:\n" << s.output.substr(resumed_at);
  // The page is plain ASCII: a byte past it is the screen row's CP437 sent raw.
  bool ascii = true;
  for (size_t i = resumed_at; i < s.output.size(); ++i) ascii &= uint8_t(s.output[i]) < 0x80;
  EXPECT_TRUE(ascii) << "a raw byte after the resume:\n" << s.output.substr(resumed_at);
  pty_send(s, key_esc);
  ASSERT_TRUE(pty_read_until(s, "Use ESC to Quit and H for Help.", wait_ms)) << s.output;
  pty_send(s, key_esc);
  ASSERT_TRUE(pty_read_until(s, "Press any Key to Continue...", wait_ms)) << s.output;
  for (const char* key : {"x", "\r", "\r", "\r", "x"}) {
    pty_send(s, key);
    pty_read(s, 200);
  }
  ASSERT_TRUE(pty_read_until(s, "press a KEY...", wait_ms)) << s.output;
  resumed_at = s.output.size();
  ASSERT_NO_FATAL_FAILURE(suspend_and_resume());
  EXPECT_TRUE(pty_read_until(s, "press a KEY...", wait_ms))
      << "the chart's key line is not written again:\n" << s.output.substr(resumed_at);
  EXPECT_EQ(s.output.find("Press a key...", resumed_at), std::string::npos)
      << "the summary's key line came back:\n" << s.output.substr(resumed_at);
  pty_signal(s, SIGTERM);
  EXPECT_EQ(pty_wait(s, wait_ms), 128 + SIGTERM);
  EXPECT_EQ(s.output.find('\x1b'), std::string::npos) << s.output;
}

// With no descriptor left for loading the terminal's description again (the
// help files take the last ones), the help cannot open its full screen: it
// comes as plain lines instead of an invisible menu that takes the keys.
TEST(HelpTerminalKinds, FullScreenThatCannotOpenGetsPlainLines) {
  const program_case& p = programs[0];
  const scratch_dir dir("help_terminal");
  ASSERT_FALSE(dir.path.empty());
  pty_session s;
  pty_options opt;
  opt.cwd = dir.str();
  opt.env = {"TERM=xterm-256color", "LANG=C.UTF-8", "LC_ALL="};
  // Descriptors 0 to 2, the one a Ctrl-Z is seen by, the results file, the help file: six in all.
  ASSERT_TRUE(pty_spawn(s, {"/bin/bash", "-c", "exec 3>&- 4>&- 5>&-; ulimit -n 6; exec \"$0\" r.sav", p.bin}, opt));
  ASSERT_TRUE(pty_read_until(s, p.prompt, wait_ms)) << s.output;
  struct step { const char* key; const char* then; } steps[] = {
      {key_f1, "Use ESC to Quit and H for Help."},
      {"1", "any other key to continue..."},
      {key_esc, "Use ESC to Quit and H for Help."},
      {key_esc, "Press any Key to Continue..."},
      {"x", p.prompt},
  };
  for (const step& st : steps) {
    pty_send(s, st.key);
    ASSERT_TRUE(pty_read_until(s, st.then, wait_ms)) << "after " << st.key << ":\n" << s.output;
  }
  pty_signal(s, SIGTERM);
  EXPECT_EQ(pty_wait(s, wait_ms), 128 + SIGTERM);
}

// Terminals with fewer rows than the PC, with the prompt on their bottom row:
// the dialogue comes back exactly, cursor at the prompt; the interrupt prompt
// over the help is in view; Esc there ends with the shell's line below the
// prompt, not on top of it.
TEST(HelpTerminalSizes, FewerRowsKeepThePromptsInView) {
  const program_case& p = programs[0];
  const std::string upper_prompt = "Enter Order Statistic Number for Upper Tolerance Limit: ";
  const std::string interrupt_text = "...Hit ESC to quit, any other key to Continue...";
  struct { int rows, cols; bool quit; } cases[] = {{24, 80, false}, {24, 80, true}, {20, 60, false}, {20, 60, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.cols) + " x " + std::to_string(c.rows) + (c.quit ? ", quit" : ", continue"));
    help_run run(p, c.rows, c.cols);
    ASSERT_TRUE(run.wait([&](const vterm_screen& v) { return prompt_visible(v, p.prompt); })) << vts_dump(run.vt);
    for (const char* answer : {"5\r", "1\r"}) {
      run.settle();
      run.key(answer);
    }
    ASSERT_TRUE(run.wait([&](const vterm_screen& v) { return prompt_visible(v, upper_prompt.c_str()); }))
        << vts_dump(run.vt);
    run.settle();
    vt_snapshot before = vts_snapshot(run.vt);
    ASSERT_EQ(before.cursor_row, c.rows - 1) << vts_dump(run.vt);

    run.key(key_f1);
    ASSERT_TRUE(run.wait([](const vterm_screen& v) { return menu_row(v) >= 0; })) << vts_dump(run.vt);
    run.settle();
    run.key("\x03");
    ASSERT_TRUE(run.wait([&](const vterm_screen& v) { return prompt_visible(v, interrupt_text.c_str()); }))
        << vts_dump(run.vt);
    run.settle();
    if (c.quit) {
      run.key(key_esc);
      EXPECT_EQ(pty_wait(run.s, wait_ms), 1);
      vts_sync(run.vt, run.s);
      int row, col;
      vts_cursor(run.vt, &row, &col);
      EXPECT_EQ(col, 0) << vts_dump(run.vt);
      EXPECT_TRUE(shows(run.vt, row - 1, 0, upper_prompt)) << vts_dump(run.vt);
      continue;
    }
    run.key("x");  // continue: the menu again, then the about box and back
    ASSERT_TRUE(run.wait([&](const vterm_screen& v) { return !prompt_visible(v, interrupt_text.c_str()); }));
    run.settle();
    run.key(key_esc);
    run.settle();
    run.key("x");
    ASSERT_TRUE(run.wait([](const vterm_screen& v) { return !v.altscreen; })) << vts_dump(run.vt);
    run.settle();
    vt_snapshot after = vts_snapshot(run.vt);
    EXPECT_EQ(after, before) << vts_diff(before, after) << vts_dump(run.vt);
  }
}

// Text above the program (the terminal's screen full before it starts): behind
// the menu the program's own lines stay on the terminal rows where the user saw
// them, on terminals of 25 rows, fewer and more; rows from before the program
// may show blank. After the help every row is as it was.
TEST(HelpTerminalSizes, DialogueStaysOnItsRowsBehindTheMenu) {
  const program_case& p = programs[0];
  for (int rows : {25, 24, 20, 30}) {
    SCOPED_TRACE(std::to_string(rows) + " rows");
    const scratch_dir dir("help_terminal");
    ASSERT_FALSE(dir.path.empty());
    pty_session s;
    pty_options opt;
    opt.rows = rows;
    opt.cwd = dir.str();
    opt.env = {"TERM=xterm-256color", "LANG=C.UTF-8", "LC_ALL="};
    ASSERT_TRUE(pty_spawn(s, {"/bin/sh", "-c", std::string("seq 1 60; exec ") + p.bin}, opt));
    vterm_screen vt;
    vts_open(vt, rows, 80);
    auto wait = [&](const std::function<bool(const vterm_screen&)>& done) {
      return vts_wait_for(vt, s, done, wait_ms);
    };
    auto settle = [&] {
      pty_read(s, 300);
      vts_sync(vt, s);
    };
    ASSERT_TRUE(wait([&](const vterm_screen& v) { return prompt_visible(v, p.prompt); })) << vts_dump(vt);
    settle();
    vt_snapshot before = vts_snapshot(vt);
    ASSERT_EQ(before.cursor_row, rows - 1) << vts_dump(vt);
    auto from_before_program = [&](int r) {
      std::string text;
      for (int c = 0; c < 80; ++c) text += char(before.cells[size_t(r * 80 + c)].ch & 0x7F);
      text.erase(text.find_last_not_of(' ') + 1);
      return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
    };

    pty_send(s, key_f1);
    ASSERT_TRUE(wait([](const vterm_screen& v) { return menu_row(v) >= 0 && shows(v, menu_row(v) + 13, 21,
                                                                                   "   Use ESC"); }))
        << vts_dump(vt);
    settle();
    const int top = menu_row(vt);
    int program_rows = 0;
    for (int r = 0; r < rows; ++r) {
      if (r >= top && r <= top + 15) continue;  // the menu's rows
      if (from_before_program(r)) {
        EXPECT_EQ(vts_text(vt, r).find_first_not_of(' '), std::string::npos) << "row " << r << "\n" << vts_dump(vt);
        continue;
      }
      ++program_rows;
      for (int c = 0; c < 80; ++c)
        ASSERT_EQ(vts_cell(vt, r, c).ch, before.cells[size_t(r * 80 + c)].ch)
            << "row " << r << " moved\n" << vts_dump(vt);
    }
    for (int r = top; r <= top + 15 && r < rows; ++r) {
      if (from_before_program(r)) continue;
      for (int c : {0, 10, 17, 60, 79})  // beside the menu
        ASSERT_EQ(vts_cell(vt, r, c).ch, before.cells[size_t(r * 80 + c)].ch)
            << "row " << r << " moved\n" << vts_dump(vt);
    }
    EXPECT_GE(program_rows, 2) << vts_dump(vt);  // the prompt and the lines above it at least

    pty_send(s, key_esc);
    ASSERT_TRUE(wait([](const vterm_screen& v) { return prompt_visible(v, "Press any Key to Continue..."); }))
        << vts_dump(vt);
    settle();
    pty_send(s, "x");
    ASSERT_TRUE(wait([](const vterm_screen& v) { return !v.altscreen; })) << vts_dump(vt);
    settle();
    vt_snapshot after = vts_snapshot(vt);
    EXPECT_EQ(after, before) << vts_diff(before, after) << vts_dump(vt);
    pty_send(s, p.answer);
    EXPECT_TRUE(wait([&](const vterm_screen& v) { return prompt_visible(v, p.next_prompt); })) << vts_dump(vt);
  }
}

// The terminal is asked where its cursor is before the first output: an answer
// typed before its reply arrives is kept, in order, and taken at the prompt.
TEST(HelpTerminalSizes, KeysTypedBeforeTheCursorReplyAreKept) {
  const program_case& p = programs[0];
  help_run run(p, 25, 80);
  pty_send(run.s, "42\r");  // before the emulator has answered anything
  ASSERT_TRUE(run.wait([&](const vterm_screen& v) { return prompt_visible(v, p.next_prompt); })) << vts_dump(run.vt);
  EXPECT_NE(run.s.output.find("\x1b[6n"), std::string::npos);
  EXPECT_EQ(run.s.output.find(p.default_notice), std::string::npos) << "the typed answer was lost\n" << vts_dump(run.vt);
  run.key("\r");
  run.key("\r");
  ASSERT_TRUE(run.wait([](const vterm_screen& v) { return prompt_visible(v, "Sample Size = 42"); })) << vts_dump(run.vt);
}

// Over a slow link the terminal's replies come well after the question, while
// the user has begun to type the answer: they are not taken into it, nor
// echoed, and the typed keys keep their order.
TEST(HelpTerminalSizes, LateCursorReplyStaysOutOfTheAnswer) {
  const program_case& p = programs[0];
  const scratch_dir dir("help_terminal");
  ASSERT_FALSE(dir.path.empty());
  pty_session s;
  pty_options opt;
  opt.cwd = dir.str();
  opt.env = {"TERM=xterm-256color", "LANG=C.UTF-8", "LC_ALL="};
  ASSERT_TRUE(pty_spawn(s, {p.bin}, opt));
  ASSERT_TRUE(pty_read_until(s, "\x1b[6n", wait_ms)) << s.output;
  pty_send(s, "1");
  // The replies are on their way for 400 ms, longer than a terminal nearby takes.
  for (auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
       std::chrono::steady_clock::now() < until;)
    pty_read(s, 50);
  size_t replies = 1 + (s.output.find("\x1b[c") != std::string::npos);
  for (size_t r = 0; r < replies; ++r) pty_send(s, r == 0 ? "\x1b[25;1R" : "\x1b[?62;22c");
  pty_read(s, 100);
  pty_send(s, "2\r");
  ASSERT_TRUE(pty_read_until(s, p.next_prompt, wait_ms)) << s.output;
  pty_send(s, "\r");
  pty_send(s, "\r");
  ASSERT_TRUE(pty_read_until(s, "Press a key...", wait_ms)) << s.output;
  EXPECT_NE(s.output.find("Sample Size = 12\r\n"), std::string::npos) << s.output;
  EXPECT_EQ(s.output.find("[25;1R"), std::string::npos) << "the reply was echoed\n" << s.output;
}

// A larger terminal shows the PC screen at the top left and blanks elsewhere;
// a smaller one clips it, and growing it redraws what was cut off.
TEST(HelpTerminalSizes, LargerShowsTopLeftSmallerClipsAndResizeRedraws) {
  const program_case& p = programs[0];
  {
    help_run run(p, 40, 100);
    ASSERT_TRUE(run.wait([&](const vterm_screen& v) { return prompt_visible(v, p.prompt); }));
    run.settle();
    vt_snapshot before = vts_snapshot(run.vt);
    run.key(key_f1);
    ASSERT_TRUE(run.wait(menu_up)) << vts_dump(run.vt);
    run.settle();
    expect_frame(run.vt, 5, 18, 20, 59, light_grey, blue);
    for (int r = 0; r < 40; ++r) {
      for (int c = (r < 25 ? 80 : 0); c < 100; ++c) {
        vt_cell cell = vts_cell(run.vt, r, c);
        ASSERT_EQ(cell.ch, U' ') << "(" << r << ", " << c << ")\n" << vts_dump(run.vt);
        ASSERT_EQ(cell.bg, -1) << "(" << r << ", " << c << ")";
      }
    }
    run.key(key_esc);
    ASSERT_TRUE(run.wait([](const vterm_screen& v) { return vts_cell(v, 7, 15).ch == U'╔'; }));
    run.key("x");
    ASSERT_TRUE(run.wait([](const vterm_screen& v) { return !v.altscreen; }));
    run.settle();
    vt_snapshot after = vts_snapshot(run.vt);
    EXPECT_EQ(after, before) << vts_diff(before, after);
  }
  {
    help_run run(p, 20, 60);
    ASSERT_TRUE(run.wait([&](const vterm_screen& v) { return prompt_visible(v, p.prompt); }))
        << vts_dump(run.vt);
    run.key(key_f1);
    ASSERT_TRUE(run.wait(menu_up)) << vts_dump(run.vt);
    run.settle();
    expect_frame(run.vt, 5, 18, 20, 59, light_grey, blue);  // rows beyond 19 are cut
    EXPECT_TRUE(shows(run.vt, 7, 21, p.menu_title));

    vts_resize(run.vt, 25, 80);
    pty_resize(run.s, 25, 80);
    ASSERT_TRUE(run.wait([](const vterm_screen& v) { return vts_cell(v, 20, 18).ch == U'╚'; }))
        << "no redraw after the resize\n" << vts_dump(run.vt);
    run.settle();
    expect_frame(run.vt, 5, 18, 20, 59, light_grey, blue);

    run.key(key_esc);
    ASSERT_TRUE(run.wait([](const vterm_screen& v) { return vts_cell(v, 7, 15).ch == U'╔'; }));
    run.key("x");
    ASSERT_TRUE(run.wait([](const vterm_screen& v) { return !v.altscreen; }));
    run.key(p.answer);
    ASSERT_TRUE(run.wait([&](const vterm_screen& v) { return prompt_visible(v, p.next_prompt); }))
        << vts_dump(run.vt);
  }
}

// Ctrl-Z and fg with the help up: the shell writes its lines on the normal
// screen meanwhile, so after the help the prompt is written again below them
// and the answer is typed after it, not alone on a line of its own.
TEST(HelpTerminalSuspend, PromptWrittenAgainAfterHelpLeftOnceResumed) {
  for (const program_case& p : programs) {
    SCOPED_TRACE(p.name);
    help_run run(p, 25, 80);
    ASSERT_TRUE(run.wait([&](const vterm_screen& v) { return prompt_visible(v, p.prompt); })) << vts_dump(run.vt);
    run.key(key_f1);
    ASSERT_TRUE(run.wait(menu_up)) << vts_dump(run.vt);
    run.settle();
    run.key("\x1a");
    ASSERT_TRUE(pty_wait_stopped(run.s, wait_ms));
    vts_sync(run.vt, run.s);
    vts_feed(run.vt, "[1]+  Stopped                 program\r\n$ fg\r\nprogram\r\n");  // as the shell writes
    pty_signal(run.s, SIGCONT);
    ASSERT_TRUE(pty_wait_continued(run.s, wait_ms));
    ASSERT_TRUE(run.wait(menu_up)) << vts_dump(run.vt);
    run.settle();
    run.key(key_esc);
    ASSERT_TRUE(run.wait([](const vterm_screen& v) { return vts_cell(v, 7, 15).ch == U'╔'; })) << vts_dump(run.vt);
    run.settle();
    run.key("x");
    ASSERT_TRUE(run.wait([](const vterm_screen& v) { return !v.altscreen; })) << vts_dump(run.vt);
    run.key("7");
    run.settle();
    int row = 0, col = 0;
    vts_cursor(run.vt, &row, &col);
    auto line = [&](int r) {
      std::string t = vts_text(run.vt, r);
      return t.substr(0, t.find_last_not_of(' ') + 1);
    };
    EXPECT_EQ(line(row), std::string(p.prompt) + "7") << vts_dump(run.vt);
    EXPECT_EQ(line(row - 1), "program") << vts_dump(run.vt);
    pty_signal(run.s, SIGTERM);
    EXPECT_EQ(pty_wait(run.s, wait_ms), 128 + SIGTERM);
  }
}

// Ctrl-C while covercal's help is up shows the interrupt prompt on the
// full-screen view; another key puts the help back exactly, Esc ends the
// program with the normal screen back. pctlimit simply ends.
TEST(HelpTerminalInterrupt, PromptOverTheHelpThenBackOrOut) {
  const program_case& cc = programs[0];
  help_run run(cc, 25, 80);
  ASSERT_TRUE(run.wait([&](const vterm_screen& v) { return prompt_visible(v, cc.prompt); }));
  run.key(key_f1);
  ASSERT_TRUE(run.wait(menu_up)) << vts_dump(run.vt);
  run.settle();
  vt_snapshot menu = vts_snapshot(run.vt);

  for (int round = 0; round < 2; ++round) {
    run.key("\x03");
    ASSERT_TRUE(run.wait([](const vterm_screen& v) {
      return prompt_visible(v, "...Hit ESC to quit, any other key to Continue...");
    })) << vts_dump(run.vt);
    EXPECT_TRUE(run.vt.altscreen);
    if (round == 1) break;
    run.key("x");
    ASSERT_TRUE(run.wait([&](const vterm_screen& v) {
      return !prompt_visible(v, "...Hit ESC to quit");
    })) << vts_dump(run.vt);
    run.settle();
    vt_snapshot back = vts_snapshot(run.vt);
    EXPECT_EQ(back, menu) << vts_diff(menu, back) << vts_dump(run.vt);
  }
  run.key(key_esc);
  EXPECT_EQ(pty_wait(run.s, wait_ms), 1);
  vts_sync(run.vt, run.s);
  EXPECT_FALSE(run.vt.altscreen) << vts_dump(run.vt);
  EXPECT_TRUE(run.vt.cursor_visible);

  const program_case& pl = programs[1];
  help_run other(pl, 25, 80);
  ASSERT_TRUE(other.wait([&](const vterm_screen& v) { return prompt_visible(v, pl.prompt); }));
  other.key(key_f1);
  ASSERT_TRUE(other.wait(menu_up)) << vts_dump(other.vt);
  other.key("\x03");
  EXPECT_EQ(pty_wait(other.s, wait_ms), 128 + SIGINT);
  vts_sync(other.vt, other.s);
  EXPECT_FALSE(other.vt.altscreen) << vts_dump(other.vt);
  EXPECT_TRUE(other.vt.cursor_visible);
}

// Ctrl-Z while the help is up gives the terminal back as it was; after fg the
// help is painted again whole.
TEST(HelpTerminalInterrupt, SuspendAndResumeRepaintTheHelp) {
  const program_case& p = programs[1];
  help_run run(p, 25, 80);
  ASSERT_TRUE(run.wait([&](const vterm_screen& v) { return prompt_visible(v, p.prompt); }));
  run.key(key_f1);
  ASSERT_TRUE(run.wait(menu_up)) << vts_dump(run.vt);
  run.settle();
  vt_snapshot menu = vts_snapshot(run.vt);

  run.key("\x1a");
  ASSERT_TRUE(pty_wait_stopped(run.s, wait_ms));
  vts_sync(run.vt, run.s);
  EXPECT_FALSE(run.vt.altscreen) << vts_dump(run.vt);
  EXPECT_TRUE(run.vt.cursor_visible);
  EXPECT_TRUE(prompt_visible(run.vt, p.prompt));

  pty_signal(run.s, SIGCONT);
  ASSERT_TRUE(pty_wait_continued(run.s, wait_ms));
  ASSERT_TRUE(run.wait(menu_up)) << vts_dump(run.vt);
  run.settle();
  vt_snapshot back = vts_snapshot(run.vt);
  EXPECT_EQ(back, menu) << vts_diff(menu, back) << vts_dump(run.vt);
  run.key("2");  // the dialogue goes on: a topic opens
  EXPECT_TRUE(run.wait([](const vterm_screen& v) { return vts_cell(v, 0, 0).ch == U'╔'; }))
      << vts_dump(run.vt);
}

}  // namespace
