#include "common/help_menu.h"

#include "common/help_file.h"
#include "platform/kit/console.h"
#include "common/key_wait.h"
#include "platform/kit/window.h"

namespace {
const help_program* current = nullptr;  // the program whose help F1 opens
wn_handle help_backdrop = nullptr;      // the whole screen as it was at F1
wn_handle about_window = nullptr;       // the about box

// Credit lines of the about box, set roughly in the middle of its 50 columns.
const char credit_organisation[] = "       PC Statistics Training Tools Project\n";
const char credit_department[] = "        Quality Assurance Statistics Group\n";
const char about_key_request[] = "                     Press any Key to Continue...";
const char out_of_space[] = "\n\tOut of space... Returning.";
}  // namespace

void help_menu_use(const help_program* program) { current = program; }

int16_t help_menu() {
  if (!current) return 0;
  help_backdrop = wn_snapshot(0, 0, 0, 78, 23);
  if (!help_backdrop) {
    con_printf("%s", out_of_space);
    return 0;
  }
  help_init(current->base);
  for (;;) {
    int16_t choice = menu_pick(0, 5, 18, 40, 14, 0x70, 0x17, current->menu, false);
    if (choice == 99) break;
    if (choice >= 1 && choice <= 6) help_command(current->keys[choice - 1]);
  }
  about_window = wn_popup(0, 7, 15, 50, 11, 0x71, 0x47);
  if (!about_window) {
    wn_restore(help_backdrop);
    con_printf("%s", out_of_space);
    return 0;
  }
  wn_hidecursor();
  wn_printf(about_window, "\n\n\n\n\n\n");
  wn_printf(about_window, "%s", credit_organisation);
  wn_printf(about_window, "%s", credit_department);
  wn_printf(about_window, "%s", current->program_line);
  wn_printf(about_window, "%s", about_key_request);
  wait_key();
  wn_close(about_window);
  wn_restore(help_backdrop);
  return 1;
}
