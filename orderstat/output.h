// Answers as aligned text for people, or as CSV or JSON with full precision for scripts.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

enum class out_format { text, csv, json };

// How a value shows in text; CSV and JSON always carry it in full.
enum class out_kind {
  count,       // a whole number
  rank,        // an order statistic: X(k) in text, 0 or n + 1 shown as "none"
  share1,      // a proportion, in text as a percentage with one decimal
  share2,      // the same with two decimals, more near 0% and 100%
  share_down,  // the same rounded down (a guaranteed content)
  share_given, // a level the user gave: the fewest decimals, at least one, that read back to it
  value,       // a measured value
  text,        // a word or name
  none,        // an absent value: "none" in text, empty in CSV, null in JSON
};

// One value of an answer.
struct out_cell {
  out_kind kind;
  double number;  // share or value
  int64_t count;  // count or rank; for a rank, none_rank marks the absent limit
  std::string text;
  bool none_rank;
};
out_cell cell_count(int64_t count);
out_cell cell_rank(int64_t rank, bool none);
out_cell cell_share(double share, out_kind kind = out_kind::share2);
out_cell cell_value(double value);
out_cell cell_text(const std::string& text);
out_cell cell_none();

// Where a named value shows: everywhere, only in text, only in CSV and JSON, or only in
// JSON and the report (the validation record's facts).
enum class out_where { all, text, data, record };

// A named value: key for CSV and JSON, label for text.
struct out_field {
  std::string key, label;
  out_cell cell;
  size_t width = 0;  // for a column: the least width of its text
  out_where where = out_where::all;
};

// An answer: named values, then optionally a table of rows under named columns.
struct out_report {
  std::vector<out_field> fields;
  std::vector<out_field> columns;  // only key and label are used
  std::vector<std::vector<out_cell>> rows;
  std::vector<std::string> notes;  // extra lines for people, text only
};

// A cell as text shows it, and in full precision as JSON carries it.
std::string out_cell_text(const out_cell& cell);
std::string out_cell_full(const out_cell& cell);

// The text with every byte that is not part of well-formed UTF-8 replaced by U+FFFD.
std::string out_valid_utf8(const std::string& text);
// The text as a terminal may show it: control characters, DEL and every byte that is not
// part of well-formed UTF-8 as '?'.
std::string out_shown(const std::string& text);

// The answer in the chosen format, ending with a line feed. CSV has one header line and
// one line per row (the named values repeated on each) or a single line without a table;
// JSON is one object with the named values and, with a table, "rows".
std::string out_render(const out_report& report, out_format format);

// The same in pieces, for tables too long to hold: everything before the rows, one row
// (text columns as wide as their labels and widths), and everything after.
std::string out_head(const out_report& report, out_format format);
std::string out_row(const out_report& report, const std::vector<out_cell>& row, bool first,
                    out_format format);
std::string out_tail(const out_report& report, bool any_row, out_format format);
