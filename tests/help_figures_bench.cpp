// Figures of the help display (make bench): time from F1 to the complete menu
// on the emulated screen, and the bytes sent to the terminal for each step of a
// help dialogue. Exits 1 when a step never shows.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/pty.h"
#include "support/scratch_dir.h"
#include "support/vterm_screen.h"

namespace {

using fig_clock = std::chrono::steady_clock;

// Feeds output to the screen in small steps until done holds; the time taken.
double wait_ms(vterm_screen& vt, pty_session& s, bool (*done)(const vterm_screen&)) {
  auto start = fig_clock::now();
  auto deadline = start + std::chrono::seconds(5);
  while (fig_clock::now() < deadline) {
    pty_read(s, 2);
    vts_sync(vt, s);
    if (done(vt)) break;
  }
  if (!done(vt)) {
    fprintf(stderr, "help_figures_bench: a step never showed; the screen:\n%s\n", vts_dump(vt).c_str());
    exit(1);
  }
  return std::chrono::duration<double, std::milli>(fig_clock::now() - start).count();
}

bool menu_complete(const vterm_screen& v) {
  return v.altscreen && vts_cell(v, 20, 59).ch == U'╝' &&
         vts_text(v, 18, 21).rfind("   Use ESC to Quit", 0) == 0 && vts_cell(v, 10, 21).ch == U'>';
}
bool marker_moved(const vterm_screen& v) { return vts_cell(v, 11, 21).ch == U'>'; }
bool page_shown(const vterm_screen& v) {
  return vts_cell(v, 0, 0).ch == U'╔' && vts_cell(v, 24, 79).ch == U'╝' &&
         vts_cell(v, 23, 2).ch != U' ';
}
bool menu_back(const vterm_screen& v) {
  return vts_cell(v, 0, 0).ch != U'╔' && vts_cell(v, 5, 18).ch == U'╔';
}
bool about_shown(const vterm_screen& v) {
  return vts_cell(v, 7, 15).ch == U'╔' && vts_text(v, 18, 37).rfind("Press any Key", 0) == 0;
}
bool dialogue_back(const vterm_screen& v) { return !v.altscreen; }

struct step {
  const char* what;
  const char* keys;
  bool (*done)(const vterm_screen&);
};

const step steps[] = {
    {"open the menu (F1)", "\x1bOP", menu_complete},
    {"move the marker (Down)", "\x1b[B", marker_moved},
    {"show a help page (choice 2)", "2", page_shown},
    {"close the page (Esc)", "\x1b", menu_back},
    {"close the menu, about box (Esc)", "\x1b", about_shown},
    {"return to the dialogue (a key)", " ", dialogue_back},
};

const char* const prompts[] = {
    "Enter Sample Size: ",
    "Enter Order Statistic Number for Lower Tolerance Limit: ",
    "Enter Order Statistic Number for Upper Tolerance Limit: ",
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Stops the figures with a reason.
[[noreturn]] void fail(const char* why) {
  fprintf(stderr, "help_figures_bench: %s\n", why);
  exit(1);
}

}  // namespace

// Five runs of covercal with a help dialogue at each of its three prompts: the
// first at a prompt starts ncurses, the later ones come back to it.
int main() {
  std::vector<double> first_open, later_open;
  for (int run = 0; run < 5; ++run) {
    const scratch_dir dir("help_figures");
    if (dir.path.empty()) fail("no scratch folder");
    pty_session s;
    pty_options opt;
    opt.cwd = dir.str();
    opt.env = {"TERM=xterm-256color", "LANG=C.UTF-8", "LC_ALL="};
    if (!pty_spawn(s, {COVERCAL_BIN}, opt)) fail("covercal did not start");
    vterm_screen vt;
    vts_open(vt, 25, 80);
    for (int prompt = 0; prompt < 3; ++prompt) {
      if (!pty_read_until(s, prompts[prompt], 5000)) fail("a prompt never came");
      pty_read(s, 300);
      vts_sync(vt, s);
      for (const step& st : steps) {
        size_t from = s.output.size();
        pty_send(s, st.keys);
        double ms = wait_ms(vt, s, st.done);
        pty_read(s, 300);  // the rest of the update, until the terminal is quiet
        vts_sync(vt, s);
        if (st.done == menu_complete) (prompt == 0 ? first_open : later_open).push_back(ms);
        if (run == 0)
          printf("prompt %d  %-34s %6.1f ms to screen  %5zu bytes\n", prompt + 1, st.what, ms,
                 s.output.size() - from);
      }
      pty_send(s, "\r");  // the answer after the help: empty, so the default
    }
  }
  printf("F1 to complete menu, first at a run:  median %.1f ms, max %.1f ms (%zu runs)\n",
         median(first_open), *std::max_element(first_open.begin(), first_open.end()),
         first_open.size());
  printf("F1 to complete menu, later prompts:   median %.1f ms, max %.1f ms (%zu times)\n",
         median(later_open), *std::max_element(later_open.begin(), later_open.end()),
         later_open.size());
  return 0;
}
