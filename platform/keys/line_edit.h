// The line editor of line reads on a terminal, as a pure function of the bytes
// that arrive: what the answer holds, what to echo, how much was taken.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/keys/paste_marks.h"

struct ledit_setup {
  int width;              // terminal columns
  bool utf8;              // the terminal shows UTF-8; else one byte is one column
  bool can_place_cursor;  // cursor movement works; else Backspace is BS-space-BS
  size_t limit;           // most bytes the answer may hold, its line feed included
  uint8_t erase;          // the user's own erase character (DEL and BS always erase)
  bool ascii_only;        // the locale has no characters past ASCII: such bytes show as '?'
};

// One thing on the screen's line: a character, a tab's spaces or an invalid byte.
struct ledit_glyph {
  std::string shown;  // bytes that draw it
  uint16_t bytes;     // answer bytes it stands for (0 for text before the answer)
  uint8_t width;      // columns it takes
  bool space;         // blank or tab, for word erasing
  int16_t row, col;   // where it was drawn (rows from the line's first)
  int16_t before_row, before_col;  // the cursor before it (col == width: wrap pending)
};

struct ledit_line {
  ledit_setup setup;
  std::string answer;               // the answer so far, bytes as typed
  std::vector<ledit_glyph> glyphs;  // the whole screen line, the text before the answer first
  size_t fixed;                     // leading glyphs that cannot be erased
  size_t rest_from;                 // while a held rest is taken: its first glyph, below which nothing is erased
  size_t first_key;                 // answer bytes the prefix gave: the first key, erased like the rest
  size_t glued;                     // leading answer bytes that finish a fixed first key's character
  int glue;                         // continuation bytes that character still expects
  int row, col;                     // the cursor (col == width: at the margin, wrap pending)
  paste_state paste;                // where the bytes stand in a bracketed paste
};

enum class ledit_status : uint8_t {
  more,          // every byte was taken; the line goes on
  unfinished,    // the bytes end inside a sequence; more should follow at once
  mark_unfinished,  // the bytes end inside what may be a paste mark, whose rest may come late
  line_end,      // Enter ended the line
  full,          // the answer holds its limit; the rest is left
  input_end,     // Ctrl-D on an empty answer: end of input
  emptied,       // the answer's first key was erased: its next key is a first key again
};

// Starts a line whose screen line already shows prefix (the prompt and the
// answer's first key, as written), from its first column. The last first_key
// bytes of prefix begin the answer: they are in it and erased like typed text.
void ledit_begin(ledit_line& line, const ledit_setup& setup, const char* prefix, size_t n, size_t first_key = 0);

// Takes bytes from the front of bytes, appends the echo to *echo and the count
// taken to *used. `complete` means no more bytes follow soon, so a lone ESC or a
// broken UTF-8 sequence at the end is decided now.
ledit_status ledit_take(ledit_line& line, const uint8_t* bytes, size_t n, bool complete, size_t* used,
                        std::string* echo);

// As ledit_take, for the held rest of a line cut before, all of it come: its
// editing keys act on the rest alone, never on what the line showed before it.
ledit_status ledit_take_rest(ledit_line& line, const uint8_t* bytes, size_t n, size_t* used, std::string* echo);

// Draws the whole line again from its first column, as after a resume.
std::string ledit_redraw(const ledit_line& line);

// Lays the line out again for a terminal now width columns wide and returns
// what draws it again from its first row; empty when the width is the same.
std::string ledit_resize(ledit_line& line, int width);

// True when a terminal now width columns wide needs the line laid out again.
bool ledit_resizes(const ledit_line& line, int width);

// Where the terminal shows the cursor after a resize, as it reports it.
struct ledit_cursor {
  int row, col;     // from 0, on the terminal's screen
  int blank_above;  // empty rows the dialogue has right above the line's first row
  bool rewraps;     // the terminal is known to rewrap its rows (tmux, screen): it decides where the column cannot
};

// As ledit_resize, for a terminal that reported the cursor at seen after the
// resize: the redraw clears from the line's first row as the terminal shows it
// now, whether the terminal rewrapped the line's rows (tmux, most emulators)
// or kept them as they were (xterm), so no row of the old layout stays behind.
std::string ledit_resize_seen(ledit_line& line, int width, ledit_cursor seen);

// What was drawn after the prefix's text before the answer: the answer as it stands now.
std::string ledit_echo_after_prefix(const ledit_line& line);

// Columns a character takes on a terminal: 0 (combining), 1 or 2 (wide).
int ledit_char_width(char32_t c);
