// Fuzz target for the answer dialogue: the input is what the keyboard sends.
// Three answers are read as covercal reads them, F1 help included, with the
// program's own help files (run from the folder that holds them). Once the
// input has ended every key is Esc, so each run ends with all windows closed.
// The same bytes then go through the terminal's line editor, in pieces, on a
// terminal whose width and kind the first byte chooses.
#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <string>

#include "common/answer_scan.h"
#include "common/help_menu.h"
#include "common/line_input.h"
#include "covercal/help_data.h"
#include "platform/keys/line_edit.h"
#include "platform/kit/keyboard.h"
#include "platform/kit/window.h"
#include "platform/pc/screen.h"
#include "platform/term/term_modes.h"

// The terminal layer arms its own handlers for fatal signals on first use; the
// sanitizers' and libFuzzer's handlers are put back over them, so a crash is
// reported as one and the fuzzer's timeout (SIGALRM) and stop requests work.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  constexpr int fatal[] = {SIGSEGV, SIGBUS,  SIGFPE,  SIGABRT, SIGILL,  SIGTERM,
                           SIGINT,  SIGALRM, SIGUSR1, SIGUSR2, SIGXFSZ, SIGTRAP};
  struct sigaction saved[sizeof fatal / sizeof fatal[0]];
  for (size_t i = 0; i < sizeof fatal / sizeof fatal[0]; ++i) sigaction(fatal[i], nullptr, &saved[i]);
  term_init();
  for (size_t i = 0; i < sizeof fatal / sizeof fatal[0]; ++i) sigaction(fatal[i], &saved[i], nullptr);
  return 0;
}

// The editor keeps its answer within the limit, its cursor on the screen's
// rows, the prompt unerased, and the answer equal to what its glyphs stand for.
void check_line(const ledit_line& line, size_t prompt_glyphs) {
  if (line.answer.size() > line.setup.limit) __builtin_trap();
  if (line.col < 0 || line.col > line.setup.width || line.row < 0) __builtin_trap();
  if (line.glyphs.size() < prompt_glyphs) __builtin_trap();
  size_t bytes = line.glued;
  for (const ledit_glyph& g : line.glyphs) bytes += g.bytes;
  if (bytes != line.answer.size() && bytes + 1 != line.answer.size()) __builtin_trap();
}

void edit_lines(const uint8_t* data, size_t size) {
  if (size == 0) return;
  const uint8_t kind = data[0];
  ledit_setup setup = {8 + kind % 128, (kind & 0x40) != 0, (kind & 0x80) != 0, 99, 0x7F, (kind & 0x41) == 1};
  const char prompt[] = "Enter Sample Size: \xe4";  // the first key begins a character
  const uint8_t* b = data + 1;
  size_t n = size - 1;
  while (n > 0) {
    ledit_line line;
    ledit_begin(line, setup, prompt, sizeof prompt - 1);
    const size_t prompt_glyphs = line.fixed;
    ledit_status st = ledit_status::more;
    while (n > 0) {
      size_t piece = std::min(n, size_t(1 + b[0] % 7));  // bytes that arrive together
      if (b[0] >= 0xF8) {  // the terminal is resized before these bytes arrive
        ledit_resize(line, 1 + b[0] * 37 % 140);
        check_line(line, prompt_glyphs);
      }
      size_t used = 0;
      std::string echo;
      st = ledit_take(line, b, piece, false, &used, &echo);
      // A sequence or paste mark cut at the pieces' end: the next bytes complete it,
      // or, when none come, it is taken as it stands.
      const bool cut = st == ledit_status::unfinished || st == ledit_status::mark_unfinished;
      if (cut && used == 0) st = ledit_take(line, b, piece, true, &used, &echo);
      check_line(line, prompt_glyphs);
      const bool stuck = used == 0 && (st == ledit_status::more || st == ledit_status::unfinished ||
                                       st == ledit_status::mark_unfinished);
      if (used > piece || stuck) __builtin_trap();  // nothing taken: the read would wait for ever
      b += used;
      n -= used;
      if (st != ledit_status::more && st != ledit_status::unfinished && st != ledit_status::mark_unfinished) break;
    }
    if (st == ledit_status::full && n > 0) {  // the rest of a cut line waits; drop one byte to go on
      ++b;
      --n;
    }
    if (ledit_redraw(line).empty()) __builtin_trap();
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  help_menu_use(&covercal_help);
  kbd_reset();
  kbd_feed_input(reinterpret_cast<const char*>(data), size);
  for (int i = 0; i < 3; ++i) {
    char buffer[answer_size + 1];
    buffer[answer_size] = 'z';
    read_answer(buffer);
    if (buffer[answer_size] != 'z' || strnlen(buffer, answer_size) == answer_size) __builtin_trap();
    int16_t value = 0;
    answer_scan_int(buffer, &value);
  }
  if (wn_open_count() != 0) __builtin_trap();  // the help put back everything it opened
  screen_clear();
  edit_lines(data, size);
  return 0;
}
