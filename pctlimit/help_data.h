// The help dialogue data of pctlimit: menu, help file base name, topic keys.
#pragma once
#include "common/help_menu.h"

// What F1 opens in pctlimit.
extern const help_program pctlimit_help;
