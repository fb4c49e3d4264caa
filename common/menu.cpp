#include "common/menu.h"

// Placeholder until the picker lands.
int16_t menu_pick(int16_t, int16_t, int16_t, int16_t, int16_t, int16_t, int16_t, const menu_def*, bool) { return 99; }
