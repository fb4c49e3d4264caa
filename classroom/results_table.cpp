#include "classroom/results_table.h"

#include <cctype>
#include <cstdlib>

namespace {

// covercal's content levels as its result lines print them, and their columns.
struct level_column {
  const char* printed;
  const char* column;
};
constexpr level_column covercal_levels[] = {{"20.0", "conf_20"}, {"40.0", "conf_40"}, {"60.0", "conf_60"},
                                            {"80.0", "conf_80"}, {"90.0", "conf_90"}, {"95.0", "conf_95"},
                                            {"99.0", "conf_99"}};
constexpr int level_count = 7;

constexpr char covercal_title[] = "Distribution-Free Statistical Confidence Calculations for...";
constexpr char pctlimit_title[] = "Distribution-Free Upper Limit Confidence Calculations for...";

// The text's lines, each without its LF (and a CR before it); *ended tells
// whether the last one had its LF.
std::vector<std::string> split_lines(const std::string& text, bool* ended) {
  std::vector<std::string> lines;
  size_t at = 0;
  for (size_t lf; (lf = text.find('\n', at)) != std::string::npos; at = lf + 1)
    lines.push_back(text.substr(at, lf - at - (lf > at && text[lf - 1] == '\r')));
  *ended = at == text.size();
  if (!*ended) lines.push_back(text.substr(at));
  return lines;
}

// Length of a number as printf prints it at p: blanks, a sign, digits, a decimal part; 0 for none.
size_t number_at(const std::string& s, size_t p, size_t* start) {
  size_t i = p;
  while (i < s.size() && s[i] == ' ') ++i;
  *start = i;
  if (i < s.size() && s[i] == '-') ++i;
  const size_t digits = i;
  while (i < s.size() && isdigit(uint8_t(s[i]))) ++i;
  if (i == digits) return 0;
  if (i + 1 < s.size() && s[i] == '.' && isdigit(uint8_t(s[i + 1])))
    for (++i; i < s.size() && isdigit(uint8_t(s[i])); ++i) {
    }
  return i - p;
}

// True when line is pattern exactly, each # standing for a printed number,
// whose text (without blanks) goes to fields in order.
bool line_is(const std::string& line, const char* pattern, std::vector<std::string>* fields = nullptr) {
  size_t at = 0;
  for (const char* c = pattern; *c; ++c) {
    if (*c != '#') {
      if (at >= line.size() || line[at] != *c) return false;
      ++at;
      continue;
    }
    size_t start = 0;
    const size_t n = number_at(line, at, &start);
    if (n == 0) return false;
    if (fields) fields->push_back(line.substr(start, at + n - start));
    at += n;
  }
  return at == line.size();
}

// The field of a one-number line, "" when the line is not the pattern.
std::string field_of(const std::string& line, const char* pattern) {
  std::vector<std::string> f;
  return line_is(line, pattern, &f) ? f[0] : "";
}

// covercal's header (lines 1 to 6) into r; false when it is not whole.
bool covercal_header(const std::vector<std::string>& lines, results_record& r) {
  if (lines.size() < 6 || (r.n = field_of(lines[1], "Sample Size = #")).empty()) return false;
  r.r = line_is(lines[2], "One-Sided Tolerance Interval...no lower limit.")
            ? "0" : field_of(lines[2], "Lower Order Statistic Number = #");
  r.s = line_is(lines[3], "One-Sided Tolerance Interval...no upper limit.")
            ? std::to_string(atoi(r.n.c_str()) + 1) : field_of(lines[3], "Upper Order Statistic Number = #");
  return !r.r.empty() && !r.s.empty() &&
         line_is(lines[4], "The Confidence Level calculation for each of the 7 increasing Probability") &&
         line_is(lines[5], "Content values will require the evaluation of # Binomial terms.");
}

void parse_covercal(const std::vector<std::string>& lines, bool ended, results_record& r) {
  if (!covercal_header(lines, r)) return;
  for (size_t i = 6; i < lines.size() && r.confidences.size() < level_count; ++i) {
    std::vector<std::string> f;
    if (!line_is(lines[i], "Confidence in minimum content #% is #%.", &f) ||
        f[0] != covercal_levels[r.confidences.size()].printed)
      return;
    r.confidences.push_back(f[1]);
  }
  // The results end with an empty line: the seventh result, then "\n\n".
  r.complete = r.confidences.size() == level_count && lines.size() == 14 && lines[13].empty() && ended;
}

void parse_pctlimit(const std::vector<std::string>& lines, results_record& r) {
  if (lines.size() < 4) return;
  r.level = field_of(lines[1], "\tPercentile Level = #");
  r.n = field_of(lines[2], "\tSample Size = #");
  r.threshold = field_of(lines[3], "\tLow-Confidence Threshold = #");
  if (r.level.empty() || r.n.empty() || r.threshold.empty()) return;
  int k = atoi(r.n.c_str());
  for (size_t i = 4; i < lines.size(); ++i, --k) {
    std::vector<std::string> f;
    if (!line_is(lines[i], "Upper Order Statistic # has Confidence Level = #%.", &f) ||
        f[0] != std::to_string(k))
      return;
    r.sweep.emplace_back(f[0], f[1]);
  }
  // The sweep ends at k = 1 or with the first confidence below the threshold;
  // one printed equal to it was below it before rounding, or the run was cut.
  r.complete = !r.sweep.empty() &&
               (k == 0 || atof(r.sweep.back().second.c_str()) <= atof(r.threshold.c_str()));
}

}  // namespace

results_record results_parse(const std::string& text) {
  results_record r;
  bool ended = false;
  const std::vector<std::string> lines = split_lines(text, &ended);
  if (lines.empty()) return r;
  if (lines[0] == covercal_title) {
    r.program = results_program::covercal;
    parse_covercal(lines, ended, r);
  } else if (lines[0] == pctlimit_title) {
    r.program = results_program::pctlimit;
    parse_pctlimit(lines, r);
  }
  return r;
}

bool results_hold_results(const results_record& r) { return !r.confidences.empty() || !r.sweep.empty(); }

const char* results_program_name(results_program p) {
  return p == results_program::covercal ? "covercal" : p == results_program::pctlimit ? "pctlimit" : "";
}

namespace {

// How many bytes of blanks (space, tab, CR, LF, UTF-8 no-break space) text begins with:
// a spreadsheet may skip them and still take what follows as a formula.
size_t leading_blanks(const std::string& text) {
  size_t at = 0;
  while (true) {
    if (at < text.size() && std::string(" \t\r\n").find(text[at]) != std::string::npos) ++at;
    else if (text.compare(at, 2, "\xC2\xA0") == 0) at += 2;
    else return at;
  }
}

// Whether a spreadsheet could read text as a formula (or strip its first character).
bool formula_like(const std::string& text) {
  const size_t at = leading_blanks(text);
  const bool sign = at < text.size() && std::string("=+-@").find(text[at]) != std::string::npos;
  return sign || (!text.empty() && (text[0] == '\t' || text[0] == '\r'));
}

}  // namespace

std::string results_csv_cell(const std::string& text) {
  std::string cell = text;
  if (formula_like(cell)) cell.insert(0, "'");
  if (cell.find_first_of(",\"\r\n") == std::string::npos) return cell;
  std::string quoted = "\"";
  for (char c : cell) quoted += c == '"' ? "\"\"" : std::string(1, c);
  return quoted + "\"";
}

namespace {

std::string csv_row(const std::vector<std::string>& cells) {
  std::string row;
  for (size_t i = 0; i < cells.size(); ++i) row += (i ? "," : "") + results_csv_cell(cells[i]);
  return row + "\r\n";
}

std::string sweep_text(const results_record& r) {
  std::string text;
  for (const auto& [k, confidence] : r.sweep) text += (text.empty() ? "" : " ") + k + ":" + confidence;
  return text;
}

std::vector<std::string> run_cells(const results_run& run) {
  const results_record& r = run.results;
  std::vector<std::string> cells = {run.name, results_program_name(r.program), run.started, run.ended, r.n, r.r, r.s};
  for (int i = 0; i < level_count; ++i) cells.push_back(i < int(r.confidences.size()) ? r.confidences[i] : "");
  cells.insert(cells.end(), {r.level, r.threshold, sweep_text(r)});
  return cells;
}

}  // namespace

std::string results_csv(const std::vector<results_run>& runs) {
  std::vector<std::string> header = {"name", "program", "started", "ended", "n", "r", "s"};
  for (const level_column& c : covercal_levels) header.push_back(c.column);
  header.insert(header.end(), {"level", "threshold", "sweep"});
  std::string csv = "\xEF\xBB\xBF" + csv_row(header);
  for (const results_run& run : runs) csv += csv_row(run_cells(run));
  return csv;
}
