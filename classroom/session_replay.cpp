#include "classroom/session_replay.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {
// Where the scanner is.
enum parse_state : int { ground, escape, escape_intermediate, csi, csi_overlong, string_body, string_escape };

// What one byte of output means for the logs.
enum class scan_action { pass, hold, emit, alt_enter, alt_leave, full_clear, reset };

constexpr size_t max_sequence = 256;  // a longer CSI is passed on as it comes, its meaning ignored

std::vector<std::string> split(const std::string& text, char by) {
  std::vector<std::string> parts(1);
  for (char c : text) {
    if (c == by) parts.emplace_back();
    else parts.back() += c;
  }
  return parts;
}

// The parts of a complete CSI: its private marker, parameters and final byte.
struct csi_parts {
  char marker = 0;
  std::string params;
  bool intermediates = false;
  char final = 0;
};

csi_parts csi_split(const std::string& seq) {
  csi_parts p;
  size_t i = 2;
  if (i < seq.size() && seq[i] >= '<' && seq[i] <= '?') p.marker = seq[i++];
  for (; i + 1 < seq.size(); ++i) {
    if (seq[i] >= 0x20 && seq[i] <= 0x2f) p.intermediates = true;
    else p.params += seq[i];
  }
  p.final = seq.back();
  return p;
}

void sgr_flag(replay_scan& s, const std::string& flag, bool on) {
  std::string kept;
  for (const std::string& f : split(s.sgr_flags, ';'))
    if (!f.empty() && f != flag) kept += (kept.empty() ? "" : ";") + f;
  if (on) kept += (kept.empty() ? "" : ";") + flag;
  s.sgr_flags = kept;
}

// A colour of 38/48: "5;N" or "2;R;G;B" after it, taken from params at *i.
std::string sgr_colour(const std::vector<std::string>& params, size_t* i) {
  std::string colour = params[*i];
  const size_t more = *i + 1 < params.size() && params[*i + 1] == "5" ? 2 : *i + 1 < params.size() && params[*i + 1] == "2" ? 4 : 0;
  for (size_t k = 0; k < more && *i + 1 < params.size(); ++k) colour += ";" + params[++*i];
  return colour;
}

void sgr_apply(replay_scan& s, const std::string& text) {
  const std::vector<std::string> params = split(text, ';');
  static const char* const off_of[][2] = {{"22", "1"}, {"22", "2"}, {"23", "3"}, {"24", "4"}, {"25", "5"},
                                          {"25", "6"}, {"27", "7"}, {"28", "8"}, {"29", "9"}};
  for (size_t i = 0; i < params.size(); ++i) {
    const std::string& p = params[i];
    const int n = p.empty() ? 0 : p.find(':') != std::string::npos ? -1 : std::atoi(p.c_str());
    if (n == 0) s.sgr_flags.clear(), s.fg.clear(), s.bg.clear();
    else if (n >= 1 && n <= 9) sgr_flag(s, std::to_string(n), true);
    else if (n >= 22 && n <= 29) {
      for (const auto& pair : off_of)
        if (p == pair[0]) sgr_flag(s, pair[1], false);
    } else if ((n >= 30 && n <= 37) || (n >= 90 && n <= 97)) s.fg = p;
    else if ((n >= 40 && n <= 47) || (n >= 100 && n <= 107)) s.bg = p;
    else if (n == 39) s.fg.clear();
    else if (n == 49) s.bg.clear();
    else if (n == 38) s.fg = sgr_colour(params, &i);
    else if (n == 48) s.bg = sgr_colour(params, &i);
    else if (n == -1 && p.rfind("38:", 0) == 0) s.fg = p;
    else if (n == -1 && p.rfind("48:", 0) == 0) s.bg = p;
  }
}

bool is_home(const csi_parts& p) {
  return !p.marker && !p.intermediates && (p.final == 'H' || p.final == 'f') &&
         (p.params.empty() || p.params == "1" || p.params == "1;1" || p.params == ";" || p.params == "1;" ||
          p.params == ";1");
}

// Modes set or reset; whether the alternate screen was entered or left among them.
scan_action mode_apply(replay_scan& s, const csi_parts& p) {
  scan_action action = scan_action::emit;
  for (const std::string& mode : split(p.params, ';')) {
    if (mode.empty()) continue;
    const std::string key = (p.marker == '?' ? "?" : "") + mode;
    if (key == "?1049") {
      action = p.final == 'h' ? scan_action::alt_enter : scan_action::alt_leave;
      continue;
    }
    if (s.modes.size() < 64 || s.modes.count(key)) s.modes[key] = p.final == 'h';
  }
  return action;
}

// A whole CSI: the state it changes and the cut it makes, if any.
scan_action csi_done(replay_scan& s) {
  const csi_parts p = csi_split(s.seq);
  const bool was_home = s.after_home;
  s.after_home = is_home(p);
  if (p.intermediates) return scan_action::emit;
  if (p.final == 'm' && !p.marker) sgr_apply(s, p.params);
  if ((p.final == 'h' || p.final == 'l') && (!p.marker || p.marker == '?')) return mode_apply(s, p);
  if (p.final == 'r' && !p.marker) s.region = p.params.empty() ? std::string() : s.seq;
  if (p.final == 'J' && !p.marker && p.params == "2" && was_home) return scan_action::full_clear;
  return scan_action::emit;
}

// ESC followed by a final byte (and maybe intermediates before it).
scan_action escape_done(replay_scan& s) {
  s.after_home = false;
  if (s.seq == "\x1b" "c") return scan_action::reset;
  if (s.seq == "\x1b=" || s.seq == "\x1b>") s.keypad = s.seq;
  if (s.seq.size() == 3 && (s.seq[1] == '(' || s.seq[1] == ')')) {
    const size_t at = s.charsets.find(s.seq.substr(0, 2));
    if (at != std::string::npos) s.charsets.erase(at, 3);
    s.charsets += s.seq;
  }
  return scan_action::emit;
}

scan_action scan_escape_byte(replay_scan& s, char c) {
  s.seq += c;
  if (c == '[') {
    s.parse = csi;
    return scan_action::hold;
  }
  if (c == ']' || c == 'P' || c == 'X' || c == '^' || c == '_') {
    s.parse = string_body;
    s.after_home = false;
    return scan_action::emit;  // the opening goes out now; the string's bytes pass as they come
  }
  if (c >= 0x20 && c <= 0x2f) {
    s.parse = escape_intermediate;
    return scan_action::hold;
  }
  s.parse = ground;
  return escape_done(s);
}

scan_action scan_byte(replay_scan& s, char c) {
  const auto byte = static_cast<unsigned char>(c);
  switch (s.parse) {
    case ground:
      if (c != '\x1b') {
        s.after_home = false;
        return scan_action::pass;
      }
      s.parse = escape;
      s.seq = "\x1b";
      return scan_action::hold;
    case escape: return scan_escape_byte(s, c);
    case escape_intermediate:
      s.seq += c;
      if (byte >= 0x20 && byte <= 0x2f) return scan_action::hold;
      s.parse = ground;
      return escape_done(s);
    case csi:
      s.seq += c;
      if (byte >= 0x40 && byte <= 0x7e) {
        s.parse = ground;
        return csi_done(s);
      }
      if (s.seq.size() < max_sequence) return scan_action::hold;
      s.parse = csi_overlong;
      return scan_action::emit;
    case csi_overlong:
      if (byte >= 0x40 && byte <= 0x7e) s.parse = ground;
      return scan_action::pass;
    case string_body:
      if (c == '\x07') s.parse = ground;
      if (c == '\x1b') s.parse = string_escape;
      return scan_action::pass;
    default:  // string_escape: ESC \ ends the string; anything else goes on with it
      s.parse = c == '\\' ? ground : string_body;
      return scan_action::pass;
  }
}

// Bytes that set the scanner's carried state on a terminal just reset.
std::string state_bytes(const replay_scan& s) {
  std::string out = "\x1b[0";
  for (const std::string* part : {&s.sgr_flags, &s.fg, &s.bg})
    if (!part->empty()) out += ";" + *part;
  out += "m";
  for (const auto& [key, on] : s.modes) out += "\x1b[" + key + (on ? "h" : "l");
  if (!s.region.empty()) out += "\x1b" "7" + s.region + "\x1b" "8";  // DECSTBM homes the cursor
  return out + s.charsets + s.keypad;
}

replay_scan resting(const replay_scan& s) {
  replay_scan copy = s;
  copy.parse = ground;
  copy.seq.clear();
  return copy;
}

replay_screen& current(replay_log& log) { return log.in_alternate ? log.alternate : log.normal; }

// Ground-state line ends in the normal body, and the position just after the k-th (from 1).
size_t line_ends(const replay_log& log, size_t from, size_t* first_after, size_t k, size_t* kth) {
  replay_scan s = log.normal_start;
  size_t count = 0;
  *first_after = 0;
  for (size_t i = 0; i < log.normal.body.size(); ++i) {
    const char c = log.normal.body[i];
    if (scan_byte(s, c) != scan_action::pass || s.parse != ground || c != '\n') continue;
    ++count;
    if (!*first_after && i >= from) *first_after = count;
    if (kth && count == k) *kth = i + 1;
  }
  return count;
}

// Drops the front of the normal screen's log down to about half its cap, at a
// line's end, keeping at least the screen's rows of lines; the state there
// becomes the log's base.
void trim_normal(replay_log& log) {
  const size_t target = log.normal.body.size() - log.cap / 2;
  size_t first_after = 0;
  const size_t total = line_ends(log, target, &first_after, 0, nullptr);
  const size_t keep_lines = size_t(log.rows);
  size_t k = first_after ? first_after : total;
  if (total > keep_lines) k = std::min(k, total - keep_lines);
  else k = 0;
  size_t cut = 0;
  if (k > 0) line_ends(log, 0, &first_after, k, &cut);
  if (cut == 0) cut = target;  // no line ends to cut at: lines that long lose their front
  replay_scan s = log.normal_start;
  for (size_t i = 0; i < cut; ++i) scan_byte(s, log.normal.body[i]);
  log.normal_start = resting(s);
  log.normal.base = state_bytes(log.normal_start);
  log.normal.body.erase(0, cut);
}

void put(replay_log& log, std::string_view bytes) {
  if (log.in_alternate && log.alternate_lost) return;
  replay_screen& screen = current(log);
  screen.body.append(bytes);
  if (screen.body.size() <= log.cap) return;
  if (!log.in_alternate) return trim_normal(log);
  // The full-screen view went over its cap: its repaint starts the log again.
  log.alternate.body.clear();
  log.alternate_lost = true;
  log.repaint_wanted = true;
}

// A cut: the screen's log starts again from the state as it is now.
void restart(replay_log& log, replay_screen& screen, std::string body) {
  screen.base = state_bytes(log.scan);
  screen.body = std::move(body);
  if (&screen == &log.normal) log.normal_start = resting(log.scan);
}

void take_action(replay_log& log, scan_action action, char c) {
  replay_scan& s = log.scan;
  switch (action) {
    case scan_action::pass: return put(log, std::string_view(&c, 1));
    case scan_action::hold: return;
    case scan_action::emit: return put(log, s.seq);
    case scan_action::alt_enter:
      s.saved_flags = s.sgr_flags, s.saved_fg = s.fg, s.saved_bg = s.bg;
      log.in_alternate = true;
      log.alternate_lost = false;
      return restart(log, log.alternate, "");
    case scan_action::alt_leave:
      if (!log.in_alternate) return;
      s.sgr_flags = s.saved_flags, s.fg = s.saved_fg, s.bg = s.saved_bg;
      log.in_alternate = false;
      log.alternate = {};
      log.alternate_lost = false;
      // Modes changed on the alternate screen hold here too; set between an
      // entry and a leave, so that a terminal whose leave restores the cursor's
      // modes (as libvterm's does) restores the ones the program's entry saved.
      return put(log, "\x1b[?1049h" + state_bytes(s) + "\x1b[?1049l");
    case scan_action::full_clear:
      if (log.in_alternate) log.alternate_lost = false;
      return restart(log, current(log), "\x1b[H\x1b[2J");
    case scan_action::reset: {
      const size_t cap = log.cap;
      const int rows = log.rows;
      log = replay_log{};
      log.cap = cap;
      log.rows = rows;
      return;
    }
  }
}
}  // namespace

void replay_take(replay_log& log, std::string_view bytes) {
  for (char c : bytes) {
    const scan_action action = scan_byte(log.scan, c);
    take_action(log, action, c);
    if (action == scan_action::emit) log.scan.seq.clear();
  }
}

std::string replay_bytes(const replay_log& log) {
  std::string out = "\x1b" "c" + log.normal.base + log.normal.body;
  if (log.in_alternate) out += "\x1b[?1049h" + log.alternate.base + log.alternate.body;
  // A sequence cut off at the end of the last read: its rest comes live.
  const int parse = log.scan.parse;
  if (parse == escape || parse == escape_intermediate || parse == csi) out += log.scan.seq;
  return out;
}

size_t replay_size(const replay_log& log) {
  return log.normal.base.size() + log.normal.body.size() + log.alternate.base.size() + log.alternate.body.size();
}
