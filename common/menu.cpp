/*
 * Draws a pop-up menu and turns key presses into a choice. The window can stay open between calls;
 * a later menu_pick then draws no items and starts on the item last chosen. The outer loop paints
 * the marker on the current item, and the inner one reads keys until the marker has to move or a
 * result is returned.
 */
#include "common/menu.h"

#include "common/key_wait.h"
#include "platform/kit/keyboard.h"
#include "platform/kit/window.h"

// The picker's state: one menu at a time for the whole program.
bool menu_open = false;           // the window is open and its items drawn
int16_t menu_last = -1;           // item last chosen since the window opened
wn_handle menu_window = nullptr;  // the open menu window

namespace {
constexpr uint8_t marker_attr = 0x74;  // red on light grey

void erase_marker(const menu_item& item) { wn_puts(menu_window, item.row, item.col, "  "); }

// After a choice: erase the marker and, when asked, close the window.
int16_t chosen(const menu_item& current, int16_t value, bool close_on_exit) {
  erase_marker(current);
  if (close_on_exit) {
    wn_close(menu_window);
    menu_open = false;
  }
  return value;
}
}  // namespace

int16_t menu_pick(int16_t page, int16_t row, int16_t col, int16_t width, int16_t height,
                  int16_t attr, int16_t border_attr, const menu_def* menu, bool close_on_exit) {
  const menu_item* items = menu->items;
  if (!menu_open) {
    menu_last = -1;
    wn_handle w = wn_popup(page, row, col, width, height, attr, border_attr);
    if (!w) return 99;
    wn_hidecursor();
    wn_sync(w, false);
    menu_window = w;
    menu_open = true;
    for (const menu_item* item = items; item->row != 0; ++item)
      wn_puts(menu_window, item->row, item->col, item->text);
  }
  wn_hidecursor();
  // The -1 set on opening falls below first_key, so a fresh window starts on the first choice.
  int16_t current = menu_last < menu->first_key ? menu->first_key : menu_last;
  for (;;) {
    if (current > menu->last_key) current = menu->first_key;
    const menu_item& item = items[current];
    wn_putsa(menu_window, item.row, item.col, ">>", marker_attr);
    for (;;) {
      int16_t scan = key_scan(wait_key());
      if (scan == scan_esc) {
        wn_close(menu_window);
        menu_open = false;
        return 99;
      }
      // The scan code is itself the index: digit 3 has scan code 4 and picks items[4]. The marker
      // is erased where it stood, which may be another item.
      if (scan >= menu->first_key && scan <= menu->last_key) {
        menu_last = scan;
        return chosen(item, items[scan].value, close_on_exit);
      }
      // menu_last stays as it was, so the next call starts on the item last chosen, not where the
      // marker stood.
      if (scan == scan_h) return chosen(item, int16_t(items[menu->last_key].value + 1), close_on_exit);
      if (scan == scan_enter) {
        menu_last = current;
        return chosen(item, item.value, close_on_exit);
      }
      if (scan == scan_down || scan == scan_right) scan = scan_space;
      if (scan == scan_up || scan == scan_left) scan = scan_backspace;
      if (scan == scan_space) {
        erase_marker(item);
        ++current;
        break;
      }
      if (scan == scan_backspace || scan == scan_del) {
        erase_marker(item);
        if (--current < menu->first_key) current = menu->last_key;
        break;
      }
      wn_putsa(menu_window, item.row, item.col, ">>", marker_attr);
    }
  }
}
