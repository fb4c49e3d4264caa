#include "platform/keys/line_edit.h"

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <optional>

#include "platform/keys/key_codes.h"
#include "platform/keys/key_decoder.h"
#include "platform/pc/cp437.h"

namespace {

constexpr uint8_t esc = 0x1B;
constexpr uint8_t ctrl_d = 0x04, ctrl_u = 0x15, ctrl_w = 0x17;
constexpr char replacement[] = "\xEF\xBF\xBD";  // U+FFFD, shown for a byte that is no character

struct char_range {
  char32_t first, last;
};

// Combining marks and other characters that take no column of their own.
constexpr char_range zero_width[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x0610, 0x061A}, {0x064B, 0x065F},
    {0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200B, 0x200F},
    {0x20D0, 0x20FF}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0xE0100, 0xE01EF},
};

// East Asian wide and fullwidth characters, and the emoji blocks terminals draw wide.
constexpr char_range double_width[] = {
    {0x1100, 0x115F},   {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF}, {0x4E00, 0x9FFF},
    {0xA000, 0xA4CF},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE30, 0xFE4F}, {0xFF00, 0xFF60},
    {0xFFE0, 0xFFE6},   {0x1F300, 0x1F64F}, {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

template <size_t n>
bool in_ranges(char32_t c, const char_range (&ranges)[n]) {
  for (const char_range& r : ranges)
    if (c >= r.first && c <= r.last) return true;
  return false;
}

// Length of the UTF-8 character at the front of b (2 to 4), 0 when its first
// byte starts none, -1 when the bytes end before it does.
int utf8_length(const uint8_t* b, size_t n, char32_t* code) {
  uint8_t c = b[0];
  int len = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
  if (len == 0) return 0;
  // The second byte's range rules out overlong forms, surrogates and code points past U+10FFFF.
  uint8_t low = c == 0xE0 ? 0xA0 : c == 0xF0 ? 0x90 : 0x80;
  uint8_t high = c == 0xED ? 0x9F : c == 0xF4 ? 0x8F : 0xBF;
  char32_t v = c & (0x7F >> len);
  for (int k = 1; k < len; ++k) {
    if (size_t(k) >= n) return -1;
    uint8_t lo = k == 1 ? low : 0x80, hi = k == 1 ? high : 0xBF;
    if (b[k] < lo || b[k] > hi) return 0;
    v = v << 6 | (b[k] & 0x3F);
  }
  *code = v;
  return len;
}

// Control bytes that the console writer shows as their PC glyphs.
bool shown_as_glyph(uint8_t c) {
  return (c < 0x20 && c != '\n' && c != '\r' && c != '\t' && c != '\b' && c != '\a' && c != 0) || c == 0x7F;
}

std::string move_to_column(int col) { return "\x1b[" + std::to_string(col + 1) + "G"; }
std::string move_up(int rows) { return rows == 1 ? "\x1b[A" : "\x1b[" + std::to_string(rows) + "A"; }

// Puts g at the cursor: a glyph that does not fit on the row starts the next one.
void place(ledit_line& l, ledit_glyph& g) {
  const int width = l.setup.width;
  g.before_row = int16_t(l.row);
  g.before_col = int16_t(l.col);
  int r = l.row, c = l.col;
  if (g.width > 0 && c + g.width > width) {
    ++r;
    c = 0;
  }
  g.row = int16_t(r);
  g.col = int16_t(c);
  l.row = r;
  l.col = c + g.width;
}

void add_glyph(ledit_line& l, ledit_glyph g, std::string* echo) {
  place(l, g);
  *echo += g.shown;
  l.glyphs.push_back(std::move(g));
}

ledit_glyph make_glyph(std::string shown, uint16_t bytes, int width, bool space = false) {
  ledit_glyph g{};
  g.shown = std::move(shown);
  g.bytes = bytes;
  g.width = uint8_t(width);
  g.space = space;
  return g;
}

// Spaces a typed tab is shown as: to the next multiple of 8, within the row.
int tab_spaces(const ledit_line& l) {
  int c = l.col >= l.setup.width ? 0 : l.col;
  return std::min(8 - c % 8, l.setup.width - c);
}

void erase_last(ledit_line& l, std::string* echo) {
  ledit_glyph g = std::move(l.glyphs.back());
  l.glyphs.pop_back();
  l.answer.resize(l.answer.size() - g.bytes);
  const int width = l.setup.width, w = g.width;
  if (!l.setup.can_place_cursor) {
    *echo += std::string(size_t(w), '\b') + std::string(size_t(w), ' ') + std::string(size_t(w), '\b');
  } else if (w > 0) {
    // The cursor is on the glyph's row, after it or at the margin.
    int back = l.col - g.col;
    *echo += l.col < width && back <= 4 ? std::string(size_t(back), '\b') : move_to_column(g.col);
    *echo += std::string(size_t(w), ' ');
    *echo += g.col + w < width ? std::string(size_t(w), '\b') : move_to_column(g.col);
    if (g.before_row != g.row || g.before_col != g.col) {
      if (g.before_col >= width) {
        // The row above ended at the margin: drawing its last character again
        // leaves the cursor there with the wrap pending, as it was.
        size_t from = l.glyphs.size();
        while (from > 0 && l.glyphs[from - 1].width == 0) --from;
        if (from > 0) --from;
        if (from < l.glyphs.size()) {
          *echo += move_up(g.row - l.glyphs[from].row) + move_to_column(l.glyphs[from].col);
          for (size_t k = from; k < l.glyphs.size(); ++k) *echo += l.glyphs[k].shown;
        }
      } else {
        *echo += move_up(g.row - g.before_row) + move_to_column(g.before_col);
      }
    }
  }
  l.row = g.before_row;
  l.col = g.before_col;
}

bool can_erase(const ledit_line& l) { return l.glyphs.size() > std::max(l.fixed, l.rest_from); }

// The first key's character is finished (or broken): it takes its columns now.
void end_glue(ledit_line& l, bool broken) {
  l.glue = 0;
  if (!l.setup.utf8) return;  // its '?' took its column from the start
  ledit_glyph g = std::move(l.glyphs.back());
  l.glyphs.pop_back();
  l.row = g.before_row;
  l.col = g.before_col;
  char32_t code = 0;
  const uint8_t* b = reinterpret_cast<const uint8_t*>(g.shown.data());
  g.width = uint8_t(broken || utf8_length(b, g.shown.size(), &code) <= 0 ? 1 : ledit_char_width(code));
  place(l, g);
  l.glyphs.push_back(std::move(g));
}

// Enter: the line feed is stored when it fits, and the cursor goes to a new line.
ledit_status end_line(ledit_line& l, std::string* echo) {
  if (l.answer.size() < l.setup.limit) l.answer += '\n';
  *echo += '\n';
  return ledit_status::line_end;
}

// The bytes being taken and where the take stands in them.
struct taking {
  ledit_line& l;
  const uint8_t* b;
  size_t n;
  size_t i;  // the next byte
  bool complete;
  std::string* echo;
};

// What a step over the bytes decided: nothing (the take goes on) or the status it stops with.
using step = std::optional<ledit_status>;

// A continuation byte of the first key's character: it stays with it.
step take_glue(taking& t) {
  ledit_line& l = t.l;
  const char c = char(t.b[t.i++]);
  l.answer += c;
  if (l.first_key > 0) ++l.glyphs.back().bytes;
  else ++l.glued;
  if (l.setup.utf8) {  // without UTF-8 the character shows as the '?' already there
    l.glyphs.back().shown += c;
    *t.echo += c;
  }
  if (--l.glue == 0) end_glue(l, false);
  return {};
}

// An escape sequence: keys inside the line do nothing, but the keypad's
// characters and Enter. Inside a paste an ESC is no key: it is dropped alone.
step take_escape(taking& t) {
  ledit_line& l = t.l;
  if (l.paste.inside) {
    ++t.i;
    return {};
  }
  key_decode_result r = key_decode(t.b + t.i, t.n - t.i, t.complete);
  if (r.status == key_decode_status::incomplete) return ledit_status::unfinished;
  t.i += r.used;
  uint8_t ch = r.status == key_decode_status::key && r.key != key_esc ? key_char(r.key) : 0;
  if (ch == '\r') return end_line(l, t.echo);
  if (ch >= 0x20 && ch < 0x7F) {
    l.answer += char(ch);
    add_glyph(l, make_glyph(std::string(1, char(ch)), 1, 1), t.echo);
  }
  return {};
}

// CR, LF or CR LF. A pasted CR LF (text from DOS and Windows files) is one line
// break: the LF would otherwise answer the next question with its default.
step take_line_break(taking& t) {
  const uint8_t c = t.b[t.i];
  if (c == '\r' && t.l.paste.inside && t.i + 1 >= t.n && !t.complete) return ledit_status::unfinished;
  t.i += c == '\r' && t.i + 1 < t.n && t.b[t.i + 1] == '\n' ? 2 : 1;
  return end_line(t.l, t.echo);
}

step take_tab(taking& t) {
  ++t.i;
  int spaces = tab_spaces(t.l);
  t.l.answer += '\t';
  add_glyph(t.l, make_glyph(std::string(size_t(spaces), ' '), 1, spaces, true), t.echo);
  return {};
}

bool is_erase_key(const ledit_line& l, uint8_t c) { return c == 0x7F || c == '\b' || (c == l.setup.erase && c != 0); }

// A control byte or the user's erase character: the editing keys. Pasted
// control bytes are no editing keys. Erased back to nothing, an answer that
// began with its first key stops, so that the next key is a first key again.
step take_control(taking& t) {
  ledit_line& l = t.l;
  const uint8_t c = t.b[t.i++];
  if (l.paste.inside) return {};
  if (is_erase_key(l, c)) {
    if (can_erase(l)) erase_last(l, t.echo);
  } else if (c == ctrl_u) {
    while (can_erase(l)) erase_last(l, t.echo);
  } else if (c == ctrl_w) {
    while (can_erase(l) && l.glyphs.back().space) erase_last(l, t.echo);
    while (can_erase(l) && !l.glyphs.back().space) erase_last(l, t.echo);
  } else if (c == ctrl_d && l.answer.size() == l.first_key) {
    return ledit_status::input_end;
  }
  if (l.first_key > 0 && l.answer.empty()) return ledit_status::emptied;
  return {};
}

// A character: ASCII, UTF-8, or a byte that is none, kept as typed.
step take_character(taking& t) {
  ledit_line& l = t.l;
  const uint8_t c = t.b[t.i];
  size_t len = 1;
  ledit_glyph g = make_glyph(std::string(1, char(c)), 1, 1, c == ' ');
  char32_t code = 0;
  const int k = c >= 0x80 ? utf8_length(t.b + t.i, t.n - t.i, &code) : 0;
  if (k < 0 && !t.complete) return ledit_status::unfinished;
  if (c >= 0x80 && l.setup.utf8) {
    if (k > 0) {
      len = size_t(k);
      g = make_glyph(std::string(reinterpret_cast<const char*>(t.b + t.i), len), uint16_t(len),
                     ledit_char_width(code));
    } else {
      g.shown = replacement;
    }
  } else if (k > 0) {
    // A UTF-8 character typed where the locale has none: one character, shown
    // as one '?' and erased whole; the answer keeps its bytes as typed.
    len = size_t(k);
    g = make_glyph("?", uint16_t(len), 1);
  } else if (c >= 0x80 && (c < 0xA0 || l.setup.ascii_only)) {
    // C1 control codes of an 8-bit terminal are never sent; with no character
    // set past ASCII the terminal's own reading of the byte (often a part of a
    // UTF-8 character) is unknown, so one column is made sure of.
    g.shown = "?";
  }
  if (l.answer.size() + len > l.setup.limit) return ledit_status::full;  // a character is never cut
  l.answer.append(reinterpret_cast<const char*>(t.b + t.i), len);
  t.i += len;
  if (g.width == 0 && can_erase(l)) {  // a combining mark goes with the character before it
    l.glyphs.back().shown += g.shown;
    l.glyphs.back().bytes = uint16_t(l.glyphs.back().bytes + len);
    *t.echo += g.shown;
    return {};
  }
  add_glyph(l, std::move(g), t.echo);
  return {};
}

// Takes the next byte, or the bytes that go with it, by its class.
step take_one(taking& t) {
  ledit_line& l = t.l;
  const uint8_t c = t.b[t.i];
  if (l.glue > 0) {
    if (c >= 0x80 && c <= 0xBF) return take_glue(t);
    end_glue(l, true);
  }
  size_t mark = 0;
  paste_front front = paste_take_mark(l.paste, t.b + t.i, t.n - t.i, t.complete, &mark);
  if (front == paste_front::partial) return ledit_status::mark_unfinished;
  if (front == paste_front::mark) {
    t.i += mark;
    return {};
  }
  if (c == esc) return take_escape(t);
  if (c == '\n' || c == '\r') return take_line_break(t);
  if (c == '\t') return take_tab(t);
  if (c < 0x20 || c == 0x7F || (is_erase_key(l, c) && !l.paste.inside)) return take_control(t);
  return take_character(t);
}

}  // namespace

int ledit_char_width(char32_t c) {
  if (in_ranges(c, zero_width)) return 0;
  return in_ranges(c, double_width) ? 2 : 1;
}

void ledit_begin(ledit_line& line, const ledit_setup& setup, const char* prefix, size_t n, size_t first_key) {
  line = {};
  first_key = std::min(first_key, n);
  line.setup = setup;
  line.setup.width = std::max(setup.width, 1);
  const uint8_t* b = reinterpret_cast<const uint8_t*>(prefix);
  const size_t answer_at = n - first_key;
  std::string ignored;
  line.fixed = SIZE_MAX;
  for (size_t i = 0; i < n;) {
    uint8_t c = b[i];
    const size_t start = i;
    if (i >= answer_at && line.fixed == SIZE_MAX) line.fixed = line.glyphs.size();  // the answer begins
    if (c == '\n' || c == '\r') {  // only the last line counts
      line.glyphs.clear();
      line.row = line.col = 0;
      ++i;
      continue;
    }
    ledit_glyph g;
    if (c == '\t') {  // the terminal's own tab stops, never past the last column
      int to = std::min((line.col / 8 + 1) * 8, line.setup.width - 1);
      g = make_glyph("\t", 0, std::max(0, to - line.col), true);
    } else if (shown_as_glyph(c)) {
      char glyph[4];
      size_t len = 1;
      if (setup.utf8) len = cp437_to_utf8(c, glyph);
      else glyph[0] = cp437_to_ascii(c);
      g = make_glyph(std::string(glyph, len), 0, 1);
    } else if (c < 0x20) {
      g = make_glyph(std::string(1, char(c)), 0, 0);
    } else if (c >= 0x80 && setup.utf8) {
      char32_t code = 0;
      int len = utf8_length(b + i, n - i, &code);
      if (len > 0) {
        g = make_glyph(std::string(prefix + i, size_t(len)), 0, ledit_char_width(code));
        i += size_t(len) - 1;
      } else if (len < 0) {  // the first key began a character; its rest is typed next
        g = make_glyph(std::string(prefix + i, n - i), 0, 0);
        line.glue = (c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2) - int(n - i);
        i = n - 1;
      } else {
        g = make_glyph(std::string(1, char(c)), 0, 1);
      }
    } else if (c >= 0x80 && start >= answer_at) {
      // Without UTF-8 the first key's byte shows as one '?'; when it begins a
      // UTF-8 character, the rest typed next goes with it.
      char32_t code = 0;
      if (utf8_length(b + i, n - i, &code) < 0) line.glue = (c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2) - int(n - i);
      g = c < 0xA0 || setup.ascii_only || line.glue > 0 ? make_glyph("?", 0, 1) : make_glyph(std::string(1, char(c)), 0, 1);
    } else {
      g = make_glyph(std::string(1, char(c)), 0, 1, c == ' ');
    }
    ++i;
    if (start >= answer_at) g.bytes = uint16_t(i - start);
    add_glyph(line, std::move(g), &ignored);
  }
  if (line.fixed == SIZE_MAX) line.fixed = line.glyphs.size();
  line.first_key = first_key;
  line.answer.assign(prefix + answer_at, first_key);
}

ledit_status ledit_take(ledit_line& l, const uint8_t* b, size_t n, bool complete, size_t* used,
                        std::string* echo) {
  taking t{l, b, n, 0, complete, echo};
  std::optional<ledit_status> stop;
  while (!stop) {
    if (l.answer.size() >= l.setup.limit) stop = ledit_status::full;
    else if (t.i >= n) stop = ledit_status::more;
    else stop = take_one(t);
  }
  *used = t.i;
  return *stop;
}

ledit_status ledit_take_rest(ledit_line& l, const uint8_t* b, size_t n, size_t* used, std::string* echo) {
  l.rest_from = l.glyphs.size();
  ledit_status status = ledit_take(l, b, n, true, used, echo);
  l.rest_from = 0;
  return status;
}

namespace {
// Lays the glyphs out again for width columns, the cursor at the text's end.
void relayout(ledit_line& l, int width) {
  l.setup.width = width;
  l.row = l.col = 0;
  size_t at = l.glued;  // the answer byte of the next glyph after the prefix
  for (size_t k = 0; k < l.glyphs.size(); ++k) {
    ledit_glyph& g = l.glyphs[k];
    if (k < l.fixed && g.shown == "\t") {  // the terminal's own tab stops, as drawn at first
      int to = std::min((l.col / 8 + 1) * 8, width - 1);
      g.width = uint8_t(std::max(0, to - l.col));
    } else if (k >= l.fixed && g.bytes == 1 && l.answer[at] == '\t') {
      int spaces = tab_spaces(l);
      g.shown.assign(size_t(spaces), ' ');
      g.width = uint8_t(spaces);
    }
    if (k >= l.fixed) at += g.bytes;
    place(l, g);
  }
}

// What draws the line's glyphs from its row `from` on.
std::string glyphs_shown(const ledit_line& l, int from = 0) {
  std::string out;
  for (const ledit_glyph& g : l.glyphs)
    if (g.row >= from) out += g.shown;
  return out;
}

// Draws the line from its row `top` on at the screen's top row; the rows above
// it scrolled off, where the terminal keeps them rewrapped, and no copy of them
// goes after them. A clear of the whole screen is one tmux keeps in its history
// (scroll-on-clear), and erasing the top row from its start parts it from the
// rows above: so the rows below it are cleared, and it is written over and
// erased after the text.
std::string redraw_from_top(const ledit_line& l, int top) {
  std::string out = "\x1b[2H\x1b[J\x1b[H" + glyphs_shown(l, top);
  if (l.row == top && l.col < l.setup.width) out += "\x1b[K";
  return out;
}

// The column where a terminal shows a cursor at col of a layout width columns
// wide: a wrap pending at the margin shows on the last column.
int shown_col(int col, int width) { return std::min(col, width - 1); }
}  // namespace

bool ledit_resizes(const ledit_line& l, int width) { return std::max(width, 1) != l.setup.width; }

std::string ledit_resize(ledit_line& l, int width) {
  width = std::max(width, 1);
  if (width == l.setup.width) return {};
  const int old_row = l.row;
  relayout(l, width);
  if (!l.setup.can_place_cursor) return {};
  // The cursor is where the text ends. A terminal that rewraps its rows puts it
  // on the new layout's last row, one that keeps them on the old one: going up
  // by the fewer of the two never erases what stands above the line.
  const int up = std::min(old_row, l.row);
  std::string out = up > 0 ? move_up(up) : "";
  return out + "\r\x1b[J" + glyphs_shown(l);
}

std::string ledit_resize_seen(ledit_line& l, int width, ledit_cursor seen) {
  width = std::max(width, 1);
  if (width == l.setup.width || !l.setup.can_place_cursor) return ledit_resize(l, width);
  const int old_row = l.row, old_col = shown_col(l.col, l.setup.width);
  relayout(l, width);
  // A terminal that rewraps shows the cursor where the new layout ends (a wrap
  // pending at the margin may have moved on to the next row's start); one that
  // keeps its rows shows it on the old row, its column cut to the new width.
  // tmux reports a wrap pending at the margin as the column past the last.
  const bool moved_on = l.col >= width && seen.col == 0;
  const bool rewrapped = seen.col == shown_col(l.col, width) || seen.col == l.col || moved_on;
  const bool kept = seen.col == shown_col(old_col, width);
  const int if_rewrapped = seen.row - l.row - (moved_on ? 1 : 0), if_kept = seen.row - old_row;
  int first = std::max(if_rewrapped, if_kept);  // nothing above the line is erased
  if (rewrapped && !kept) first = if_rewrapped;
  if (kept && !rewrapped) first = if_kept;
  // The column cannot tell: a terminal known to rewrap decides; else the
  // earlier row is right for one kind of terminal, and only blank rows are
  // erased above the line on the other.
  if (rewrapped == kept && std::abs(if_rewrapped - if_kept) <= seen.blank_above)
    first = std::min(if_rewrapped, if_kept);
  if (rewrapped == kept && seen.rewraps) first = if_rewrapped;
  if (first > 0) return "\x1b[" + std::to_string(first + 1) + "H\x1b[J" + glyphs_shown(l);
  return redraw_from_top(l, std::max(-first, 0));
}

std::string ledit_echo_after_prefix(const ledit_line& line) {
  std::string out = line.answer.substr(0, line.glued);
  for (size_t k = line.fixed; k < line.glyphs.size(); ++k) out += line.glyphs[k].shown;
  return out;
}

std::string ledit_redraw(const ledit_line& line) {
  return (line.setup.can_place_cursor ? "\r\x1b[J" : "\r") + glyphs_shown(line);
}
