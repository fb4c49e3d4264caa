// What the bitmap text routines wrote where on the graphics screen, so that a
// character-cell presenter can show the texts as characters, not as dots.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct video_text_item {
  int16_t x, top;      // device pixel of the first character cell's top left
  uint8_t advance;     // pixels from one character cell to the next
  uint8_t height;      // rows of a character cell
  uint8_t colour;      // pixel value of the ink (1 to 3)
  std::string text;    // the characters as drawn, blanks included
};

struct video_text_record {
  std::vector<video_text_item> items;  // texts now on the screen, oldest first
};

extern video_text_record pc_video_text;

// Notes a left-to-right text drawn at (x, top). A text in colour 0 erases: it
// removes what was written at that place; any other colour replaces it.
void video_text_note(int16_t x, int16_t top, int advance, int height, const char* text, int length, int colour);

// Forgets every text; a mode switch clears the screen.
void video_text_clear();
