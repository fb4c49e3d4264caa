// Asks the terminal which graphics it has: the kitty graphics query and the
// primary device attributes (DA1) in one write, the answers taken out of the
// shared input buffer so that typed keys stay keys, in their order.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint32_t graphics_probe_id = 31;  // image id of the kitty query

struct graphics_answers {
  bool kitty = false;  // the terminal answered OK to the kitty graphics query
  bool sixel = false;  // its DA1 answer lists 4 (sixel graphics)
  bool da1 = false;    // the DA1 answer has come; every terminal answers it, last
  size_t from = 0;     // input bytes before this offset were typed before the query
};

// Takes every complete answer out of the input buffer from a.from on and notes
// what it says; an answer not yet complete waits for more bytes.
void graphics_probe_take(graphics_answers& a);

// Whether to ask the kitty question at all: not inside tmux or screen (TMUX,
// STY, or their TERM), which take the question as a title for the window, nor
// on the Linux console, which shows it as text. There only DA1 is asked.
bool graphics_probe_kitty_wanted(const char* term, bool tmux, bool screen);

// Whether the cell picture may be drawn in braille: in a UTF-8 locale, but not
// on the Linux console (TERM linux, linux-16color, ...), whose fonts have no
// braille; there it is drawn in ASCII.
bool graphics_braille_wanted(const char* term, bool utf8);

// Sends both queries and waits up to timeout_ms for the DA1 answer. Off a
// terminal nothing is asked and nothing is found.
graphics_answers graphics_probe(int timeout_ms);
