#include "orderstat/data_lines.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "orderstat/field_number.h"

namespace {
bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

const char* without_cr(const char* b, const char* e) { return e > b && e[-1] == '\r' ? e - 1 : e; }

// Digits only, from `least` to `most` of them, after an optional sign when `sign`.
bool digits(text_span text, size_t least, size_t most, bool sign) {
  auto [b, e] = text;
  if (sign && b < e && (*b == '-' || *b == '+')) ++b;
  const size_t count = size_t(e - b);
  return count >= least && count <= most && std::all_of(b, e, is_digit);
}

// The end of a field that starts at p: the next delimiter outside double quotes, or e.
const char* field_end(const char* p, const char* e, char delimiter) {
  if (delimiter == ' ') {
    while (p < e && !is_blank(*p)) ++p;
    return p;
  }
  bool quoted = false;
  for (; p < e && (quoted || *p != delimiter); ++p)
    if (*p == '"') quoted = !quoted;
  return p;
}
}  // namespace

text_span trimmed(const char* b, const char* e) {
  while (b < e && is_blank(*b)) ++b;
  while (e > b && is_blank(e[-1])) --e;
  return {b, e};
}

int64_t field_at(const char* b, const char* e, char delimiter, int64_t index, text_span& field) {
  const char* p = b;
  for (int64_t count = 0;; ++count) {
    if (delimiter == ' ') {
      while (p < e && is_blank(*p)) ++p;
      if (p == e) return count;
    }
    const char* start = p;
    p = field_end(p, e, delimiter);
    if (count == index) {
      field = {start, p};
      return -1;
    }
    if (p == e) return count + 1;
    if (delimiter != ' ') ++p;
  }
}

text_span unquote(text_span field) {
  auto [b, e] = trimmed(field.first, field.second);
  if (e - b >= 2 && *b == '"' && e[-1] == '"') {
    ++b;
    --e;
  }
  return {b, e};
}

fit comma_fit(const line_settings&, const char* b, const char* e) {
  const char* comma = static_cast<const char*>(std::memchr(b, ',', size_t(e - b)));
  if (comma == nullptr) return fit::silent;
  const text_span second = trimmed(comma + 1, e);
  if (std::memchr(second.first, ',', size_t(second.second - second.first))) return fit::rules_out;
  return digits(trimmed(b, comma), 1, 100, true) && digits(second, 1, 100, false) ? fit::fits
                                                                                  : fit::rules_out;
}

fit groups_fit(const line_settings&, const char* b, const char* e) {
  text_span field;
  if (field_at(b, e, ' ', 1, field) >= 0) return fit::silent;
  if (field_at(b, e, ' ', 0, field) >= 0 || !digits(field, 1, 3, true)) return fit::rules_out;
  for (int64_t i = 1; field_at(b, e, ' ', i, field) < 0; ++i)
    if (!digits(field, 3, 3, false)) return fit::rules_out;
  return fit::fits;
}

fit comma_group_fit(const line_settings& s, const char* b, const char* e) {
  text_span field;
  if (field_at(b, e, s.delimiter, s.column, field) >= 0) return fit::silent;
  const auto [fb, fe] = unquote(field);
  const char* comma = std::find(fb, fe, ',');
  if (comma == fe) return fit::silent;
  return digits({fb, comma}, 1, 3, true) && digits({comma + 1, fe}, 3, 3, false) ? fit::fits
                                                                                 : fit::rules_out;
}

void misread_note(const line_settings& s, const char* b, const char* e, int64_t line, misread& g) {
  if (s.guess == nullptr || !g.possible) return;
  const auto [tb, te] = trimmed(b, e);
  switch (s.guess(s, tb, te)) {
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

std::string cr_alone_hint(const char* b, const char* e) {
  if (std::memchr(b, '\r', size_t(e - b)) == nullptr) return {};
  return ": the file's lines end in CR alone (old Mac line ends): convert them to LF, e.g. "
         "tr '\\r' '\\n'";
}

line_kind line_read(const line_settings& s, const char* b, const char* e, double& value,
                    std::string& why) {
  const auto [tb, te] = trimmed(b, e);
  if (tb == te || *tb == '#') return line_kind::skipped;
  text_span field;
  const int64_t count = field_at(tb, te, s.delimiter, s.column, field);
  if (count >= 0) {
    why = "no column " + std::to_string(s.column + 1) + " (the line has " +
          std::to_string(count) + ")";
    return line_kind::failed;
  }
  const auto [fb, fe] = unquote(field);
  const field_kind kind = field_read(fb, fe, s.decimal_comma, value);
  if (kind == field_kind::number) return line_kind::value;
  why = field_why(kind, fb, fe) + cr_alone_hint(b, e);
  return line_kind::failed;
}

const char* line_end(const char* p, const char* e) {
  if (p >= e) return e;
  const char* newline = static_cast<const char*>(std::memchr(p, '\n', size_t(e - p)));
  return newline ? newline : e;
}

namespace {
bool is_field_stop(char c, char delimiter) {
  return c == '\n' || c == '\r' || c == ' ' || c == '\t' || c == '"' || c == ',' || c == delimiter;
}

// The first line feed, carriage return, blank, tab, quote, comma or delimiter in [p, e), or e;
// sixteen bytes at a time while there are sixteen.
const char* field_stop(const char* p, const char* e, char delimiter) {
#if defined(__SSE2__)
  for (; e - p >= 16; p += 16) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const auto is = [b](char c) { return _mm_cmpeq_epi8(b, _mm_set1_epi8(c)); };
    const __m128i stops = _mm_or_si128(
        _mm_or_si128(_mm_or_si128(is('\n'), is('\r')), _mm_or_si128(is(' '), is('\t'))),
        _mm_or_si128(_mm_or_si128(is('"'), is(',')), is(delimiter)));
    const unsigned bits = unsigned(_mm_movemask_epi8(stops));
    if (bits != 0) return p + __builtin_ctz(bits);
  }
#endif
  while (p < e && !is_field_stop(*p, delimiter)) ++p;
  return p;
}

// The common line, its first field bare (no blank, quote or comment before or in it), found
// in one scan: the field's end, or nullptr when the line needs the full splitting. `end`
// receives the line's end; `bare` whether the field is all of the line, `comma` whether it
// holds a decimal comma. What the field holds is still field_read's to say.
const char* quick_field(const line_settings& s, const char* p, const char* e, const char*& end,
                        bool& bare, bool& comma) {
  if (s.column != 0 || p == e || *p == '#') return nullptr;
  const char* q = field_stop(p, e, s.delimiter);
  while (q < e && *q == ',' && s.decimal_comma) {
    comma = true;
    q = field_stop(q + 1, e, s.delimiter);
  }
  if (q == p) return nullptr;
  bare = true;
  if (q == e || *q == '\n') {
    end = q;
  } else if (*q == '\r' && (q + 1 == e || q[1] == '\n')) {
    end = q + 1;
  } else if (*q == s.delimiter && s.delimiter != ' ') {
    bare = false;
    end = line_end(q, e);
  } else {
    return nullptr;
  }
  return q;
}
}  // namespace

namespace {
// The common lines from p on (see quick_field), their counts kept in registers while they
// last; returns the first line start that is not one, or at or after limit.
const char* quick_lines(const line_settings& s, const char* p, const char* e, const char* limit,
                        line_piece& out) {
  double* const values = out.values;
  int64_t count = out.count, lines = out.lines;
  while (p < e && p < limit && count < out.room) {
    const char* end = e;
    bool bare = false, comma = false;
    const char* field = quick_field(s, p, e, end, bare, comma);
    double value = 0.0;
    if (field == nullptr || field_read(p, field, s.decimal_comma, value, e) != field_kind::number)
      break;
    ++lines;
    values[count++] = value;
    // A line that is one field without blanks or commas says nothing to any guess.
    if (s.guess != nullptr && (!bare || comma))
      misread_note(s, p, without_cr(p, end), lines, out.guess);
    p = end == e ? e : end + 1;
  }
  out.count = count;
  out.lines = lines;
  return p;
}

// One line of any kind at p, split in full; returns the next line start, or p when the
// line fails or finds no room.
const char* full_line(const line_settings& s, const char* p, const char* e, line_piece& out) {
  const char* end = line_end(p, e);
  const char* text_end = without_cr(p, end);  // CR LF ends a line too
  ++out.lines;
  double value = 0.0;
  const line_kind kind = line_read(s, p, text_end, value, out.error);
  if (kind == line_kind::failed) {
    out.failed = true;
    return p;
  }
  if (kind == line_kind::value) {
    if (out.count == out.room) {
      out.failed = out.overfull = true;
      return p;
    }
    out.values[out.count++] = value;
    if (s.guess != nullptr) misread_note(s, p, text_end, out.lines, out.guess);
  }
  return end == e ? e : end + 1;
}
}  // namespace

const char* piece_read(const line_settings& s, const char* b, const char* e, const char* limit,
                       line_piece& out) {
  const char* p = b;
  while (p < e && p < limit) {
    p = quick_lines(s, p, e, limit, out);
    if (p < e && p < limit) p = full_line(s, p, e, out);
    if (out.failed) return p;
  }
  return p;
}

int64_t newlines_in(const char* b, const char* e) {
  int64_t count = 0;
#if defined(__SSE2__)
  // Sixteen bytes at a time, each lane counting its line feeds for up to 255 rounds.
  const __m128i newline = _mm_set1_epi8('\n');
  while (e - b >= 16) {
    __m128i lanes = _mm_setzero_si128();
    for (int round = 0; round < 255 && e - b >= 16; ++round, b += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
      lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(bytes, newline));
    }
    const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
    count += _mm_cvtsi128_si64(sums) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums));
  }
#endif
  for (; b < e; ++b) count += *b == '\n';
  return count;
}
