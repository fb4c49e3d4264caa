// The lines of a data file once its layout is settled: splitting them into fields, reading
// the column's field, and the signs that the file as a whole is misread.
#pragma once
#include <cstdint>
#include <string>
#include <utility>

// A piece of text, [first, second).
using text_span = std::pair<const char*, const char*>;

// The text without blanks and tabs around it.
text_span trimmed(const char* b, const char* e);
// Field `index` (0-based) of [b, e) split by blanks (delimiter ' ') or by the delimiter, in
// `field`; a double-quoted field may hold the delimiter. Returns -1 when the field exists,
// else the number of fields.
int64_t field_at(const char* b, const char* e, char delimiter, int64_t index, text_span& field);
// The field without surrounding blanks and quotes.
text_span unquote(text_span field);

// How a data line bears on a guess that the file is misread: it fits the pattern, says
// nothing, or rules it out.
enum class fit { fits, silent, rules_out };
struct line_settings;
// A misreading to look for, asked of each data line (trimmed). Each is silent on a line that
// is one field without blanks or commas, so such lines need not be asked.
using misread_test = fit (*)(const line_settings&, const char* b, const char* e);
// Digits, one comma, digits, with commas between fields: 1,5 read as two fields.
fit comma_fit(const line_settings& s, const char* b, const char* e);
// Up to three digits, then groups of exactly three, with blanks between fields: 1 000.
fit groups_fit(const line_settings& s, const char* b, const char* e);
// A decimal comma that may as well be a group of three digits: 10,047 in the column.
fit comma_group_fit(const line_settings& s, const char* b, const char* e);

// What the first lines settled, fixed for the rest of the input.
struct line_settings {
  char delimiter = ' ';  // ' ' for blanks and tabs
  int64_t column = 0;    // 0-based
  bool decimal_comma = false;
  misread_test guess = nullptr;  // the misreading to look for, if any
};

// A guess kept over the data lines: possible while no line rules it out.
struct misread {
  bool possible = true;
  int64_t line = 0;  // the first line that fits (counted within its piece), 0 for none yet
  std::string text;  // that line, as a message shows it
};
// Notes what one data line (trimmed) says about the guess.
void misread_note(const line_settings& s, const char* b, const char* e, int64_t line, misread& g);

// A hint to append to a refusal when [b, e) holds a CR (the file's lines end in CR alone);
// empty when it holds none.
std::string cr_alone_hint(const char* b, const char* e);

enum class line_kind { skipped, value, failed };
// One line [b, e) without its line feed: skipped (blank or a comment), a value, or a reason
// in `why`.
line_kind line_read(const line_settings& s, const char* b, const char* e, double& value,
                    std::string& why);

// What one piece of the input gave: values written to room for `room` of them.
struct line_piece {
  double* values = nullptr;
  int64_t room = 0;
  int64_t count = 0;   // values written
  int64_t lines = 0;   // lines read, the failing one included
  bool failed = false;
  bool overfull = false;  // more values than room: the input changed while it was read
  std::string error;      // the reason, without file and line
  misread guess;
};
// Reads the lines of [b, e) that start before `limit`, all complete but perhaps the last at
// the end of the input; returns where it stopped: the first line start at or after limit,
// e, or the failing line.
const char* piece_read(const line_settings& s, const char* b, const char* e, const char* limit,
                       line_piece& out);
// The line feeds in [b, e).
int64_t newlines_in(const char* b, const char* e);
// The end of the line that starts at p: its line feed, or e.
const char* line_end(const char* p, const char* e);
