/*
 * Judges a table's layout from its lines by splitting them with field_at, which returns -1 when
 * the field exists and the field count otherwise. The delimiter has to be settled first, since the
 * decimal mark check and the list of numeric columns both split by it. Nothing is kept between
 * calls.
 */
#include "orderstat/data_first_lines.h"

#include <algorithm>
#include <cstring>

#include "orderstat/field_number.h"

namespace {
// Fields of a line split by `delimiter` outside double quotes.
int64_t fields_in(text_span line, char delimiter) {
  text_span field;
  // No line reaches INT64_MAX fields, so field_at runs to the end and returns the count: a;b;c
  // gives 3.
  return field_at(line.first, line.second, delimiter, INT64_MAX, field);
}

bool same_fields(const std::vector<text_span>& lines, char delimiter) {
  const int64_t first = fields_in(lines.front(), delimiter);
  // A delimiter found in no line gives one field everywhere, an agreement that proves nothing,
  // hence at least two.
  return first >= 2 && std::all_of(lines.begin(), lines.end(), [&](text_span line) {
           return fields_in(line, delimiter) == first;
         });
}
}  // namespace

char first_lines_delimiter(const std::vector<text_span>& lines, bool decimal_comma) {
  if (lines.empty()) return ' ';
  if (same_fields(lines, ';')) return ';';
  if (!decimal_comma && same_fields(lines, ',')) return ',';
  const auto [b, e] = lines.front();
  const char separator = decimal_comma ? ';' : ',';
  return std::memchr(b, separator, size_t(e - b)) ? separator : ' ';
}

bool first_lines_comma(const std::vector<text_span>& lines, char delimiter, int64_t column) {
  for (const text_span& line : lines) {
    text_span field;
    if (field_at(line.first, line.second, delimiter, column, field) >= 0) continue;
    const auto [b, e] = unquote(field);
    const char* mark = std::find_if(b, e, [](char c) { return c == ',' || c == '.'; });
    // The first mark decides alone: 1.234,5 answers false for its point, and later lines are not
    // read.
    if (mark != e) return *mark == ',';
  }
  return false;
}

std::string first_lines_numbers(text_span line, const line_settings& s,
                                const std::vector<std::string>& header, int64_t skip,
                                int64_t& count) {
  std::vector<std::string> found;
  text_span field;
  double value = 0.0;
  for (int64_t i = 0; field_at(line.first, line.second, s.delimiter, i, field) < 0; ++i) {
    const auto [b, e] = unquote(field);
    if (i == skip || field_read(b, e, s.decimal_comma, value) != field_kind::number) continue;
    const bool named = size_t(i) < header.size();
    found.push_back(std::to_string(i + 1) + (named ? " (" + header[size_t(i)] + ")" : ""));
  }
  count = int64_t(found.size());
  std::string list = found.empty() ? "" : found[0];
  // Only the last entry is joined by "and": three columns read as 1, 2 and 4.
  for (size_t i = 1; i < found.size(); ++i)
    list += (i + 1 == found.size() ? " and " : ", ") + found[i];
  return list;
}
