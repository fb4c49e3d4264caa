#pragma once
// What a session keeps of its program's output to draw the screen again on a
// fresh terminal: a log of the normal screen and one of the alternate screen,
// each cut where what came before no longer shows, each with a cap.
#include <cstddef>
#include <map>
#include <string>
#include <string_view>

// The terminal state that outlives a cut: video attributes, modes, the
// scroll region, character sets; and where the scanner is inside a sequence.
struct replay_scan {
  std::string sgr_flags;            // attribute numbers on, in order ("1", "7", ...)
  std::string fg, bg;               // colour parameters ("31", "38;5;200"); empty: default
  std::map<std::string, bool> modes;  // "?25" -> set; "4" -> set (1049 is never kept)
  std::string region;               // the last DECSTBM ("\x1b[3;20r"), empty: the whole screen
  std::string charsets;             // the last G0 and G1 designations ("\x1b(0")
  std::string keypad;               // "\x1b=" or "\x1b>" as last sent
  std::string saved_flags, saved_fg, saved_bg;  // attributes saved on entering the alternate screen
  int parse = 0;                    // where the scanner is: ground, escape, CSI, string, ...
  std::string seq;                  // the escape sequence being read (bounded)
  bool after_home = false;          // the last thing was a cursor-home CSI H
};

// One screen's log: the state at its start, then the bytes since.
struct replay_screen {
  std::string base;  // bytes that set the carried state on a reset terminal
  std::string body;  // the output since the cut
};

// Both screens' logs and the scanner over the output.
struct replay_log {
  size_t cap = 512 * 1024;   // largest body of each screen's log
  int rows = 25;             // lines the normal screen's log always keeps
  replay_screen normal, alternate;
  replay_scan normal_start;  // the scanner as the normal screen's body begins (for trimming)
  bool in_alternate = false;
  bool alternate_lost = false;  // the alternate log overflowed: bytes wait for the next full clear
  bool repaint_wanted = false;  // the owner should ask the program to repaint (and clear this)
  replay_scan scan;
};

// Takes the next bytes the program wrote.
void replay_take(replay_log& log, std::string_view bytes);

// The bytes that draw the screen as it is now on a terminal just reset: a
// reset, the normal screen's log, then the alternate screen's if it shows.
std::string replay_bytes(const replay_log& log);

// Bytes held by the log (both bodies and bases), for the caps and the figures.
size_t replay_size(const replay_log& log);
