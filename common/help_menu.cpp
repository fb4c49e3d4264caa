#include "common/help_menu.h"

// Placeholder until the help dialogue lands: no help is shown.
int16_t help_menu() { return 1; }
