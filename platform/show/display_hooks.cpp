/*
 * Holds the single shared hook table; static storage starts every pointer null.
 */
#include "platform/show/display_hooks.h"

display_hooks display_hook;
