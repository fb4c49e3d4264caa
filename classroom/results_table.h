// The results a program wrote, read back from its results file, and the
// class's table of them as CSV.
#pragma once
#include <string>
#include <utility>
#include <vector>

// Which program wrote a results file, told by its title line.
enum class results_program { unknown, covercal, pctlimit };

// What one results file holds; every value as the file prints it, without
// the blanks of its field and without the percent sign ("95.2", "59").
struct results_record {
  results_program program = results_program::unknown;
  std::string n;                         // the sample size, both programs
  std::string r, s;                      // covercal: the order statistics; 0 and n + 1 for no limit
  std::vector<std::string> confidences;  // covercal: one per content level filed, 20 % first
  std::string level, threshold;          // pctlimit: percentile level and low-confidence threshold
  std::vector<std::pair<std::string, std::string>> sweep;  // pctlimit: k and its confidence, k = n first
  bool complete = false;                 // the file ends as a finished run leaves it
};

// Reads the bytes of a covercal or pctlimit results file, up to the first
// line that is not where a run would have written it.
results_record results_parse(const std::string& text);

// True when the file holds at least one result: a covercal level or a pctlimit sweep line.
bool results_hold_results(const results_record& r);

// The name of the program, "" when unknown.
const char* results_program_name(results_program p);

// One run of the class, as the table shows it.
struct results_run {
  std::string name;     // the trainee's name, any UTF-8 text
  std::string started;  // when the run started, as the server writes times
  std::string ended;    // when it ended
  results_record results;
};

// The table as CSV: a UTF-8 byte order mark (so spreadsheets take the text as
// UTF-8), a header, one row per run in the order given, CRLF line ends.
std::string results_csv(const std::vector<results_run>& runs);

// One CSV field: quoted when it holds a comma, quote, CR or LF, quotes doubled;
// text beginning with tab or CR, or with = + - @ after any leading blanks (space,
// tab, CR, LF, no-break space), gets a leading ' so no spreadsheet takes it as a formula.
std::string results_csv_cell(const std::string& text);
