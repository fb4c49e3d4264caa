#include "platform/display.h"
// Placeholder until the graphics display lands.
void graphics_display_refresh() {}
void graphics_display_leave() {}
void graphics_display_interrupt(bool) {}
