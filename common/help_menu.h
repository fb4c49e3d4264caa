// The F1 help dialogue: help menu, topics, about box; screen restored after.
#pragma once
#include <cstdint>

// Runs the current program's help dialogue; 1 when complete, 0 when a window
// could not be opened.
int16_t help_menu();
