#include "orderstat/data_file.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

value_buffer::~value_buffer() { std::free(data); }

bool values_push(value_buffer& values, double value) {
  if (values.size == values.capacity) {
    // realloc of a large block moves its pages rather than copying them, so the peak stays
    // near the final size.
    const int64_t grown = values.capacity < 1024 ? 1024 : values.capacity * 2;
    void* moved = std::realloc(values.data, size_t(grown) * sizeof(double));
    if (moved == nullptr) return false;
    values.data = static_cast<double*>(moved);
    values.capacity = grown;
  }
  values.data[values.size++] = value;
  return true;
}

namespace {
constexpr size_t longest_line = size_t(1) << 28;

// One line being read: its text (writable, so a field can be ended in place) and number.
struct line_ref {
  char* begin;
  char* end;
  int64_t number;
};

bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Whether the text begins with a digit, after an optional sign and point.
bool starts_as_number(const char* b, const char* e) {
  if (b < e && (*b == '+' || *b == '-')) ++b;
  if (b < e && *b == '.') ++b;
  return b < e && is_digit(*b);
}

std::string shown(const char* begin, const char* end) {
  std::string text(begin, end);
  if (text.size() > 40) text = text.substr(0, 37) + "...";
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20) c = '?';
  return text;
}

// Field `index` (0-based) of a line split by blanks or by the delimiter, in `field`; a
// double-quoted field may hold the delimiter. Returns the number of fields when there are
// fewer, else -1.
int64_t field_at(char* begin, char* end, char delimiter, int64_t index,
                 std::pair<char*, char*>& field) {
  char* p = begin;
  int64_t count = 0;
  for (;;) {
    if (delimiter == ' ') {
      while (p < end && is_blank(*p)) ++p;
      if (p == end) return count;
    }
    char* start = p;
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
std::pair<char*, char*> unquote(std::pair<char*, char*> field) {
  auto [b, e] = field;
  while (b < e && is_blank(*b)) ++b;
  while (e > b && is_blank(e[-1])) --e;
  if (e - b >= 2 && *b == '"' && e[-1] == '"') {
    ++b;
    --e;
  }
  return {b, e};
}

struct reader {
  const std::string& name;
  const data_layout& layout;
  value_buffer& values;
  std::string& error;
  char delimiter;
  int64_t column;     // 0-based once known
  bool first = true;  // no line other than blank or comment seen yet

  bool fail(int64_t line, const std::string& what) {
    error = name + ":" + std::to_string(line) + ": " + what;
    return false;
  }

  bool take(line_ref line) {
    if (line.end > line.begin && line.end[-1] == '\r') --line.end;
    // A UTF-8 byte order mark would hide the first number, which would pass as a header.
    if (line.number == 1 && line.end - line.begin >= 3 &&
        std::memcmp(line.begin, "\xEF\xBB\xBF", 3) == 0)
      line.begin += 3;
    char* p = line.begin;
    while (p < line.end && is_blank(*p)) ++p;
    if (p == line.end || *p == '#') return true;
    const bool header_allowed = first;
    if (first) {
      first = false;
      if (delimiter == 0) delimiter = std::memchr(p, ',', size_t(line.end - p)) ? ',' : ' ';
      if (!layout.column_name.empty()) {
        std::pair<char*, char*> field;
        for (int64_t i = 0; field_at(line.begin, line.end, delimiter, i, field) < 0; ++i) {
          auto [b, e] = unquote(field);
          if (std::string(b, e) == layout.column_name) {
            column = i;
            return true;
          }
        }
        return fail(line.number, "no column named '" + layout.column_name + "' in the header");
      }
    }
    std::pair<char*, char*> field;
    const int64_t count = field_at(line.begin, line.end, delimiter, column, field);
    if (count >= 0)
      return fail(line.number, "no column " + std::to_string(column + 1) + " (the line has " +
                                   std::to_string(count) + ")");
    auto [b, e] = unquote(field);
    const char saved = *e;  // e may be the end of the buffer's line, one past the text
    *e = '\0';
    char* stop = nullptr;
    errno = 0;
    const double value = b == e ? 0.0 : std::strtod(b, &stop);
    *e = saved;
    const bool number = b < e && stop == e && !is_blank(*b);
    if (number && std::isfinite(value) && !(errno == ERANGE && std::fabs(value) > 1.0)) {
      if (!values_push(values, value)) return fail(line.number, "out of memory");
      return true;
    }
    // The header line names its columns; an empty field or one that starts as a number
    // ("1.2.3", "12..5") is a missing or mistyped measurement, which must not vanish.
    if (header_allowed && b < e && !starts_as_number(b, e)) return true;
    if (number) return fail(line.number, "'" + shown(b, e) + "' is not a finite number");
    return fail(line.number, "not a number: '" + shown(b, e) + "'");
  }
};
}  // namespace

bool data_read(FILE* in, const std::string& name, const data_layout& layout, value_buffer& values,
               std::string& error, data_layout* used) {
  reader r{name, layout, values, error, layout.delimiter, layout.column - 1};
  // One spare byte past the data lets a field at the very end be ended in place.
  std::vector<char> buffer((size_t(1) << 20) + 1);
  size_t held = 0;
  int64_t number = 0;
  for (;;) {
    const size_t room = buffer.size() - 1 - held;
    const size_t got = std::fread(buffer.data() + held, 1, room, in);
    held += got;
    const bool at_end = got < room;
    if (at_end && std::ferror(in)) {
      error = name + ": " + std::strerror(errno);
      return false;
    }
    char* start = buffer.data();
    char* const stop = buffer.data() + held;
    while (char* newline = static_cast<char*>(std::memchr(start, '\n', size_t(stop - start)))) {
      if (!r.take(line_ref{start, newline, ++number})) return false;
      start = newline + 1;
    }
    if (at_end) {
      if (start < stop && !r.take(line_ref{start, stop, ++number})) return false;
      if (used) *used = data_layout{r.column + 1, layout.column_name, r.delimiter};
      return true;
    }
    held = size_t(stop - start);
    std::memmove(buffer.data(), start, held);
    if (held == buffer.size() - 1) {
      if (buffer.size() > longest_line) {
        error = name + ":" + std::to_string(number + 1) + ": line too long";
        return false;
      }
      buffer.resize((buffer.size() - 1) * 2 + 1);
    }
  }
}
