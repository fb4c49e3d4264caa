// The key read of the picker and the help dialogue, with a watch point.
#pragma once
#include <cstdint>

// Called before every key wait of the dialogue, when set; tests look at the
// screen the user would see there.
extern void (*key_wait_watcher)();

// Waits for one key with read_key and returns its key code.
uint16_t wait_key();
