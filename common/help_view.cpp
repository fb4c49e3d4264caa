#include "common/help_view.h"

#include <cstring>

#include "common/help_file.h"
#include "common/key_wait.h"
#include "platform/kit/keyboard.h"
#include "platform/kit/window.h"

bool help_end = false;
int32_t page_stack[help_max_pages];
int16_t page_depth = 0;

namespace {
constexpr int16_t prompt_row = 22;
constexpr int16_t prompt_attr = 0x10;  // black on blue
const char more_prompt[] = " Esc to quit help, PgUp for previous screen, any other key to continue...";
const char end_prompt[] = " End of help, PgUp for previous screen, any other key to continue...";
}  // namespace

int16_t help_read_page(int32_t offset) {
  help_end = false;
  // A page outside the file, or the end of the file before a marker, ends the topic.
  if (!help_file || offset < 0 || fseek(help_file, offset, SEEK_SET) != 0) {
    help_end = true;
    return 0;
  }
  int16_t count = 0;
  long taken = 0;  // a page that runs on past the limit ends the topic there
  for (;;) {
    int length = help_read_line(help_file);
    taken += length;
    if (length == 0 || taken > help_read_limit) {
      help_end = true;
      return count;
    }
    if (length == 5 && memcmp(help_line, ".cp\r\n", 5) == 0) return count;
    if (length == 7 && memcmp(help_line, "*END*\r\n", 7) == 0) {
      help_end = true;
      return count;
    }
    // Lines past the page buffers are read over so the next page starts right.
    if (count >= help_page_rows) continue;
    char* out = page_lines[count++];
    for (int i = 0; i < length; ++i) {
      char ch = help_line[i];
      if (ch == '\r' || ch == '\n') continue;
      *out++ = ch == '\0' ? ' ' : ch;  // a NUL shows as the blank it is in CP437
    }
    *out = '\0';
  }
}

void help_view(int32_t offset) {
  page_stack[0] = offset;
  page_depth = 0;
  for (;;) {
    int16_t count = help_read_page(page_stack[page_depth]);
    for (int16_t i = 0; i < count; ++i) wn_puts(help_window, i, 0, page_lines[i]);
    wn_putsa(help_window, prompt_row, 0, help_end ? end_prompt : more_prompt, prompt_attr);
    uint8_t scan = key_scan(wait_key());
    if (scan == scan_esc) break;
    if (scan == scan_pgup) {
      if (page_depth == 0) break;
      --page_depth;
    } else {
      // The last page, or no room to remember another page, ends the topic.
      if (help_end || page_depth + 1 >= help_max_pages) break;
      long next = ftell(help_file);
      ++page_depth;
      page_stack[page_depth] = next < 0 || next > INT32_MAX ? -1 : int32_t(next);
    }
    wn_clr(help_window);
  }
  wn_close(help_window);
  wn_setcursor(0, help_cursor.row, help_cursor.col);
}
