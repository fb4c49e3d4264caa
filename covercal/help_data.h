// The help dialogue data of covercal: menu, help file base name, topic keys.
#pragma once
#include "common/help_menu.h"

// What F1 opens in covercal.
extern const help_program covercal_help;
