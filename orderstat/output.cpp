/*
 * Turns a report of typed cells into aligned text, CSV or one JSON object. Each cell goes through
 * one of two converters: as_text rounds and decorates for people, as_data writes full precision
 * and takes the quoting and the absent value of the target format. A document is built as head,
 * rows, tail, and the pieces fit only in that order and with the same format, because the JSON
 * head leaves its object and array open for the tail to close. out_render chains the three for
 * rows held in memory, after widening the columns to fit them.
 */
#include "orderstat/output.h"

#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>

out_cell cell_count(int64_t count) { return {out_kind::count, 0.0, count, {}, false}; }
// The number stays in the cell even when none is true: text then shows "none", while CSV and JSON
// still write the rank itself.
out_cell cell_rank(int64_t rank, bool none) { return {out_kind::rank, 0.0, rank, {}, none}; }
out_cell cell_share(double share, out_kind kind) { return {kind, share, 0, {}, false}; }
out_cell cell_value(double value) { return {out_kind::value, value, 0, {}, false}; }
out_cell cell_text(const std::string& text) { return {out_kind::text, 0.0, 0, text, false}; }
out_cell cell_none() { return {out_kind::none, 0.0, 0, {}, false}; }

namespace {
// The format must consume exactly one double. snprintf bounds the write, so the result has at most
// 63 characters.
std::string printed(const char* format, double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

// Decimals of a percentage: two, or more near 0% and 100% so that the distance to them
// shows with two digits (99.9990% rather than 100.00%), at most twelve.
int share_decimals(double share) {
  // The gap is the distance in percent to the nearer end. For 0.99999 it is 0.001, a tenth of that
  // is 1e-4, and the logarithm gives 4 decimals: 99.9990%. For 0.95 the gap of 5 gives 1, which
  // the clamp lifts to 2. Subtracting 1e-9 keeps rounding noise at an exact power of ten from
  // adding a decimal.
  const double gap = 100.0 * std::min(share, 1.0 - share);
  // Exactly 0 or 1 leaves no gap. Returning here keeps log10 from yielding an infinity, which has
  // no valid conversion to int.
  if (gap <= 0.0) return 2;
  return std::clamp(int(std::ceil(-std::log10(gap * 0.1) - 1e-9)), 2, 12);
}

std::string share_format(double share) {
  // The doubled percent sign must survive into the result, since printf reads it there as one
  // literal sign: 0.95 gives "%.2f%%".
  return "%." + std::to_string(share_decimals(share)) + "f%%";
}

// The shortest text that reads back as the same double (0.95, not 0.94999999999999996).
std::string full(double value) {
  char buffer[32];
  // to_chars writes no terminating zero, so the string is built from the returned end pointer.
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  return std::string(buffer, end);
}

std::string integer(int64_t value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%" PRId64, value);
  return buffer;
}

std::string as_text(const out_cell& c) {
  switch (c.kind) {
    case out_kind::count:
      return integer(c.count);
    case out_kind::rank:
      return c.none_rank ? "none" : "X(" + integer(c.count) + ")";
    case out_kind::share1:
      return printed("%.1f%%", 100.0 * c.number);
    case out_kind::share2:
      return printed(share_format(c.number).c_str(), 100.0 * c.number);
    case out_kind::share_down: {
      const int decimals = share_decimals(c.number);
      // A share that is the double nearest to its decimal text shows as that text (0.5 as
      // 50.00%, not 49.99%); any other is rounded down.
      const std::string nearest = printed(("%." + std::to_string(decimals) + "f").c_str(),
                                          100.0 * c.number);
      // Appending "e-2" divides by 100 inside the decimal text, so strtod rounds only once and the
      // equality test is exact. For 0.95 the text "95.00e-2" reads back as the same double, and
      // 95.00% is shown.
      if (std::strtod((nearest + "e-2").c_str(), nullptr) == c.number) return nearest + "%";
      // Two extra powers of ten because the share is a proportion, not a percentage. For 0.935699
      // with 2 decimals the scale is 10000, floor gives 9356 units, and the result is 93.56%.
      const double scale = std::pow(10.0, decimals + 2);
      double units = std::floor(c.number * scale);
      // units / scale may round to c while the decimal lies above it; fma gives the exact
      // sign of c * scale - units.
      if (std::fma(c.number, scale, -units) < 0.0) units -= 1.0;
      return printed(share_format(c.number).c_str(), units / scale * 100.0);
    }
    case out_kind::share_given:
      // Tries ever more decimals until the text reads back as the share. 0.9999 fails as "100.0"
      // and succeeds as "99.99".
      for (int decimals = 1; decimals < 15; ++decimals) {
        const std::string shown = printed(("%." + std::to_string(decimals) + "f").c_str(),
                                          100.0 * c.number);
        if (std::strtod((shown + "e-2").c_str(), nullptr) == c.number) return shown + "%";
      }
      return printed("%.15g%%", 100.0 * c.number);  // a level far from 0% and 100%: 1e-298%
    case out_kind::value:
      return printed("%.15g", c.number);
    case out_kind::text:
      // A file name may hold a line feed or other control bytes that would break the lines.
      return out_shown(c.text);
    case out_kind::none:
      return "none";
  }
  return {};
}

// The cast matters where char is signed: bytes from 0x80 up would be negative there and count as
// control characters.
bool is_control(char ch) { return static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F; }

// A CSV cell carries no control character, so none can reach a terminal or split a row.
std::string csv_quoted(const std::string& text) {
  std::string plain = text;
  // Runs before the test for quotes, so a line feed has already become '?' and only a comma or a
  // quote makes quoting necessary. Bytes from 0x80 up pass unchanged, whether or not they are
  // UTF-8.
  std::replace_if(plain.begin(), plain.end(), is_control, '?');
  if (plain.find_first_of(",\"") == std::string::npos) return plain;
  std::string out = "\"";
  for (char ch : plain) out += ch == '"' ? std::string("\"\"") : std::string(1, ch);
  return out + "\"";
}

// Length of the well-formed UTF-8 sequence at text[at], or 0 if there is none.
size_t utf8_length(const std::string& text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  // Leads from 0x80 to 0xC1 get length 0, being continuation bytes or overlong forms. Leads above
  // 0xF4 fall into the three-byte branch here and are rejected by the next test, which also stops
  // a sequence cut off by the end of the text before its bytes are read.
  const size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  if (length == 0 || lead > 0xF4 || at + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i)
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
  // No overlong forms, no UTF-16 surrogates, nothing above U+10FFFF.
  const unsigned char second = byte(at + 1);
  if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) ||
      (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F))
    return 0;
  return length;
}

// JSON text must be UTF-8: a byte that is not part of a well-formed sequence (a file name in
// another encoding) becomes U+FFFD.
std::string json_quoted(const std::string& text) {
  std::string out = "\"";
  for (size_t at = 0; at < text.size(); ++at) {
    const unsigned char ch = static_cast<unsigned char>(text[at]);
    if (ch >= 0x80) {
      const size_t length = utf8_length(text, at);
      if (length == 0) {
        // Written as an ASCII escape, one for each bad byte; the scan then resumes at the very
        // next byte, so a valid sequence after it is kept.
        out += "\\ufffd";
      } else {
        out.append(text, at, length);
        // The loop's own increment supplies the last step, hence length - 1.
        at += length - 1;
      }
    } else if (ch == '"' || ch == '\\') {
      out += '\\';
      out += char(ch);
    } else if (is_control(char(ch))) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\u%04x", ch);
      out += buffer;
    } else {
      out += char(ch);
    }
  }
  return out + "\"";
}

// The cell in full precision; quoted() marks strings for the target format.
template <typename Quote>
std::string as_data(const out_cell& c, Quote quoted, const std::string& absent) {
  switch (c.kind) {
    case out_kind::count:
    case out_kind::rank:
      return integer(c.count);
    case out_kind::share1:
    case out_kind::share2:
    case out_kind::share_down:
    case out_kind::share_given:
    case out_kind::value:
      // Shares stay proportions here: what text shows as 95.00% is written as 0.95.
      return full(c.number);
    case out_kind::text:
      return quoted(c.text);
    case out_kind::none:
      return absent;
  }
  return absent;
}

bool in_text(const out_field& f) { return f.where == out_where::all || f.where == out_where::text; }
bool in_data(const out_field& f) { return f.where == out_where::all || f.where == out_where::data; }
// The record setting passes only this test, so such a field appears in JSON but in neither text
// nor CSV.
bool in_json(const out_field& f) { return in_data(f) || f.where == out_where::record; }

std::string text_fields(const out_report& report) {
  std::string out;
  // The width is taken over the fields text shows, so hidden long labels do not push the values
  // out, and the padding below cannot go negative. With labels "n" and "share", "n" gets 6 spaces
  // and "share" 2, so both values start in the same place.
  size_t width = 0;
  for (const auto& f : report.fields)
    if (in_text(f)) width = std::max(width, f.label.size());
  for (const auto& f : report.fields)
    if (in_text(f))
      out += f.label + std::string(width + 2 - f.label.size(), ' ') + as_text(f.cell) + "\n";
  if (!report.columns.empty() && !report.fields.empty()) out += "\n";
  return out;
}

// Right-aligns each item, with three spaces between columns. In a width of 5, "12" gets 3 spaces
// in the first column and 6 in a later one. The min keeps the unsigned subtraction from wrapping
// when an item is wider than its column, which then simply overflows. There must be a width for
// every item.
std::string text_line(const std::vector<std::string>& items, const std::vector<size_t>& widths) {
  std::string text;
  for (size_t i = 0; i < items.size(); ++i)
    text +=
        std::string(widths[i] - std::min(widths[i], items[i].size()) + (i ? 3 : 0), ' ') + items[i];
  return text + "\n";
}

std::vector<size_t> text_widths(const out_report& report) {
  std::vector<size_t> widths;
  for (const auto& c : report.columns) widths.push_back(std::max(c.label.size(), c.width));
  return widths;
}

std::vector<std::string> text_labels(const out_report& report) {
  std::vector<std::string> labels;
  for (const auto& c : report.columns) labels.push_back(c.label);
  return labels;
}

std::string csv_named(const out_report& report) {
  std::string named;
  // A flag rather than a test for empty text, because an absent value is itself empty: two absent
  // values must still give one comma.
  bool any = false;
  for (const auto& f : report.fields)
    if (in_data(f)) {
      named += (any ? "," : "") + as_data(f.cell, csv_quoted, "");
      any = true;
    }
  return named;
}
}  // namespace

std::string out_valid_utf8(const std::string& text) {
  std::string out;
  for (size_t at = 0; at < text.size(); ++at) {
    const size_t length = static_cast<unsigned char>(text[at]) < 0x80 ? 1 : utf8_length(text, at);
    if (length == 0) {
      // The replacement goes in as its three raw UTF-8 bytes, not as the escape json_quoted
      // writes. ASCII control characters are kept.
      out += "\xEF\xBF\xBD";
    } else {
      out.append(text, at, length);
      at += length - 1;
    }
  }
  return out;
}

std::string out_shown(const std::string& text) {
  std::string out;
  for (size_t at = 0; at < text.size(); ++at) {
    const size_t length = static_cast<unsigned char>(text[at]) < 0x80 ? 1 : utf8_length(text, at);
    if (length == 0 || (length == 1 && is_control(text[at]))) {
      out += '?';
    } else {
      out.append(text, at, length);
      at += length - 1;
    }
  }
  return out;
}

std::string out_cell_text(const out_cell& cell) { return as_text(cell); }

std::string out_cell_full(const out_cell& cell) { return as_data(cell, json_quoted, "null"); }

std::string out_head(const out_report& report, out_format format) {
  if (format == out_format::text) {
    std::string out = text_fields(report);
    if (!report.columns.empty()) out += text_line(text_labels(report), text_widths(report));
    return out;
  }
  if (format == out_format::csv) {
    std::string head;
    for (const auto& f : report.fields)
      if (in_data(f)) head += (head.empty() ? "" : ",") + f.key;
    for (const auto& c : report.columns) head += (head.empty() ? "" : ",") + c.key;
    return head + "\n";
  }
  // The object stays open on return; with columns the "rows" array does too. A size above 1 means
  // a field already follows the brace and a comma is due.
  std::string out = "{";
  for (const auto& f : report.fields)
    if (in_json(f))
      out += std::string(out.size() > 1 ? ", " : "") + json_quoted(f.key) + ": " +
             as_data(f.cell, json_quoted, "null");
  if (!report.columns.empty())
    out += std::string(report.fields.empty() ? "" : ", ") + "\"rows\": [";
  return out;
}

// For text and JSON a row must not have more cells than the report has columns, since widths and
// keys are looked up by position.
std::string out_row(const out_report& report, const std::vector<out_cell>& row, bool first,
                    out_format format) {
  if (format == out_format::text) {
    std::vector<std::string> items;
    for (const auto& c : row) items.push_back(as_text(c));
    return text_line(items, text_widths(report));
  }
  if (format == out_format::csv) {
    std::string line = csv_named(report);
    for (const auto& c : row) line += (line.empty() ? "" : ",") + as_data(c, csv_quoted, "");
    return line + "\n";
  }
  // The comma goes in front of every row but the first, so a caller streaming rows need not know
  // which one is last.
  std::string out = first ? "\n  {" : ",\n  {";
  for (size_t i = 0; i < row.size(); ++i)
    out += std::string(i ? ", " : "") + json_quoted(report.columns[i].key) + ": " +
           as_data(row[i], json_quoted, "null");
  return out + "}";
}

std::string out_tail(const out_report& report, bool any_row, out_format format) {
  std::string out;
  if (format == out_format::text) {
    for (const auto& note : report.notes) out += note + "\n";
    return out;
  }
  // Without a table no row carries the named values, so their single CSV line is written here.
  if (format == out_format::csv) return report.columns.empty() ? csv_named(report) + "\n" : "";
  // With no rows the bracket closes on the same line, giving "rows": [].
  if (!report.columns.empty()) out += any_row ? "\n]" : "]";
  return out + "}\n";
}

std::string out_render(const out_report& report, out_format format) {
  // Works on a copy so that widening the columns leaves the caller's report unchanged. A width
  // already set remains the minimum.
  out_report sized = report;
  // Held rows set the text widths themselves.
  for (const auto& row : report.rows)
    for (size_t i = 0; i < row.size() && i < sized.columns.size(); ++i)
      sized.columns[i].width = std::max(sized.columns[i].width, as_text(row[i]).size());
  std::string out = out_head(sized, format);
  for (size_t r = 0; r < report.rows.size(); ++r)
    out += out_row(sized, report.rows[r], r == 0, format);
  return out + out_tail(sized, !report.rows.empty(), format);
}
