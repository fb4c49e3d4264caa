#include "platform/keys/paste_marks.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr char start_mark[] = "\x1b[200~";
constexpr char end_mark[] = "\x1b[201~";
constexpr size_t mark_len = sizeof start_mark - 1;

// How the front of b stands to the part of mark from `from` on: all of it,
// the beginning of it (the bytes end first), or neither.
enum class match : uint8_t { none, whole, begun };

match compare(const uint8_t* b, size_t n, const char* mark, size_t from) {
  const size_t rest = mark_len - from, k = std::min(n, rest);
  if (std::memcmp(b, mark + from, k) != 0) return match::none;
  return k == rest ? match::whole : match::begun;
}

}  // namespace

paste_front paste_take_mark(paste_state& p, const uint8_t* b, size_t n, bool complete, size_t* used) {
  *used = 0;
  if (n == 0) return paste_front::none;
  const size_t from = p.mark_taken;
  p.mark_taken = 0;
  if (from == 0 && b[0] != 0x1B) return paste_front::none;
  bool begun = false;
  for (const char* mark : {start_mark, end_mark}) {
    match m = compare(b, n, mark, from);
    if (m == match::whole) {
      p.inside = mark == start_mark;
      *used = mark_len - from;
      return paste_front::mark;
    }
    begun |= m == match::begun;
  }
  if (!begun) return from > 0 ? paste_take_mark(p, b, n, complete, used) : paste_front::none;  // a new mark, maybe
  if (!complete) {
    p.mark_taken = uint8_t(from);
    return paste_front::partial;
  }
  if (from == 0 && n < 2 && !p.inside) return paste_front::none;
  p.mark_taken = uint8_t(from + n);
  *used = n;
  return paste_front::mark;
}

bool paste_ignores(uint8_t c) { return (c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7F; }
