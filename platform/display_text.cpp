#include "platform/display.h"
// Placeholder until the text display lands.
void text_display_refresh() {}
void text_display_leave() {}
