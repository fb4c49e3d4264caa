// The text-window kit: pop-up windows on the PC text screen that save and
// restore what they cover, text output inside them, cursor services.
#pragma once
#include <cstdint>

#include "platform/show/display_hooks.h"

struct kit_window;                 // an open window or snapshot
using wn_handle = kit_window*;     // nullptr is the null handle

wn_handle wn_popup(int16_t page, int16_t row, int16_t col, int16_t width, int16_t height,
                   int16_t attr, int16_t border_attr);
void wn_close(wn_handle w);
wn_handle wn_snapshot(int16_t page, int16_t row, int16_t col, int16_t width, int16_t height);
int16_t wn_restore(wn_handle w);
int16_t wn_puts(wn_handle w, int16_t row, int16_t col, const char* text);
int16_t wn_putsa(wn_handle w, int16_t row, int16_t col, const char* text, int16_t attr);
int16_t wn_printf(wn_handle w, const char* format, ...) __attribute__((format(printf, 2, 3)));
void wn_locate(wn_handle w, int16_t row, int16_t col);
void wn_clr(wn_handle w);
void wn_wrap(wn_handle w, bool on);
void wn_sync(wn_handle w, bool on);
void wn_hidecursor();
void wn_getcursor(int16_t page, int16_t* row, int16_t* col);
void wn_setcursor(int16_t page, int16_t row, int16_t col);

// Number of windows and snapshots open now; the display is full-screen while > 0.
int wn_open_count();

// The screen cursor from before the lowest open window opened (the dialogue's);
// false when no window is open.
bool wn_base_cursor(int16_t* row, int16_t* col);

// The top window that draws (not a snapshot): its interior on the screen, and
// a number that is new each time a window opens or is cleared. A presenter that
// cannot show the screen whole writes that window's text. False when none.
using wn_area = display_window;
bool wn_top_area(wn_area* out);

// Most windows and snapshots that may be open at once; beyond it wn_popup and
// wn_snapshot return the null handle. Tests lower it to reach those paths.
void wn_set_limit(int max_windows);
