// The F1 help dialogue: help menu, topics, about box; screen restored after.
#pragma once
#include <cstdint>

#include "common/menu.h"

// What differs between the programs' help dialogues.
struct help_program {
  const char* base;          // base name of the .ndx/.hlp files
  const menu_def* menu;      // the help-index menu
  const char* keys[6];       // topic keys of choices 1 to 6 (6 = H), CR LF included
  const char* program_line;  // about box line naming the program
};

// Chooses the program whose help F1 opens; called once at start-up.
void help_menu_use(const help_program* program);

// Runs the current program's help dialogue; 1 when complete, 0 when a window
// could not be opened.
int16_t help_menu();
