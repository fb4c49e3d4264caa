#include "common/help_menu.h"

// Placeholder until the help dialogue lands: no help is shown.
namespace {
const help_program* current = nullptr;
}
void help_menu_use(const help_program* program) { current = program; }
int16_t help_menu() { return current ? 1 : 0; }
