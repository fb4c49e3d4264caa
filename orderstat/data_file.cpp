#include "orderstat/data_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "orderstat/field_number.h"
#include "orderstat/work_threads.h"

value_buffer::~value_buffer() { std::free(data); }

namespace {
// Room for `more` values; false when memory runs out.
bool values_reserve(value_buffer& values, int64_t more) {
  if (values.size + more <= values.capacity) return true;
  // realloc of a large block moves its pages rather than copying them, so the peak stays
  // near the final size.
  int64_t grown = values.capacity < 1024 ? 1024 : values.capacity * 2;
  grown = std::max(grown, values.size + more);
  void* moved = std::realloc(values.data, size_t(grown) * sizeof(double));
  if (moved == nullptr) return false;
  values.data = static_cast<double*>(moved);
  values.capacity = grown;
  return true;
}
}  // namespace

bool values_push(value_buffer& values, double value) {
  if (!values_reserve(values, 1)) return false;
  values.data[values.size++] = value;
  return true;
}

namespace {
constexpr size_t longest_line = size_t(1) << 28;
// Read at a time from a file or pipe: a couple of megabytes for each thread.
constexpr size_t least_block = size_t(8) << 20, most_block = size_t(32) << 20;
constexpr size_t least_piece = size_t(1) << 20;  // smaller pieces are not worth a thread

using span = std::pair<const char*, const char*>;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

span trimmed(const char* b, const char* e) {
  while (b < e && is_blank(*b)) ++b;
  while (e > b && is_blank(e[-1])) --e;
  return {b, e};
}

// Field `index` (0-based) of a line split by blanks or by the delimiter, in `field`; a
// double-quoted field may hold the delimiter. Returns the number of fields when there are
// fewer, else -1.
int64_t field_at(const char* begin, const char* end, char delimiter, int64_t index, span& field) {
  const char* p = begin;
  int64_t count = 0;
  for (;;) {
    if (delimiter == ' ') {
      while (p < end && is_blank(*p)) ++p;
      if (p == end) return count;
    }
    const char* start = p;
    bool quoted = false;
    if (delimiter == ' ') {
      while (p < end && !is_blank(*p)) ++p;
    } else {
      while (p < end && (quoted || *p != delimiter)) {
        if (*p == '"') quoted = !quoted;
        ++p;
      }
    }
    if (count++ == index) {
      field = {start, p};
      return -1;
    }
    if (p == end) return count;
    if (delimiter != ' ') ++p;
  }
}

// The field without surrounding blanks and quotes.
span unquote(span field) {
  auto [b, e] = trimmed(field.first, field.second);
  if (e - b >= 2 && *b == '"' && e[-1] == '"') {
    ++b;
    --e;
  }
  return {b, e};
}

// Digits only, from `least` to `most` of them, after an optional sign when `sign`.
bool digits(span text, size_t least, size_t most, bool sign) {
  auto [b, e] = text;
  if (sign && b < e && (*b == '-' || *b == '+')) ++b;
  const size_t count = size_t(e - b);
  return count >= least && count <= most && std::all_of(b, e, is_digit);
}

// How a data line bears on a guess that the file is misread: it fits the pattern, says
// nothing (one field), or rules it out.
enum class fit { fits, silent, rules_out };

// Digits, one comma, digits: 1,5 read as two fields.
fit comma_fit(const char* b, const char* e) {
  const char* comma = static_cast<const char*>(std::memchr(b, ',', size_t(e - b)));
  if (comma == nullptr) return fit::silent;
  const span second = trimmed(comma + 1, e);
  if (std::memchr(second.first, ',', size_t(second.second - second.first))) return fit::rules_out;
  return digits(trimmed(b, comma), 1, 100, true) && digits(second, 1, 100, false) ? fit::fits
                                                                                  : fit::rules_out;
}

// Up to three digits, then groups of exactly three: 1 000 or 12 345 read as fields.
fit groups_fit(const char* b, const char* e) {
  span field;
  if (field_at(b, e, ' ', 1, field) >= 0) return fit::silent;
  if (field_at(b, e, ' ', 0, field) >= 0 || !digits(field, 1, 3, true)) return fit::rules_out;
  for (int64_t i = 1; field_at(b, e, ' ', i, field) < 0; ++i)
    if (!digits(field, 3, 3, false)) return fit::rules_out;
  return fit::fits;
}

// A guess kept over the data lines: possible while no line rules it out.
struct misread {
  bool possible = true;
  int64_t line = 0;  // the first line that fits (counted within its piece), 0 for none yet
  std::string text;  // that line, as a message shows it
};

// What the first lines settled, fixed for the rest of the input.
struct settings {
  char delimiter = ' ';
  int64_t column = 0;  // 0-based
  bool decimal_comma = false;
  fit (*guess)(const char*, const char*) = nullptr;  // the misreading to look for, if any
};

enum class line_kind { skipped, value, failed };

// One line [b, e) without its line feed: skipped, a value, or a reason in `why`.
line_kind line_read(const settings& s, const char* b, const char* e, double& value,
                    std::string& why) {
  const span text = trimmed(b, e);
  if (text.first == text.second || *text.first == '#') return line_kind::skipped;
  span field;
  const int64_t count = field_at(b, e, s.delimiter, s.column, field);
  if (count >= 0) {
    why = "no column " + std::to_string(s.column + 1) + " (the line has " +
          std::to_string(count) + ")";
    return line_kind::failed;
  }
  const auto [fb, fe] = unquote(field);
  return field_number(fb, fe, s.decimal_comma, value, why) ? line_kind::value : line_kind::failed;
}

void note_guess(const settings& s, const char* b, const char* e, int64_t line, misread& g) {
  if (s.guess == nullptr || !g.possible) return;
  const auto [tb, te] = trimmed(b, e);
  switch (s.guess(tb, te)) {
    case fit::fits:
      if (g.line == 0) {
        g.line = line;
        g.text = field_shown(tb, te);
      }
      break;
    case fit::rules_out:
      g.possible = false;
      break;
    case fit::silent:
      break;
  }
}

// What one piece of the input gave.
struct piece {
  double* values = nullptr;  // room for one value a line of the piece
  int64_t count = 0;         // values written there
  int64_t lines = 0;         // lines read, the failing one included
  bool failed = false;
  std::string error;  // the reason, without file and line
  misread guess;
};

// The end of the line that starts at p: its line feed, or e.
const char* line_end(const char* p, const char* e) {
  const char* newline = static_cast<const char*>(std::memchr(p, '\n', size_t(e - p)));
  return newline ? newline : e;
}

const char* without_cr(const char* b, const char* e) { return e > b && e[-1] == '\r' ? e - 1 : e; }

// The common line, a plain number in the column and nothing the guess must see, read
// without splitting the line into fields: the end of the line, or nullptr when the line
// needs the full reading.
const char* quick_line(const settings& s, bool guessing, const char* p, const char* e,
                       double& value) {
  for (int64_t i = 0; i < s.column; ++i) {
    while (p < e && *p != s.delimiter && *p != '"' && *p != '\n') ++p;
    if (p == e || *p != s.delimiter || s.delimiter == ' ') return nullptr;
    ++p;
  }
  if (p == e || !(is_digit(*p) || *p == '-' || *p == '.')) return nullptr;
  const auto [stop, ec] = std::from_chars(p, e, value);
  if (ec != std::errc() || !std::isfinite(value)) return nullptr;
  const char* after = stop < e && *stop == '\r' ? stop + 1 : stop;  // CR LF ends a line too
  if (after == e || *after == '\n') return after;
  if (after != stop) return nullptr;
  // More fields follow: fine unless the guess must look at them. Blanks may also end the
  // line, which the full reading tells.
  if (*stop != s.delimiter || guessing || s.delimiter == ' ') return nullptr;
  return line_end(stop, e);
}

void piece_read(const settings& s, const char* b, const char* e, piece& out) {
  double value = 0.0;
  for (const char* p = b; p < e;) {
    if (const char* quick = quick_line(s, s.guess && out.guess.possible, p, e, value)) {
      ++out.lines;
      out.values[out.count++] = value;
      p = quick == e ? e : quick + 1;
      continue;
    }
    const char* end = line_end(p, e);
    const char* text_end = without_cr(p, end);
    ++out.lines;
    switch (line_read(s, p, text_end, value, out.error)) {
      case line_kind::value:
        out.values[out.count++] = value;
        note_guess(s, p, text_end, out.lines, out.guess);
        break;
      case line_kind::failed:
        out.failed = true;
        return;
      case line_kind::skipped:
        break;
    }
    p = end == e ? e : end + 1;
  }
}

// Cuts that give every thread about the same share of [0, size).
std::vector<size_t> even_cuts(size_t size) {
  const size_t pieces = std::clamp<size_t>(size / least_piece, 1, threads_available());
  std::vector<size_t> cuts;
  for (size_t i = 1; i < pieces; ++i) cuts.push_back(size / pieces * i);
  return cuts;
}

// The pieces of [b, e): each begins at the first line start at or after its cut.
std::vector<span> pieces_of(const char* b, const char* e, const std::vector<size_t>& cuts) {
  std::vector<span> pieces;
  const char* start = b;
  for (size_t cut : cuts) {
    if (cut == 0 || b + cut > e || b + cut <= start) continue;
    const char* at = b + cut;
    if (at[-1] != '\n') at = std::min(e, line_end(at, e) + 1);
    if (at <= start) continue;
    pieces.push_back({start, at});
    start = at;
  }
  pieces.push_back({start, e});
  return pieces;
}

// The lines of [b, e): its line feeds, and one more for a last line without one.
int64_t lines_in(const char* b, const char* e) {
  int64_t count = 0;
  for (const char* p = b; (p = static_cast<const char*>(std::memchr(p, '\n', size_t(e - p))));
       ++p)
    ++count;
  return count + (e > b && e[-1] != '\n');
}

struct reader {
  const std::string& name;
  const data_layout& layout;
  value_buffer& values;
  std::string& error;
  settings s;
  bool settled = false;       // the first data line is read: the rest may go in pieces
  bool first = true;          // no line other than blank or comment seen yet
  std::vector<std::string> header;  // the header's field names, when there is one
  int64_t lines = 0;
  misread guess;  // over the whole input, in file lines

  reader(const std::string& n, const data_layout& l, value_buffer& v, std::string& e)
      : name(n), layout(l), values(v), error(e) {}

  bool fail(int64_t line, const std::string& what) {
    error = name + ":" + std::to_string(line) + ": " + what;
    return false;
  }

  // The delimiter, the column and the guess to look for, from the first line.
  void settle_layout(const char* b, const char* e) {
    s.decimal_comma = layout.decimal_comma;
    s.column = layout.column - 1;
    s.delimiter = layout.delimiter;
    const char separator = layout.decimal_comma ? ';' : ',';
    if (s.delimiter == 0) s.delimiter = std::memchr(b, separator, size_t(e - b)) ? separator : ' ';
    if (!layout.as_told && !layout.decimal_comma && layout.column_name.empty())
      s.guess = s.delimiter == ',' ? comma_fit : s.delimiter == ' ' && layout.delimiter == 0
                                                     ? groups_fit
                                                     : nullptr;
  }

  // The first line other than blank or comment: true when it was the header.
  bool header_line(const char* b, const char* e, bool& ok) {
    span field;
    if (!layout.column_name.empty()) {
      for (int64_t i = 0; field_at(b, e, s.delimiter, i, field) < 0; ++i) {
        const auto [fb, fe] = unquote(field);
        if (std::string(fb, fe) == layout.column_name) {
          s.column = i;
          return true;
        }
      }
      ok = fail(lines, "no column named '" + layout.column_name + "' in the header");
      return true;
    }
    // A field that reads as a number of any kind (nan, inf, 0x10, 12..5) is a value, right
    // or wrong; an empty one is a missing value. Only a word names a column.
    if (field_at(b, e, s.delimiter, s.column, field) >= 0) return false;
    const auto [fb, fe] = unquote(field);
    if (fb == fe || field_number_like(fb, fe, s.decimal_comma)) return false;
    for (int64_t i = 0; field_at(b, e, s.delimiter, i, field) < 0; ++i) {
      const auto [hb, he] = unquote(field);
      header.emplace_back(hb, he);
    }
    return true;
  }

  // On the first data line after a header, which other columns hold numbers.
  std::string numeric_columns(const char* b, const char* e) {
    std::vector<std::string> found;
    span field;
    double value = 0.0;
    std::string why;
    for (int64_t i = 0; field_at(b, e, s.delimiter, i, field) < 0; ++i) {
      const auto [fb, fe] = unquote(field);
      if (i == s.column || !field_number(fb, fe, s.decimal_comma, value, why)) continue;
      found.push_back(std::to_string(i + 1) +
                      (size_t(i) < header.size() ? " (" + header[size_t(i)] + ")" : ""));
    }
    if (found.empty()) return {};
    std::string list = found[0];
    for (size_t i = 1; i < found.size(); ++i)
      list += (i + 1 == found.size() ? " and " : ", ") + found[i];
    return std::string("; column") + (found.size() > 1 ? "s " : " ") + list +
           (found.size() > 1 ? " hold" : " holds") + " numbers: choose one with --column";
  }

  // Lines from b one by one until the first value is read; returns where it stopped.
  const char* settle(const char* b, const char* e, bool& ok) {
    const char* p = b;
    while (ok && !settled && p < e) {
      const char* end = line_end(p, e);
      ok = settle_line(p, without_cr(p, end));
      p = end + 1;
    }
    return std::min(p, e);
  }

  bool settle_line(const char* b, const char* e) {
    ++lines;
    // A UTF-8 byte order mark would hide the first number, which would pass as a header.
    if (lines == 1 && e - b >= 3 && std::memcmp(b, "\xEF\xBB\xBF", 3) == 0) b += 3;
    const span text = trimmed(b, e);
    if (text.first == text.second || *text.first == '#') return true;
    if (first) {
      first = false;
      settle_layout(b, e);
      bool ok = true;
      if (header_line(b, e, ok)) return ok;
    }
    double value = 0.0;
    std::string why;
    if (line_read(s, b, e, value, why) == line_kind::failed)
      return fail(lines, header.empty() ? why : why + numeric_columns(b, e));
    if (!values_push(values, value)) return fail(lines, "out of memory");
    note_guess(s, b, e, lines, guess);
    settled = true;
    return true;
  }

  // Complete lines [b, e) after the first value, in pieces cut at `cuts`, one thread a
  // piece. Each piece writes its values straight into `values`, at room for one a line
  // (counted first), and the runs are closed up after.
  bool read_pieces(const char* b, const char* e, const std::vector<size_t>& cuts) {
    if (b >= e) return true;
    const std::vector<span> spans = pieces_of(b, e, cuts);
    std::vector<int64_t> room(spans.size());
    threads_run(spans.size(), [&](size_t i) { room[i] = lines_in(spans[i].first, spans[i].second); });
    int64_t total = 0;
    for (int64_t r : room) total += r;
    if (!values_reserve(values, total)) return fail(lines + 1, "out of memory");
    std::vector<piece> pieces(spans.size());
    for (size_t i = 0, at = size_t(values.size); i < spans.size(); at += size_t(room[i++]))
      pieces[i].values = values.data + at;
    threads_run(spans.size(), [&](size_t i) {
      piece_read(s, spans[i].first, spans[i].second, pieces[i]);
    });
    for (const piece& p : pieces) {
      if (p.failed) return fail(lines + p.lines, p.error);
      if (p.values != values.data + values.size)
        std::memmove(values.data + values.size, p.values, size_t(p.count) * sizeof(double));
      values.size += p.count;
      if (guess.possible && !p.guess.possible) guess.possible = false;
      if (guess.possible && guess.line == 0 && p.guess.line != 0)
        guess = {true, lines + p.guess.line, p.guess.text};
      lines += p.lines;
    }
    return true;
  }

  // Lines [b, e), all complete but perhaps the last at the end of the input.
  bool read_block(const char* b, const char* e, const std::vector<size_t>& cuts) {
    bool ok = true;
    const char* rest = settled ? b : settle(b, e, ok);
    if (!ok) return false;
    if (!guess.possible) s.guess = nullptr;  // ruled out already: no line need be looked at
    std::vector<size_t> moved;
    for (size_t cut : cuts)
      if (b + cut > rest) moved.push_back(size_t(b + cut - rest));
    return read_pieces(rest, e, moved);
  }

  // The file is misread when every data line fits the guess and one at least does.
  bool finish(data_layout* used) {
    if (s.guess != nullptr && guess.possible && guess.line != 0) {
      if (s.guess == comma_fit) {
        std::string point = guess.text;
        std::replace(point.begin(), point.end(), ',', '.');
        return fail(guess.line, "'" + guess.text +
                                    "' looks like a decimal comma (every line is digits, a "
                                    "comma and digits): use --decimal-comma to read it as " +
                                    point + ", or --column 1 to read the digits before it");
      }
      return fail(guess.line, "'" + guess.text +
                                  "' looks like digits in groups of three (every line is a "
                                  "number and groups of three digits): write the numbers "
                                  "without blanks, or use --column 1 to read the first field");
    }
    if (used)
      *used = data_layout{s.column + 1, layout.column_name, s.delimiter, s.decimal_comma,
                          layout.as_told};
    return true;
  }
};
}  // namespace

bool data_read_text(const char* text, size_t size, const std::string& name,
                    const data_layout& layout, value_buffer& values, std::string& error,
                    const std::vector<size_t>& cuts, data_layout* used) {
  reader r(name, layout, values, error);
  return r.read_block(text, text + size, cuts) && r.finish(used);
}

namespace {
// Where the blocks come from: a regular file is read by several threads at once, each its
// share of the block at its own offset, so the kernel's copy is shared too; anything else
// (a pipe, a terminal) through the stream.
struct source {
  FILE* in;
  int fd = -1;        // a regular file's descriptor, or -1
  off_t offset = 0;   // where the next block begins in it
  int error = 0;      // errno of a failed read

  explicit source(FILE* stream) : in(stream) {
    struct stat facts;
    const int d = fileno(stream);
    if (d >= 0 && fstat(d, &facts) == 0 && S_ISREG(facts.st_mode)) {
      const off_t at = lseek(d, 0, SEEK_CUR);
      if (at >= 0) {
        fd = d;
        offset = at;
      }
    }
  }

  // Up to `size` bytes at `into`: fewer only at the end of the input.
  size_t read(char* into, size_t size) {
    if (fd < 0) {
      const size_t got = std::fread(into, 1, size, in);
      if (got < size && std::ferror(in)) error = errno;
      return got;
    }
    const size_t parts = std::clamp<size_t>(size / least_piece, 1, threads_available());
    std::vector<size_t> got(parts, 0);
    threads_run(parts, [&](size_t i) {
      const size_t from = size / parts * i, to = i + 1 == parts ? size : size / parts * (i + 1);
      got[i] = read_at(into + from, to - from, offset + off_t(from));
    });
    // A short part ends the input there, whatever later parts found.
    size_t total = 0;
    for (size_t i = 0; i < parts; ++i) {
      total += got[i];
      if (got[i] < (i + 1 == parts ? size : size / parts * (i + 1)) - size / parts * i) break;
    }
    offset += off_t(total);
    return total;
  }

  size_t read_at(char* into, size_t size, off_t at) {
    size_t done = 0;
    while (done < size) {
      const ssize_t got = pread(fd, into + done, size - done, at + off_t(done));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) error = errno;
      if (got <= 0) break;
      done += size_t(got);
    }
    return done;
  }
};
}  // namespace

bool data_read(FILE* in, const std::string& name, const data_layout& layout, value_buffer& values,
               std::string& error, data_layout* used) {
  reader r(name, layout, values, error);
  source from(in);
  size_t size = std::clamp((size_t(2) << 20) * threads_available(), least_block, most_block);
  std::unique_ptr<char[]> buffer(new char[size]);
  size_t held = 0;
  for (;;) {
    const size_t room = size - held;
    const size_t got = from.read(buffer.get() + held, room);
    held += got;
    const bool at_end = got < room;
    if (at_end && from.error != 0) {
      error = name + ": " + std::strerror(from.error);
      return false;
    }
    // Whole lines now; the last, unfinished one waits for the next block.
    const char* const b = buffer.get();
    const char* last = b + held;
    while (!at_end && last > b && last[-1] != '\n') --last;
    if (!at_end && last == b) {
      if (size >= longest_line) return r.fail(r.lines + 1, "line too long");
      std::unique_ptr<char[]> grown(new char[size * 2]);
      std::memcpy(grown.get(), buffer.get(), held);
      buffer = std::move(grown);
      size *= 2;
      continue;
    }
    if (!r.read_block(b, last, even_cuts(size_t(last - b)))) return false;
    if (at_end) return r.finish(used);
    held = size_t(b + held - last);
    std::memmove(buffer.get(), last, held);
  }
}
