#include "platform/show/graphics_probe.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/show/kitty.h"
#include "platform/term/input.h"
#include "platform/term/term_facts.h"
#include "platform/term/term_modes.h"
#include "platform/term/terminal.h"

namespace {

constexpr uint8_t esc = 0x1B;

// Whether the parameters of a DA1 answer ("? p1 ; p2 ...") list want.
bool lists_param(const uint8_t* p, size_t n, int want) {
  int value = -1;
  for (size_t i = 0; i <= n; ++i) {
    uint8_t c = i < n ? p[i] : ';';
    if (c >= '0' && c <= '9') {
      value = (value < 0 ? 0 : value * 10) + (c - '0');
      if (value > 100000) value = 100000;
    } else {
      if (value == want) return true;
      value = -1;
    }
  }
  return false;
}

// True when the variable is set to something (an empty value counts as unset).
bool env_set(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

}  // namespace

bool graphics_probe_kitty_wanted(const char* term, bool tmux, bool screen) {
  if (tmux || screen) return false;
  if (!term) return true;
  std::string t = term;
  auto starts = [&](const char* p) { return t.compare(0, std::strlen(p), p) == 0; };
  return !starts("screen") && !starts("tmux") && !starts("linux");
}

bool graphics_braille_wanted(const char* term, bool utf8) {
  return utf8 && !(term && std::strncmp(term, "linux", 5) == 0);
}

void graphics_probe_take(graphics_answers& a) {
  size_t j = a.from;
  while (j < input_pending()) {
    const uint8_t* b = input_bytes();
    size_t n = input_pending();
    if (b[j] != esc) {
      ++j;
      continue;
    }
    if (j + 1 >= n) return;  // more may follow
    if (b[j + 1] == '_') {
      // APC ... ST: a kitty graphics answer "G keys ; message".
      size_t k = j + 2;
      while (k + 1 < n && !(b[k] == esc && b[k + 1] == '\\')) ++k;
      if (k + 1 >= n) return;
      std::string body(reinterpret_cast<const char*>(b + j + 2), k - j - 2);
      size_t semi = body.find(';');
      if (body.empty() || body[0] != 'G' || semi == std::string::npos) {
        j = k + 2;
        continue;
      }
      std::string keys = "," + body.substr(1, semi - 1) + ",";
      if (keys.find(",i=" + std::to_string(graphics_probe_id) + ",") != std::string::npos)
        a.kitty = body.compare(semi + 1, 2, "OK") == 0;
      input_remove(j, k + 2 - j);
      continue;
    }
    if (b[j + 1] == '[') {
      size_t k = j + 2;
      while (k < n && b[k] >= 0x20 && b[k] <= 0x3F) ++k;
      if (k >= n) return;
      if (b[j + 2] == '?' && b[k] == 'c') {
        a.sixel = lists_param(b + j + 3, k - j - 3, 4);
        a.da1 = true;
        input_remove(j, k + 1 - j);
        continue;
      }
      j = k + 1;  // a key's sequence: it stays
      continue;
    }
    ++j;
  }
}

graphics_answers graphics_probe(int timeout_ms) {
  graphics_answers a;
  term_init();
  if (!term_stdin_is_tty() || !term_stdout_is_tty() || !input_is_terminal()) return a;
  term_use_mode(term_mode::keys);
  a.from = input_pending();  // bytes typed before the query stay keys
  // DA1 last: every terminal answers it, so the kitty answer, if any, comes before it.
  std::string query = "\x1b[c";
  if (graphics_probe_kitty_wanted(std::getenv("TERM"), env_set("TMUX"), env_set("STY")))
    query = kitty_query(graphics_probe_id) + query;
  term_expect_replies(true);  // until the answers are in (display_graphics keeps late ones owed)
  term_write(query.data(), query.size());
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    graphics_probe_take(a);
    if (a.da1) break;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    if (input_fill(int(left.count()), term_wake_count()) == input_wait::ended) break;
  }
  term_expect_replies(false);
  return a;
}
