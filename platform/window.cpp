/*
 * Satisfies the window interface without drawing anything or keeping any state: requests for a
 * window or a snapshot give a null handle, and the text output calls return 0.
 */
#include "platform/window.h"
// Placeholder until the window kit lands: no window can be had.
wn_handle wn_popup(int16_t, int16_t, int16_t, int16_t, int16_t, int16_t, int16_t) { return nullptr; }
void wn_close(wn_handle) {}
wn_handle wn_snapshot(int16_t, int16_t, int16_t, int16_t, int16_t) { return nullptr; }
int16_t wn_restore(wn_handle) { return 1; }
int16_t wn_puts(wn_handle, int16_t, int16_t, const char*) { return 0; }
int16_t wn_putsa(wn_handle, int16_t, int16_t, const char*, int16_t) { return 0; }
int16_t wn_printf(wn_handle, const char*, ...) { return 0; }
void wn_locate(wn_handle, int16_t, int16_t) {}
void wn_clr(wn_handle) {}
void wn_wrap(wn_handle, bool) {}
void wn_sync(wn_handle, bool) {}
void wn_hidecursor() {}
// Both results are written without a check, so neither pointer may be null.
void wn_getcursor(int16_t, int16_t* row, int16_t* col) { *row = *col = 0; }
void wn_setcursor(int16_t, int16_t, int16_t) {}
int wn_open_count() { return 0; }
void wn_set_limit(int) {}
