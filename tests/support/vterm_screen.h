// A terminal emulator (libvterm) fed with a program's output, for end-to-end
// tests that look at the screen a user would see: cells with their character,
// colours and video attributes, the cursor and its visibility.
//
//   vterm_screen vt;
//   vts_open(vt, 25, 80);
//   vts_sync(vt, session);           // feed what the program wrote since last time
//   EXPECT_EQ(vts_cell(vt, 5, 18).ch, U'╔') << vts_dump(vt);
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct pty_session;
struct VTerm;
struct VTermScreen;

struct vt_cell {
  char32_t ch;     // the character shown (blank for an empty cell)
  int16_t fg;      // palette index 0..255, -1 the default foreground, -2 an RGB colour
  int16_t bg;      // palette index 0..255, -1 the default background, -2 an RGB colour
  bool bold;
  bool blink;
  bool reverse;
  bool underline;
  bool operator==(const vt_cell&) const = default;
};

struct vterm_screen {
  VTerm* vt = nullptr;
  VTermScreen* screen = nullptr;
  int rows = 0;
  int cols = 0;
  bool cursor_visible = true;   // as last set by the program
  bool altscreen = false;       // the alternate screen is shown
  std::string replies;          // answers of the terminal to queries, not yet sent back
  size_t fed = 0;               // bytes of the session's output fed so far
  ~vterm_screen();
};

// Everything visible at one moment: every cell and the cursor.
struct vt_snapshot {
  int rows = 0;
  int cols = 0;
  std::vector<vt_cell> cells;  // row by row
  int cursor_row = 0;
  int cursor_col = 0;
  bool cursor_visible = true;
  bool operator==(const vt_snapshot&) const = default;
};

// Starts an emulated terminal of rows x cols with UTF-8 and an alternate screen.
void vts_open(vterm_screen& vt, int rows, int cols);

// Feeds terminal output bytes.
void vts_feed(vterm_screen& vt, std::string_view bytes);

// Feeds the session's output written since the last call and sends the
// terminal's answers to any queries back to the program.
void vts_sync(vterm_screen& vt, pty_session& s);

// Keeps feeding the session's output until done(vt) holds; false when
// timeout_ms passes first or the program has ended without it.
bool vts_wait_for(vterm_screen& vt, pty_session& s, const std::function<bool(const vterm_screen&)>& done,
                  int timeout_ms);

// Waits until row shows text from col (UTF-8).
bool vts_wait_text(vterm_screen& vt, pty_session& s, int row, int col, std::string_view text,
                   int timeout_ms);

// Presses a key of the emulated terminal (a VTermKey, such as VTERM_KEY_KP_2)
// and sends what the terminal makes of it in its present modes to the program.
void vts_press(vterm_screen& vt, pty_session& s, int key);

// Changes the emulated terminal's size (the caller resizes the pty too).
void vts_resize(vterm_screen& vt, int rows, int cols);

// One cell; outside the screen a blank default cell.
vt_cell vts_cell(const vterm_screen& vt, int row, int col);

// Cursor position (row, col from 0).
void vts_cursor(const vterm_screen& vt, int* row, int* col);

// Characters of count cells of a row from col, as UTF-8 (count -1: to the end).
std::string vts_text(const vterm_screen& vt, int row, int col = 0, int count = -1);

vt_snapshot vts_snapshot(const vterm_screen& vt);

// The screen as text lines with the cursor position, for failure messages.
std::string vts_dump(const vterm_screen& vt);

// The cells where two snapshots differ, listed for failure messages.
std::string vts_diff(const vt_snapshot& a, const vt_snapshot& b);
