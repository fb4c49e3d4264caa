// The pop-up menu picker.
#pragma once
#include <cstdint>

struct menu_item {
  int16_t row;       // interior row; 0 marks the sentinel that ends the list
  int16_t col;       // interior column of the text and of the marker
  const char* text;  // the line drawn
  int16_t value;     // result when chosen; 0 for text-only lines
};

struct menu_def {
  int16_t first_key;       // index (and scan code) of the first selectable item
  int16_t last_key;        // index (and scan code) of the last selectable item
  const menu_item* items;  // drawing order, ended by a sentinel
};

// Shows the menu (opening its window when closed) and returns the chosen value,
// last_key's value + 1 for H, 99 for Esc or when the window cannot be opened.
int16_t menu_pick(int16_t page, int16_t row, int16_t col, int16_t width, int16_t height,
                  int16_t attr, int16_t border_attr, const menu_def* menu, bool close_on_exit);
