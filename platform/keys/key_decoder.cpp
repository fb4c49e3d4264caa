#include "platform/keys/key_decoder.h"

#include <algorithm>

#include "platform/keys/key_codes.h"

namespace {

constexpr uint8_t esc = 0x1B;
constexpr uint8_t scan_home = 71, scan_end = 79, scan_insert = 82;
constexpr uint8_t scan_f11 = 133, scan_f12 = 134;
constexpr size_t longest_sequence = 64;  // longer runs of parameters are garbage
constexpr size_t longest_answer = 512;   // a terminal's answer string is shorter

// Function and editing keys of "ESC [ n ~" by n (0: not a key).
constexpr uint8_t tilde_scan[25] = {
    0,  scan_home, scan_insert, scan_del, scan_end, scan_pgup, scan_pgdn, scan_home, scan_end, 0,
    0,  59,        60,          61,       62,       63,        0,         64,        65,       66,
    67, 68,        0,           scan_f11, scan_f12};

// Keys of the final byte of "ESC [ ... x" and "ESC O ... x" (0: not a key).
uint8_t final_scan(uint8_t final) {
  switch (final) {
    case 'A': return scan_up;
    case 'B': return scan_down;
    case 'C': return scan_right;
    case 'D': return scan_left;
    case 'H': return scan_home;
    case 'F': return scan_end;
    case 'P': return scan_f1;
    case 'Q': return scan_f2;
    case 'R': return 61;  // F3
    case 'S': return 62;  // F4
    default: return 0;
  }
}

// The numeric keypad in application mode ("ESC O p" .. "ESC O y" and friends):
// the PC keypad's scan code with the character NumLock gives it.
uint16_t keypad_key(uint8_t final) {
  static constexpr uint8_t digit_scan[10] = {82, 79, 80, 81, 75, 76, 77, 71, 72, 73};
  if (final >= 'p' && final <= 'y') return key_code(digit_scan[final - 'p'], uint8_t('0' + final - 'p'));
  switch (final) {
    case 'n': return key_code(scan_del, '.');
    case 'M': return key_enter;
    case 'k': return key_code(78, '+');
    case 'm': return key_code(74, '-');
    case 'j': return key_code(55, '*');
    case 'o': return key_code(53, '/');
    default: return 0;
  }
}

key_decode_result found(uint16_t key, size_t used) { return {key_decode_status::key, key, used}; }
key_decode_result skip(size_t used) { return {key_decode_status::skipped, 0, used}; }
key_decode_result wait_more() { return {key_decode_status::incomplete, 0, 0}; }

// "ESC [ params intermediates final" or "ESC O params final", from bytes[2].
key_decode_result decode_sequence(const uint8_t* b, size_t n, bool complete) {
  bool csi = b[1] == '[';
  size_t i = 2;
  if (csi && n > 2 && b[2] == '[') {  // Linux console F1..F5: ESC [ [ A..E
    if (n < 4) return complete ? skip(n) : wait_more();
    if (b[3] >= 'A' && b[3] <= 'E') return found(key_code(uint8_t(scan_f1 + b[3] - 'A'), 0), 4);
    return skip(4);
  }
  bool private_marker = i < n && b[i] >= 0x3C && b[i] <= 0x3F;  // "ESC [ ?" etc.: replies, modes
  int first = -1;   // first numeric parameter
  int second = -1;  // second one: a key's modifier, or a cursor report's column
  int params = 1;
  for (; i < n && b[i] >= 0x30 && b[i] <= 0x3F; ++i) {
    if (b[i] >= '0' && b[i] <= '9') {
      int& p = params == 1 ? first : second;
      if (params <= 2) p = std::min(1000, (p < 0 ? 0 : p) * 10 + (b[i] - '0'));
    } else {
      ++params;
    }
  }
  while (csi && i < n && b[i] >= 0x20 && b[i] <= 0x2F) ++i;
  if (i >= n) {
    if (complete || n >= longest_sequence) return skip(n);
    return wait_more();
  }
  uint8_t final = b[i];
  if (final < 0x40 || final > 0x7E) return skip(i);  // broken off: drop what came so far
  size_t used = i + 1;
  if (private_marker) return skip(used);
  if (!csi) {
    if (uint8_t scan = final_scan(final)) return found(key_code(scan, 0), used);
    if (uint16_t key = keypad_key(final)) return found(key, used);
    return skip(used);
  }
  if (final == '~') {
    if (first >= 0 && first < int(sizeof tilde_scan) && tilde_scan[first])
      return found(key_code(tilde_scan[first], 0), used);
    return skip(used);
  }
  if (final == 'Z') return found(key_code(scan_tab, 0), used);  // Shift-Tab
  // A late cursor report "ESC [ 1 ; col R" is no F3: a modified F3 carries a
  // modifier from 2 to 16 there, never 1 or a larger column.
  if (final == 'R' && (second == 1 || second > 16)) return skip(used);
  if (first > 1) return skip(used);  // "ESC [ 2 A" and the like are no keys; modifiers come after ';'
  if (uint8_t scan = final_scan(final)) return found(key_code(scan, 0), used);
  return skip(used);
}

}  // namespace

key_decode_result key_decode(const uint8_t* bytes, size_t n, bool complete) {
  if (n == 0) return {key_decode_status::empty, 0, 0};
  if (bytes[0] != esc) return found(key_from_ascii(bytes[0]), 1);
  if (n == 1) return complete ? found(key_esc, 1) : wait_more();
  if (bytes[1] == '[' || bytes[1] == 'O') {
    if (n == 2) return complete ? skip(2) : wait_more();
    return decode_sequence(bytes, n, complete);
  }
  if (bytes[1] == '_') {
    // "ESC _ ... ESC \": a terminal's graphics answer that came late is no key;
    // without its end it was Esc and "_" typed.
    for (size_t k = 2; k + 1 < n; ++k)
      if (bytes[k] == esc && bytes[k + 1] == '\\') return skip(k + 2);
    if (!complete && n < longest_answer) return wait_more();
  }
  return found(key_esc, 1);  // Esc, then the next byte is a key of its own
}

char keypad_char(const uint8_t* bytes, size_t n, size_t* used) {
  if (n < 3 || bytes[0] != esc || bytes[1] != 'O') return 0;
  uint16_t key = keypad_key(bytes[2]);
  if (key == 0) return 0;
  *used = 3;
  return key == key_enter ? '\n' : char(key_char(key));
}
