#include "orderstat/data_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "orderstat/data_first_lines.h"
#include "orderstat/data_lines.h"
#include "orderstat/field_number.h"
#include "orderstat/value_pages.h"
#include "orderstat/work_threads.h"

value_buffer::~value_buffer() {
  pages_give_back(data, size_t(capacity) * sizeof(double));
  std::free(data);
}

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
// Read at a time from a pipe: a couple of megabytes for each thread.
constexpr size_t least_block = size_t(8) << 20, most_block = size_t(32) << 20;
constexpr size_t least_piece = size_t(1) << 20;  // smaller pieces are not worth a thread
// A regular file's first block, whose lines settle the layout; the rest is read in regions,
// one a thread, each a chunk at a time.
constexpr size_t file_head = size_t(1) << 20, region_chunk = size_t(1) << 20;
constexpr size_t sample_lines = 100;  // the first lines that choose the delimiter

const char* without_cr(const char* b, const char* e) { return e > b && e[-1] == '\r' ? e - 1 : e; }

// Cuts that give every thread about the same share of [0, size).
std::vector<size_t> even_cuts(size_t size) {
  const size_t pieces = std::clamp<size_t>(size / least_piece, 1, threads_available());
  std::vector<size_t> cuts;
  for (size_t i = 1; i < pieces; ++i) cuts.push_back(size / pieces * i);
  return cuts;
}

// The pieces of [b, e): each begins at the first line start at or after its cut.
std::vector<text_span> pieces_of(const char* b, const char* e, const std::vector<size_t>& cuts) {
  std::vector<text_span> pieces;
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
  return newlines_in(b, e) + (e > b && e[-1] != '\n');
}

// The data lines (not blank, not comments) among the first lines of [b, e), trimmed; a byte
// order mark before the first is left out.
std::vector<text_span> first_data_lines(const char* b, const char* e, bool at_start) {
  std::vector<text_span> lines;
  if (at_start && e - b >= 3 && std::memcmp(b, "\xEF\xBB\xBF", 3) == 0) b += 3;
  for (const char* p = b; p < e && lines.size() < sample_lines;) {
    const char* end = line_end(p, e);
    const text_span text = trimmed(p, without_cr(p, end));
    if (text.first != text.second && *text.first != '#') lines.push_back(text);
    p = end + 1;
  }
  return lines;
}

// "1 and 2", "1, 2 and 5".
std::string numbers_listed(const std::vector<int64_t>& numbers) {
  std::string text;
  for (size_t i = 0; i < numbers.size(); ++i)
    text += (i == 0 ? "" : i + 1 == numbers.size() ? " and " : ", ") + std::to_string(numbers[i]);
  return text;
}

// Up to `size` bytes of a file at `at`: fewer only at its end. `error` gets errno on failure.
size_t read_at(int fd, char* into, size_t size, off_t at, int& error) {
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

// A share of a regular file: the lines that start in [from, to).
struct region {
  off_t from = 0, to = 0;
  line_piece piece;
  off_t stop = 0;       // where the lines after the region begin
  bool shrunk = false;  // the file ended before the size it had when the read began
  int error = 0;        // errno of a failed read
};

// A thread's room for reading a region, made once, on that thread.
void room_for_chunk(std::vector<char>& buffer) {
  if (buffer.size() < region_chunk) buffer.resize(region_chunk);
}

// The line feeds at [from, to) of the file, read into `buffer`; a short read marks the
// region shrunk.
int64_t region_newlines(int fd, off_t from, off_t to, region& r, std::vector<char>& buffer) {
  int64_t count = 0;
  for (off_t at = from; at < to;) {
    const size_t want = size_t(std::min<off_t>(to - at, off_t(buffer.size())));
    const size_t got = read_at(fd, buffer.data(), want, at, r.error);
    count += newlines_in(buffer.data(), buffer.data() + got);
    if (got < want) r.shrunk = true;
    if (got < want) break;
    at += off_t(got);
  }
  return count;
}

// Where a region's read stands: the file offset of buffer[0] and the bytes held there.
struct region_cursor {
  off_t at = 0;
  size_t held = 0;
  bool started = false;  // the region's first line start is found
};

// Room after the bytes held: twice the buffer for a line longer than it; false past the
// longest line.
bool region_room(region& r, std::vector<char>& buffer, const region_cursor& c) {
  if (c.held < buffer.size()) return true;
  if (buffer.size() >= longest_line) {
    r.piece.failed = true;
    r.piece.error = "line too long";
    return false;
  }
  buffer.resize(buffer.size() * 2);
  return true;
}

// Reads after the bytes held; false for a failed read or a file that ends before `size`.
bool region_fill(int fd, off_t size, region& r, std::vector<char>& buffer, region_cursor& c,
                 bool& at_end) {
  const size_t want = buffer.size() - c.held;
  const size_t got = read_at(fd, buffer.data() + c.held, want, c.at + off_t(c.held), r.error);
  c.held += got;
  at_end = got < want;
  if (r.error == 0 && !(at_end && c.at + off_t(c.held) < size)) return true;
  r.shrunk = r.error == 0;
  return false;
}

// Reads the whole lines from p on that start in the region; true when the region is done
// (its end, a failure, the input's end), else the unfinished last line moves to buffer[0].
bool region_lines(const line_settings& s, region& r, std::vector<char>& buffer, region_cursor& c,
                  const char* p, bool at_end) {
  const char* const b = buffer.data();
  const char* const e = b + c.held;
  const char* complete = e;
  if (!at_end)
    while (complete > p && complete[-1] != '\n') --complete;
  const off_t limit_at = r.to - c.at;
  const char* limit = limit_at < off_t(c.held) ? b + limit_at : e;
  const char* stopped = piece_read(s, p, complete, limit, r.piece);
  r.stop = c.at + off_t(stopped - b);
  if (r.piece.failed || at_end || off_t(stopped - b) >= limit_at) return true;
  c.held = size_t(e - complete);
  std::memmove(buffer.data(), complete, c.held);
  c.at += off_t(complete - b);
  return false;
}

// Reads the lines that start in [r.from, r.to), a chunk at a time into `buffer`; `size` is
// the file's size when the read began.
void region_read(int fd, const line_settings& s, off_t size, region& r,
                 std::vector<char>& buffer) {
  region_cursor c;
  c.at = r.from - 1;  // the line feed before a line start
  for (;;) {
    bool at_end = false;
    if (!region_room(r, buffer, c) || !region_fill(fd, size, r, buffer, c, at_end)) return;
    const char* p = buffer.data();
    if (!c.started) {
      const char* newline = static_cast<const char*>(std::memchr(p, '\n', c.held));
      if (newline == nullptr) {  // no line starts here yet
        r.stop = c.at + off_t(c.held);
        if (at_end) return;
        c.at += off_t(c.held);
        c.held = 0;
        continue;
      }
      p = newline + 1;
      c.started = true;
    }
    if (region_lines(s, r, buffer, c, p, at_end)) return;
  }
}

struct reader {
  const std::string& name;
  const data_layout& layout;
  value_buffer& values;
  std::string& error;
  line_settings s;
  bool settled = false;             // the first data line is read: the rest may go in pieces
  bool first = true;                // no line other than blank or comment seen yet
  std::vector<std::string> header;  // the header's field names, as messages show them
  std::string header_hint;          // why a header over no numbers may be the whole file
  std::vector<text_span> sample;    // the first data lines of the first block
  int64_t lines = 0;
  misread guess;  // over the whole input, in file lines

  reader(const std::string& n, const data_layout& l, value_buffer& v, std::string& e)
      : name(n), layout(l), values(v), error(e) {}

  bool fail(int64_t line, const std::string& what) {
    error = name + ":" + std::to_string(line) + ": " + what;
    return false;
  }

  // The delimiter, the column and the guess to look for, from the first lines.
  void settle_layout() {
    s.decimal_comma = layout.decimal_comma;
    s.column = layout.column - 1;
    s.delimiter = layout.delimiter != 0 ? layout.delimiter
                                        : first_lines_delimiter(sample, layout.decimal_comma);
    if (!layout.as_told && !layout.decimal_comma && layout.column_name.empty())
      s.guess = s.delimiter == ',' ? comma_fit
                : s.delimiter == ' ' && layout.delimiter == 0 ? groups_fit
                                                              : nullptr;
  }

  // A ';' table whose column holds decimal commas is read so, unless every one of them may
  // as well be a group of three digits, which the end of the read then tells.
  void settle_mark(const char* line) {
    if (s.delimiter != ';' || layout.decimal_comma) return;
    std::vector<text_span> data;
    for (const text_span& l : sample)
      if (l.first >= line) data.push_back(l);
    if (!first_lines_comma(data, s.delimiter, s.column)) return;
    s.decimal_comma = true;
    s.guess = comma_group_fit;
  }

  // The first line other than blank or comment: true when it was the header.
  bool header_line(const char* b, const char* e, bool& ok) {
    text_span field;
    if (!layout.column_name.empty()) {
      ok = named_column(b, e);
      return true;
    }
    // A field that reads as a number of any kind (nan, inf, 0x10, 12..5) is a value, right
    // or wrong; an empty one is a missing value. Only a word names a column.
    if (field_at(b, e, s.delimiter, s.column, field) >= 0) return false;
    const auto [fb, fe] = unquote(field);
    if (fb == fe || field_number_like(fb, fe, s.decimal_comma)) return false;
    keep_header(b, e);
    return true;
  }

  // The column the header names as --column did; a name two columns share is refused.
  bool named_column(const char* b, const char* e) {
    std::vector<int64_t> found;
    text_span field;
    for (int64_t i = 0; field_at(b, e, s.delimiter, i, field) < 0; ++i) {
      const auto [fb, fe] = unquote(field);
      if (std::string(fb, fe) == layout.column_name) found.push_back(i + 1);
    }
    if (found.empty())
      return fail(lines, "no column named '" + layout.column_name + "' in the header" +
                             cr_alone_hint(b, e));
    if (found.size() > 1)
      return fail(lines, "column name '" + layout.column_name + "' is ambiguous: columns " +
                             numbers_listed(found) + "; choose by number with --column " +
                             std::to_string(found[0]));
    s.column = found[0] - 1;
    keep_header(b, e);
    return true;
  }

  void keep_header(const char* b, const char* e) {
    header_hint = cr_alone_hint(b, e);
    text_span field;
    for (int64_t i = 0; field_at(b, e, s.delimiter, i, field) < 0; ++i) {
      const auto [hb, he] = unquote(field);
      header.push_back(field_shown(hb, he));
    }
  }

  // The first data line under a header: several columns of numbers need --column, and a
  // column of words gets the list of those that hold numbers.
  bool under_header(const char* b, const char* e, bool value_ok, const std::string& why) {
    int64_t count = 0;
    if (value_ok && !layout.column_told && layout.column_name.empty()) {
      const std::string all = first_lines_numbers({b, e}, s, header, -1, count);
      if (count > 1) return fail(lines, "columns " + all + " hold numbers: choose one with --column");
      return true;
    }
    if (value_ok) return true;
    const std::string others = first_lines_numbers({b, e}, s, header, s.column, count);
    if (count == 0) return fail(lines, why);
    return fail(lines, why + "; column" + (count > 1 ? "s " : " ") + others +
                           (count > 1 ? " hold" : " holds") + " numbers: choose one with --column");
  }

  // Lines from b one by one until the first value is read; returns where it stopped.
  const char* settle(const char* b, const char* e, bool& ok) {
    sample = first_data_lines(b, e, lines == 0);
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
    const text_span text = trimmed(b, e);
    if (text.first == text.second || *text.first == '#') return true;
    if (first) {
      first = false;
      settle_layout();
      bool ok = true;
      if (header_line(b, e, ok)) return ok;
    }
    settle_mark(b);
    double value = 0.0;
    std::string why;
    const bool value_ok = line_read(s, b, e, value, why) == line_kind::value;
    if (!header.empty() && !under_header(b, e, value_ok, why)) return false;
    if (!value_ok) return fail(lines, why);
    if (!values_push(values, value)) return fail(lines, "out of memory");
    misread_note(s, b, e, lines, guess);
    settled = true;
    return true;
  }

  // Takes one piece's lines after those read so far: its failure, its guess, its values
  // (moved down to close the gap of skipped lines).
  bool merge(const line_piece& p) {
    if (p.overfull) return changed();
    if (p.failed) return fail(lines + p.lines, p.error);
    if (p.values != values.data + values.size)
      std::memmove(values.data + values.size, p.values, size_t(p.count) * sizeof(double));
    values.size += p.count;
    if (guess.possible && !p.guess.possible) guess.possible = false;
    if (guess.possible && guess.line == 0 && p.guess.line != 0)
      guess = {true, lines + p.guess.line, p.guess.text};
    lines += p.lines;
    return true;
  }

  bool changed() {
    error = name + ": the file changed while it was read: read it again when nothing writes to it";
    return false;
  }

  // Complete lines [b, e) after the first value, in pieces cut at `cuts`, one thread a
  // piece. Each piece writes its values straight into `values`, at room for one a line
  // (counted first), and the runs are closed up after.
  bool read_pieces(const char* b, const char* e, const std::vector<size_t>& cuts) {
    if (b >= e) return true;
    const std::vector<text_span> spans = pieces_of(b, e, cuts);
    std::vector<line_piece> pieces(spans.size());
    threads_run(spans.size(), [&](size_t i) {
      pieces[i].room = lines_in(spans[i].first, spans[i].second);
    });
    int64_t total = 0;
    for (const line_piece& p : pieces) total += p.room;
    if (!values_reserve(values, total)) return fail(lines + 1, "out of memory");
    for (size_t i = 0, at = size_t(values.size); i < spans.size(); at += size_t(pieces[i++].room))
      pieces[i].values = values.data + at;
    threads_run(spans.size(), [&](size_t i) {
      piece_read(s, spans[i].first, spans[i].second, spans[i].second, pieces[i]);
    });
    for (const line_piece& p : pieces)
      if (!merge(p)) return false;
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

  // The lines of a regular file that start in [from, size), in regions: first each region's
  // lines are counted, then each region writes its values at its place. `stop` receives where the
  // lines after them begin.
  bool read_regions(int fd, off_t from, off_t size, off_t& stop) {
    if (!guess.possible) s.guess = nullptr;
    // Several regions a thread, taken as threads come free.
    const size_t threads = threads_available();
    const size_t count = std::clamp<size_t>(size_t(size - from) / least_piece, 1,
                                            8 * threads);
    std::vector<region> regions(count);
    for (size_t i = 0; i < count; ++i) {
      regions[i].from = from + (size - from) * off_t(i) / off_t(count);
      regions[i].to = from + (size - from) * off_t(i + 1) / off_t(count);
    }
    // A line starts in a region after each line feed at [from - 1, to - 1), but the last.
    // Each thread reads into room of its own, kept from one region to the next.
    std::vector<std::vector<char>> buffers(std::min(count, threads));
    threads_share(count, threads, [&](size_t i, size_t worker) {
      region& r = regions[i];
      room_for_chunk(buffers[worker]);
      r.piece.room = region_newlines(fd, r.from - 1, r.to - 1, r, buffers[worker]);
    });
    int64_t total = 0;
    for (const region& r : regions) {
      if (r.shrunk || r.error != 0) return unread(r);
      total += r.piece.room;
    }
    if (!values_reserve(values, total)) return fail(lines + 1, "out of memory");
    for (size_t i = 0, at = size_t(values.size); i < count; at += size_t(regions[i++].piece.room))
      regions[i].piece.values = values.data + at;
    threads_share(count, threads, [&](size_t i, size_t worker) {
      pages_prepare(regions[i].piece.values, regions[i].piece.values + regions[i].piece.room);
      room_for_chunk(buffers[worker]);
      region_read(fd, s, size, regions[i], buffers[worker]);
    });
    for (const region& r : regions) {
      if (r.shrunk || r.error != 0) return unread(r);
      if (!merge(r.piece)) return false;
    }
    stop = regions.back().stop;
    return true;
  }

  // A region that could not be read: the file shrank, or the read failed.
  bool unread(const region& r) {
    if (r.error != 0) error = name + ": " + std::strerror(r.error);
    if (r.error != 0) return false;
    return shrunk();
  }

  bool shrunk() {
    error = name + ": the file became shorter while it was read: read it again when nothing "
                   "writes to it";
    return false;
  }

  // The file is misread when every data line fits the guess and one at least does.
  bool finish(data_facts* facts) {
    if (s.guess != nullptr && guess.possible && guess.line != 0) return fail(guess.line, misread_why());
    if (values.size == 0 && !header_hint.empty()) return fail(lines, "no numbers" + header_hint);
    if (facts) {
      const bool named = !header.empty() && size_t(s.column) < header.size();
      *facts = data_facts{s.delimiter, s.column + 1, named ? header[size_t(s.column)] : "",
                          !header.empty(), s.decimal_comma, values.size, lines};
    }
    return true;
  }

  std::string misread_why() const {
    if (s.guess == comma_fit) {
      std::string point = guess.text;
      std::replace(point.begin(), point.end(), ',', '.');
      return "'" + guess.text +
             "' looks like a decimal comma (every line is digits, a comma and digits): use "
             "--decimal-comma to read it as " +
             point + ", or --column 1 to read the digits before it";
    }
    if (s.guess == comma_group_fit) {
      text_span field;
      const char* b = guess.text.data();
      field_at(b, b + guess.text.size(), s.delimiter, s.column, field);
      const auto [fb, fe] = unquote(field);
      std::string point(fb, fe);
      std::replace(point.begin(), point.end(), ',', '.');
      return "'" + std::string(fb, fe) +
             "' may be a decimal comma or digits in groups of three (every number in the "
             "column has three digits after its comma): use --decimal-comma to read it as " +
             point + ", or write the numbers without the comma";
    }
    return "'" + guess.text +
           "' looks like digits in groups of three (every line is a number and groups of "
           "three digits): write the numbers without blanks, or use --column 1 to read the "
           "first field";
  }
};
}  // namespace

bool data_read_text(const char* text, size_t size, const std::string& name,
                    const data_layout& layout, value_buffer& values, std::string& error,
                    const std::vector<size_t>& cuts, data_facts* facts) {
  reader r(name, layout, values, error);
  return r.read_block(text, text + size, cuts) && r.finish(facts);
}

namespace {
// Where the blocks come from: a regular file by pread at its own offsets, knowing the size
// it had when the read began; anything else (a pipe, a terminal) through the stream.
struct source {
  FILE* in = nullptr;
  int fd = -1;      // a regular file's descriptor, or -1
  off_t offset = 0; // where the next block begins in it
  off_t size = 0;   // its size when the read began
  int error = 0;    // errno of a failed read

  // Up to `size` bytes at `into`: fewer only at the end of the input.
  size_t read(char* into, size_t want) {
    if (fd < 0) {
      const size_t got = std::fread(into, 1, want, in);
      if (got < want && std::ferror(in)) error = errno;
      return got;
    }
    const size_t got = read_at(fd, into, want, offset, error);
    offset += off_t(got);
    return got;
  }

  bool shrunk() const { return fd >= 0 && offset < size; }
};

// A block of the input being read: `held` bytes at `data`, room for `size`.
struct block {
  std::unique_ptr<char[]> data;
  size_t size = 0, held = 0;
};

// The first block's size: a regular file's head, else a couple of megabytes a thread.
size_t first_block_size(const source& from) {
  if (from.fd >= 0) return file_head;
  return std::clamp((size_t(2) << 20) * threads_available(), least_block, most_block);
}

// Reads more of `from` after the bytes held; false with the reason for a failed read or a
// file that shrank. `at_end`: the input ended.
bool block_fill(source& from, reader& r, block& k, bool& at_end) {
  const size_t room = k.size - k.held;
  const size_t got = from.read(k.data.get() + k.held, room);
  k.held += got;
  at_end = got < room;
  if (at_end && from.error != 0) {
    r.error = r.name + ": " + std::strerror(from.error);
    return false;
  }
  return !(at_end && from.shrunk()) || r.shrunk();
}

// The end of the whole lines held (the last, unfinished one waits for the next block), or
// nullptr when not even one line is whole.
const char* whole_lines_end(const block& k, bool at_end) {
  const char* const b = k.data.get();
  const char* last = b + k.held;
  while (!at_end && last > b && last[-1] != '\n') --last;
  return !at_end && last == b ? nullptr : last;
}

// Twice the room, for a line longer than the block; false past the longest line.
bool block_grow(block& k, reader& r) {
  if (k.size >= longest_line) return r.fail(r.lines + 1, "line too long");
  std::unique_ptr<char[]> grown(new char[k.size * 2]);
  std::memcpy(grown.get(), k.data.get(), k.held);
  k.data = std::move(grown);
  k.size *= 2;
  return true;
}

// Reads the blocks of `from`. Once the first value is read, the rest of a regular file goes
// by regions, all threads at once, from the line after it.
bool blocks_read(source& from, reader& r, data_facts* facts) {
  block k;
  k.size = first_block_size(from);
  k.data.reset(new char[k.size]);
  for (;;) {
    bool at_end = false;
    if (!block_fill(from, r, k, at_end)) return false;
    const char* const last = whole_lines_end(k, at_end);
    if (last == nullptr) {
      if (!block_grow(k, r)) return false;
      continue;
    }
    bool ok = true;
    const char* const rest = r.settled ? k.data.get() : r.settle(k.data.get(), last, ok);
    if (!ok) return false;
    const off_t rest_at = from.offset - off_t(k.data.get() + k.held - rest);
    if (!at_end && r.settled && from.fd >= 0 && from.size - rest_at > off_t(2 * least_piece)) {
      if (!r.read_regions(from.fd, rest_at, from.size, from.offset)) return false;
      k.held = 0;
      continue;
    }
    if (r.settled && !r.read_block(rest, last, even_cuts(size_t(last - rest)))) return false;
    if (at_end) return r.finish(facts);
    k.held = size_t(k.data.get() + k.held - last);
    std::memmove(k.data.get(), last, k.held);
  }
}
}  // namespace

bool data_read_file(int fd, off_t offset, off_t size, const std::string& name,
                    const data_layout& layout, value_buffer& values, std::string& error,
                    data_facts* facts) {
  reader r(name, layout, values, error);
  source from;
  from.fd = fd;
  from.offset = offset;
  from.size = size;
  return blocks_read(from, r, facts);
}

bool data_read(FILE* in, const std::string& name, const data_layout& layout, value_buffer& values,
               std::string& error, data_facts* facts) {
  struct stat facts_of_file;
  const int fd = fileno(in);
  if (fd >= 0 && fstat(fd, &facts_of_file) == 0 && S_ISREG(facts_of_file.st_mode)) {
    const off_t at = lseek(fd, 0, SEEK_CUR);
    if (at >= 0)
      return data_read_file(fd, at, facts_of_file.st_size, name, layout, values, error, facts);
  }
  reader r(name, layout, values, error);
  source from;
  from.in = in;
  return blocks_read(from, r, facts);
}
