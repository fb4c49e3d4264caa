/*
 * Gives a hook its look at the screen before each key read.
 */
#include "common/key_wait.h"

#include "platform/kit/keyboard.h"

void (*key_wait_watcher)() = nullptr;

uint16_t wait_key() {
  if (key_wait_watcher) key_wait_watcher();
  return read_key();
}
