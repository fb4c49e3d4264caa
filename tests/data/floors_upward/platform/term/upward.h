// A terminal-layer header that reaches up into the kit: check_floors.sh must refuse it.
#pragma once
#include "platform/term/terminal.h"
#include "platform/kit/console.h"
