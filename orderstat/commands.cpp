/*
 * Answers questions about order-statistic intervals: the confidence, content, sample size, ranks
 * or values that go with them. A subcommand gets ranks or probabilities from the numeric modules,
 * returns early with a status and a reason when there is no answer, and otherwise builds an
 * out_report field by field. The order of the pushes is the order of the fields, and `answered`
 * then renders the report and bundles it with the question and a picture to be drawn later. For
 * questions about a file, cmd_read has to fill the cmd_data first; the subcommands then reorder
 * its values in place, and their results keep pointers into it. The percentile sweep alone writes
 * its rows straight to a stream.
 */
#include "orderstat/commands.h"

#include <charconv>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "orderstat/answer_pictures.h"
#include "orderstat/numerics.h"
#include "orderstat/prediction.h"
#include "orderstat/quantile_ranks.h"
#include "orderstat/sample_size.h"
#include "orderstat/selection.h"

// Shares, not percentages. The extern declaration in the header gives this const external linkage;
// without that include it would be local to this file.
const std::vector<double> dialogue_levels = {0.20, 0.40, 0.60, 0.80, 0.90, 0.95, 0.99};

namespace {
std::string number_text(int64_t v) { return std::to_string(v); }

// The shortest decimal that reads back as exactly x, so the formula shows the very p that was
// used. to_chars writes no terminating null, hence the string is built from the range up to the
// returned pointer.
std::string full_text(double x) {
  char buffer[32];
  return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, x).ptr);
}

// Fifteen significant digits hide the rounding of the product: 100 * 0.07 is 7.000000000000001 as
// a double, but prints as 7%.
std::string percent_text(double share) {
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%.15g%%", 100.0 * share);
  return buffer;
}

const char* side_name(rank_side side) {
  switch (side) {
    case rank_side::two_sided:
      return "two";
    case rank_side::upper:
      return "upper";
    case rank_side::lower:
      return "lower";
  }
  // Reached only by a value that is none of the three enumerators.
  return "";
}

// "2 below, 3 above": the observations outside, for people.
std::string outside_text(int64_t n, int64_t r, int64_t s) {
  // A negative count stands for a side without a limit, while 0 is a real count: a limit at the
  // extreme observation gives "0 below".
  const int64_t below = ranks_below(r), above = ranks_above(n, s);
  if (below < 0 && above < 0) return "no limits";
  std::string text = below >= 0 ? number_text(below) + " below" : "";
  if (above >= 0) text += (text.empty() ? "" : ", ") + number_text(above) + " above";
  return text;
}

// Keeps "no limit on this side" apart from "nothing outside it": a negative count becomes an empty
// cell, 0 stays a number.
out_cell count_or_none(int64_t count) { return count >= 0 ? cell_count(count) : cell_none(); }

// The order statistics of an interval of n and the observations outside it.
void add_interval(out_report& report, int64_t n, int64_t r, int64_t s) {
  report.fields.push_back({"n", "sample size n", cell_count(n)});
  // Rank 0 and rank n + 1 are no observations but mark an open side; the flag passes that on to
  // the cell. With n = 100, s = 101 means no upper limit.
  report.fields.push_back({"r", "lower limit", cell_rank(r, r == 0)});
  report.fields.push_back({"s", "upper limit", cell_rank(s, s == n + 1)});
  // The counts outside go in twice: as one phrase for text output, and below as two separate
  // numbers for the data formats.
  report.fields.push_back({"", "outside", cell_text(outside_text(n, r, s)), 0, out_where::text});
  report.fields.push_back({"below", "", count_or_none(ranks_below(r)), 0, out_where::data});
  report.fields.push_back({"above", "", count_or_none(ranks_above(n, s)), 0, out_where::data});
}

// Without a file, data is null and the report simply has no such field, so callers need not test
// first.
void add_file(out_report& report, const cmd_data* data) {
  if (data) report.fields.push_back({"file", "file", cell_text(data->name)});
}

// X(r) and X(s) of the data, with the other observations equal to each.
void add_values(out_report& report, cmd_data& data, int64_t r, int64_t s) {
  const int64_t n = data.values.size;
  // Reorders the values in place, so the file's order is gone afterwards. Both ranks are passed
  // even when one is open; low and high then decide which results may be shown.
  const selected_limits l = select_limits(data.values.data, n, r, s);
  const bool low = r >= 1, high = s <= n;
  report.fields.push_back(
      {"lower_value", "lower limit value", low ? cell_value(l.lower) : cell_none()});
  report.fields.push_back(
      {"upper_value", "upper limit value", high ? cell_value(l.upper) : cell_none()});
  // The count includes the limit itself, so one is taken off: three observations equal to X(r) are
  // reported as 2 ties.
  report.fields.push_back(
      {"lower_ties", "ties at lower limit", low ? cell_count(l.lower_equal - 1) : cell_none()});
  report.fields.push_back(
      {"upper_ties", "ties at upper limit", high ? cell_count(l.upper_equal - 1) : cell_none()});
}

// Which field was read, where a comma or a table was chosen, so that a reader sees it.
void add_layout_note(out_report& report, const cmd_data& data, out_format format) {
  // Silent for data formats, and for the plain case of the first blank-separated column read with
  // decimal points.
  const data_facts& used = data.used;
  if (format != out_format::text || (used.delimiter == ' ' && used.column == 1 && !used.decimal_comma))
    return;
  const std::string fields = used.delimiter == ',' ? "comma-separated fields"
                             : used.delimiter == ' ' ? "fields separated by blanks"
                             : used.delimiter == '\t' ? "tab-separated fields"
                             : std::string("fields separated by '") + used.delimiter + "'";
  // Assigns the notes instead of appending, so any set earlier would be lost; the subcommands that
  // call this set none of their own.
  report.notes = {"", "Values read from column " + number_text(used.column) + " of " + fields +
                          (used.decimal_comma ? " with a decimal comma" : "") +
                          " (see --column and --delimiter)."};
}

std::string prefix(const cmd_data* data) { return data ? data->name + ": " : ""; }

// The picture is stored, not drawn, so it runs after the subcommand has returned: it must own
// copies of what it uses, or point only into the cmd_data, which has to outlive the result.
cmd_result answered(const out_report& report, out_format format, const std::string& question,
                    std::function<report_picture()> picture, const cmd_data* data = nullptr) {
  return {status_answered, out_render(report, format), {}, report, question, std::move(picture), data};
}

// The sum behind a binomial probability, in general and with the figures of this answer.
void add_binomial_formula(out_report& report, const char* what, int64_t n, int64_t from,
                          int64_t to, double p) {
  // `from` and `to` are both inclusive. An interval from X(r) to X(s) has m = s - r, and its
  // confidence is the sum from 0 to m - 1: n = 93, r = 1, s = 93 gives m = 92 and j = 0 .. 91.
  const std::string text =
      std::string(what) + " = P(" + number_text(from) + " <= Binomial(n, p) <= " +
      number_text(to) + ")\n  = sum over j = " + number_text(from) + " .. " + number_text(to) +
      " of C(n, j) p^j (1 - p)^(n - j)\n  with n = " + number_text(n) + ", p = " + full_text(p) +
      " (the decimal shown, taken exactly)";
  report.fields.push_back({"formula", "formula", cell_text(text), 0, out_where::record});
}

std::string question_text(const std::string& what, double content, double confidence) {
  return what + " hold at least " + percent_text(content) + " of the population with " +
         percent_text(confidence) + " confidence?";
}

// The reason goes into the error member and the output stays empty.
cmd_result no_answer(const std::string& why) { return {status_no_answer, {}, why}; }
}  // namespace

// data.name must be set before the call, since messages begin with it. The stream is left open for
// the caller to close.
cmd_result cmd_read(FILE* in, const data_layout& layout, cmd_data& data) {
  std::string error;
  // The reader's messages already start with the name, so the error is passed on unchanged.
  if (!data_read(in, data.name, layout, data.values, error, &data.used))
    return {status_bad_input, {}, error};
  // A file of nothing but blank lines and comments reads without error yet holds no value.
  // Refusing it here means the subcommands get n >= 1 from a file that was read.
  if (data.values.size == 0) return {status_bad_input, {}, data.name + ": no numbers"};
  return {status_answered, {}, {}};
}

// Only s - r enters the confidence, not where the interval lies. `contents` must not be empty: the
// table has a row for each content, but the formula is written out for the first one alone.
cmd_result cmd_confidence(int64_t n, int64_t r, int64_t s, const std::vector<double>& contents,
                          out_format format) {
  out_report report;
  add_interval(report, n, r, s);
  report.columns = {{"content", "content", {}}, {"confidence", "confidence", {}}};
  for (double c : contents)
    report.rows.push_back({cell_share(c, out_kind::share_given),
                           cell_share(order_confidence_floor(n, s - r, c), out_kind::share1)});
  if (format == out_format::text)
    report.notes = {"", "Confidence that the interval holds at least the content, to one decimal",
                    "as covercal prints it (--format csv or json for full precision)."};
  add_binomial_formula(report, "confidence", n, 0, s - r - 1, contents.front());
  const std::string what = "How sure is it that [X(" + number_text(r) + "), X(" + number_text(s) +
                           ")] of " + number_text(n) + " observations holds each content?";
  // [=] copies the vector behind the reference, so the picture does not depend on the caller's
  // list. The -1.0 stands where cmd_content passes the confidence asked.
  return answered(report, format, what, [=] { return picture_by_content(n, s - r, -1.0, contents); });
}

cmd_result cmd_content(int64_t n, int64_t r, int64_t s, double confidence, out_format format) {
  out_report report;
  add_interval(report, n, r, s);
  report.fields.push_back({"confidence", "confidence", cell_share(confidence, out_kind::share_given)});
  report.fields.push_back({"content", "content guaranteed",
                           cell_share(order_content(n, s - r, confidence), out_kind::share_down)});
  if (format == out_format::text)
    report.notes = {"", "The content is rounded down, so the interval holds at least that much."};
  // Takes the content back from the cell just added, so formula and picture use the reported
  // figure. It relies on content being the last field pushed; a push in between would make back()
  // another field.
  const double content = report.fields.back().cell.number;
  add_binomial_formula(report, "confidence", n, 0, s - r - 1, content);
  const std::string what = "What content does [X(" + number_text(r) + "), X(" + number_text(s) +
                           ")] of " + number_text(n) + " observations hold with " +
                           percent_text(confidence) + " confidence?";
  return answered(report, format, what,
                  [=] { return picture_by_content(n, s - r, confidence, {content}); });
}

cmd_result cmd_size(double content, double confidence, int64_t below, int64_t above,
                    out_format format) {
  const size_answer a = size_search(content, confidence, below, above);
  // A missing limit on one side makes the question one-sided toward the other: below = -1 leaves
  // only an upper limit.
  const rank_side side = below < 0 ? rank_side::upper
                         : above < 0 ? rank_side::lower
                                     : rank_side::two_sided;
  // Counts real observations only, so that the -1 of an open side does not reduce the sum: below =
  // 2 and above = 3 give 5.
  const int64_t outside = (below > 0 ? below : 0) + (above > 0 ? above : 0);
  // The message still describes the interval tried, from the n and ranks of the failed search.
  if (!a.found)
    return no_answer("no sample size up to " + number_text(size_limit) + " reaches " +
                     percent_text(confidence) + " confidence for " + percent_text(content) +
                     " content with " + outside_text(a.n, a.ranks.r, a.ranks.s));
  out_report report;
  report.fields.push_back({"content", "content", cell_share(content, out_kind::share_given)});
  report.fields.push_back(
      {"confidence", "confidence asked", cell_share(confidence, out_kind::share_given)});
  report.fields.push_back({"sides", "sides", cell_text(side_name(side))});
  add_interval(report, a.n, a.ranks.r, a.ranks.s);
  report.fields.push_back({"reached", "confidence reached", cell_share(a.ranks.confidence, out_kind::share_down)});
  // The binomial sum depends on n and s - r alone. Moving from 2 below and 3 above to 0 and 5
  // shifts r and s alike by two and leaves it unchanged. With nothing outside there is nothing to
  // split.
  if (format == out_format::text && side == rank_side::two_sided && outside > 0)
    report.notes = {"", "Any other split of the " + number_text(outside) +
                            " observations outside gives the same confidence."};
  // n observations make n + 1 gaps, of which m lie inside the interval; the picture gets the n + 1
  // - m others. For n = 93, r = 1, s = 93 that is 94 - 92 = 2, the two open ends.
  const int64_t m = a.ranks.s - a.ranks.r, n = a.n;
  add_binomial_formula(report, "confidence reached", n, 0, m - 1, content);
  return answered(report, format,
                  question_text("How many observations must be tested for an interval with " +
                                    outside_text(n, a.ranks.r, a.ranks.s) + " to",
                                content, confidence),
                  [=] { return picture_by_n(content, confidence, n + 1 - m, n); });
}

namespace {
// The asked content, confidence and sides, first lines of ranks and limits.
void add_question(out_report& report, double content, double confidence, rank_side side) {
  report.fields.push_back({"content", "content", cell_share(content, out_kind::share_given)});
  report.fields.push_back(
      {"confidence", "confidence asked", cell_share(confidence, out_kind::share_given)});
  report.fields.push_back({"sides", "sides", cell_text(side_name(side))});
}

// Shared by cmd_ranks and cmd_limits, so both give the same reason; cmd_limits puts the file's
// name in front.
std::string too_small(int64_t n, rank_side side, double content, double confidence) {
  return "n = " + number_text(n) + " is too small: no " +
         (side == rank_side::two_sided ? std::string("two-sided")
                                       : std::string(side_name(side)) + "-limit") +
         " interval reaches " + percent_text(confidence) + " confidence for " +
         percent_text(content) + " content";
}
}  // namespace

cmd_result cmd_ranks(int64_t n, double content, double confidence, rank_side side,
                     out_format format) {
  const rank_answer a = ranks_choose(n, content, confidence, side);
  if (!a.found) return no_answer(too_small(n, side, content, confidence));
  out_report report;
  add_question(report, content, confidence, side);
  add_interval(report, n, a.r, a.s);
  report.fields.push_back({"reached", "confidence reached", cell_share(a.confidence, out_kind::share_down)});
  add_binomial_formula(report, "confidence reached", n, 0, a.s - a.r - 1, content);
  // The gaps outside the interval, as in cmd_size: n = 100, r = 2, s = 99 gives 101 - 97 = 4.
  const int64_t gaps = n + 1 - (a.s - a.r);
  return answered(report, format,
                  question_text("Which order statistics of " + number_text(n) +
                                    " observations (" + side_name(side) + "-sided)",
                                content, confidence),
                  [=] { return picture_by_n(content, confidence, gaps, n); });
}

namespace {
std::string percentile_question(int64_t n, double level) {
  return "Which X(k) of " + number_text(n) + " observations lies above the " +
         percent_text(level) + " percentile, and with what confidence?";
}
}  // namespace

// A confidence above 0 asks for one bound and leaves `sink` untouched; otherwise the threshold
// rules and the rows go to `sink`.
cmd_result cmd_percentile(int64_t n, double level, double confidence, double threshold,
                          out_format format, FILE* sink) {
  out_report report;
  report.fields.push_back({"n", "sample size n", cell_count(n)});
  report.fields.push_back({"level", "percentile level", cell_share(level)});
  if (confidence > 0.0) {
    const rank_answer a = ranks_percentile(n, level, confidence);
    // Here a.confidence is what the largest observation achieves, the best this n can offer.
    if (!a.found)
      return no_answer("n = " + number_text(n) + " is too small: even X(n) bounds the " +
                       percent_text(level) + " percentile only with " +
                       percent_text(a.confidence) + " confidence");
    report.fields.push_back({"confidence", "confidence asked", cell_share(confidence)});
    report.fields.push_back({"k", "upper bound", cell_rank(a.s, false)});
    report.fields.push_back({"reached", "confidence reached", cell_share(a.confidence, out_kind::share_down)});
    // An upper bound is an interval with r = 0, so m is k itself. For n = 59, k = 59 and level
    // 0.95 the sum over j = 0 .. 58 is 1 - 0.95^59, about 0.9515.
    add_binomial_formula(report, "confidence reached", n, 0, a.s - 1, level);
    return answered(report, format, percentile_question(n, level),
                    [=] { return picture_by_rank(n, level, confidence, 0, a.s); });
  }
  // The sweep of the dialogue: from X(n) down, ending with the first line below the
  // threshold; rows go out as they come, since there may be millions.
  report.fields.push_back({"threshold", "threshold", cell_share(threshold)});
  report.columns = {{"k", "order statistic", {}, 15}, {"confidence", "confidence", {}, 10}};
  add_binomial_formula(report, "confidence of X(k)", n, 0, n - 1, level);
  // Extends the formula just pushed, so this must directly follow add_binomial_formula.
  report.fields.back().cell.text += "\n  for k - 1 in place of n - 1, k from n down";
  // Rendered from the report as it stands, so the fields and columns have to be complete by now.
  std::fputs(out_head(report, format).c_str(), sink);
  for (int64_t k = n; k >= 1; --k) {
    const double c = order_confidence_lowered(n, k, level);
    // The row is written before the test below, which is how the first one under the threshold
    // still gets printed. k == n marks the first row.
    std::fputs(
        out_row(report, {cell_rank(k, false), cell_share(c, out_kind::share1)}, k == n, format)
            .c_str(),
        sink);
    // order_reaches decides, not the figure printed. Without the stream test, a closed pipe could
    // keep the loop running through millions of ranks. If the threshold holds throughout, the
    // sweep ends at k = 1.
    if (!order_reaches(n, k, level, threshold) || std::ferror(sink)) break;  // or a failed write
  }
  std::fputs(out_tail(report, true, format).c_str(), sink);
  // The rows were never stored in the report, so the record holds the fields and the formula but
  // not the sweep.
  cmd_result result = answered(report, format, percentile_question(n, level),
                               [=] { return picture_by_rank(n, level, threshold, 0, n + 1); });
  // `answered` has rendered the report once more; leaving that text would give the caller a second
  // copy to print.
  result.out.clear();  // already written
  result.streamed = true;
  return result;
}

// The ranks depend on n alone, so they are chosen first, and a sample that is too small is refused
// before any value is moved.
cmd_result cmd_limits(cmd_data& data, double content, double confidence, rank_side side,
                      out_format format) {
  const int64_t n = data.values.size;
  const rank_answer a = ranks_choose(n, content, confidence, side);
  if (!a.found)
    return no_answer(data.name + ": " + too_small(n, side, content, confidence) +
                     " (see orderstat size)");
  out_report report;
  add_file(report, &data);
  add_question(report, content, confidence, side);
  add_interval(report, n, a.r, a.s);
  add_values(report, data, a.r, a.s);
  report.fields.push_back({"reached", "confidence reached", cell_share(a.confidence, out_kind::share_down)});
  add_layout_note(report, data, format);
  add_binomial_formula(report, "confidence reached", n, 0, a.s - a.r - 1, content);
  // Captures a pointer, not the values, so a large file is not copied. The data must stay alive
  // and must not grow, which could move the block, until the picture is drawn.
  const double* values = data.values.data;
  return answered(report, format,
                  question_text("Which limits from the " + number_text(n) + " values of " +
                                    data.name + " (" + side_name(side) + "-sided)",
                                content, confidence),
                  [=] { return picture_values(values, n, a.r, a.s); }, &data);
}

// `data` may be null; when it is given, its size replaces whatever n was passed.
cmd_result cmd_quantile(int64_t n, cmd_data* data, double level, double confidence,
                        rank_side side, out_format format) {
  if (data) n = data->values.size;
  const rank_answer a = quantile_choose(n, level, confidence, side);
  if (!a.found)
    return no_answer(prefix(data) + "n = " + number_text(n) + " is too small: no " +
                     (side == rank_side::two_sided ? std::string("two-sided")
                                                   : std::string(side_name(side)) + "-limit") +
                     " interval holds the " + percent_text(level) + " quantile with " +
                     percent_text(confidence) + " confidence");
  out_report report;
  add_file(report, data);
  report.fields.push_back({"level", "quantile level", cell_share(level, out_kind::share_given)});
  report.fields.push_back(
      {"confidence", "confidence asked", cell_share(confidence, out_kind::share_given)});
  report.fields.push_back({"sides", "sides", cell_text(side_name(side))});
  add_interval(report, n, a.r, a.s);
  if (data) add_values(report, *data, a.r, a.s);
  report.fields.push_back({"reached", "confidence reached", cell_share(a.confidence, out_kind::share_down)});
  if (data) add_layout_note(report, *data, format);
  // Unlike the content formulas this depends on r and s separately: the quantile lies between X(r)
  // and X(s) when r to s - 1 observations fall below it. For n = 10, r = 2, s = 9 and level 0.5
  // that is j = 2 .. 8, or 1 - 22/1024, about 0.9785.
  add_binomial_formula(report, "confidence reached", n, a.r, a.s - 1, level);
  const double* values = data ? data->values.data : nullptr;
  const std::string what = "Where does the " + percent_text(level) + " quantile of " +
                           (data ? "the " + number_text(n) + " values of " + data->name
                                 : number_text(n) + " observations") +
                           " lie, with " + percent_text(confidence) + " confidence (" +
                           side_name(side) + "-sided)?";
  // With a file the picture shows its values, without one the ranks.
  return answered(report, format, what, [=] {
    return values ? picture_values(values, n, a.r, a.s)
                  : picture_by_rank(n, level, -1.0, a.r, a.s);
  }, data);
}

cmd_result cmd_predict(int64_t n, cmd_data* data, const predict_question& q, out_format format) {
  if (data) n = data->values.size;
  // Starts from the interval given, counted as found. A confidence above 0 replaces all of it by
  // the search; otherwise only the 0.0 is filled in.
  rank_answer a{true, q.r, q.s, 0.0};
  if (q.confidence > 0.0) {
    a = predict_choose(n, q.future, q.at_least, q.confidence, q.side);
    if (!a.found)
      return no_answer(prefix(data) + "n = " + number_text(n) + " is too small: no " +
                       (q.side == rank_side::two_sided
                            ? std::string("two-sided")
                            : std::string(side_name(q.side)) + "-limit") +
                       " interval holds " + number_text(q.at_least) + " of " +
                       number_text(q.future) + " future observations with " +
                       percent_text(q.confidence) + " probability");
  } else {
    // Can be checked only now, since with a file n is known only after reading. s = n + 1 itself
    // is allowed and means no upper limit.
    if (q.s > n + 1) return {status_bad_input, {}, prefix(data) + "-s is above n + 1"};
    a.confidence = predict_probability_floor(n, a.s - a.r, q.future, q.at_least);
  }
  out_report report;
  add_file(report, data);
  report.fields.push_back({"future", "future observations", cell_count(q.future)});
  report.fields.push_back({"at_least", "at least inside", cell_count(q.at_least)});
  // With a given interval no probability was asked and q.side played no part, so neither is
  // reported.
  if (q.confidence > 0.0) {
    report.fields.push_back(
        {"confidence", "probability asked", cell_share(q.confidence, out_kind::share_given)});
    report.fields.push_back({"sides", "sides", cell_text(side_name(q.side))});
  }
  add_interval(report, n, a.r, a.s);
  if (data) add_values(report, *data, a.r, a.s);
  report.fields.push_back({"probability", "probability", cell_share(a.confidence, out_kind::share_down)});
  if (data) add_layout_note(report, *data, format);
  const int64_t m = a.s - a.r;
  // One future observation falls inside with probability m / (n + 1): n = 19, r = 0, s = 19, M = k
  // = 1 gives B(20, 1) / B(19, 1) = 19/20.
  const std::string text =
      "probability = P(Y >= k), Y ~ BetaBinomial(M, m, n - m + 1), m = s - r\n"
      "  = sum over j = k .. M of C(M, j) B(j + m, M - j + n - m + 1) / B(m, n - m + 1)\n"
      "  with n = " + number_text(n) + ", m = " + number_text(m) + ", M = " +
      number_text(q.future) + ", k = " + number_text(q.at_least);
  report.fields.push_back({"formula", "formula", cell_text(text), 0, out_where::record});
  const double* values = data ? data->values.data : nullptr;
  const std::string what = "How likely is it that at least " + number_text(q.at_least) + " of the next " +
                           number_text(q.future) + " observations fall inside [X(" +
                           number_text(a.r) + "), X(" + number_text(a.s) + ")] of " +
                           (data ? "the " + number_text(n) + " values of " + data->name
                                 : number_text(n) + " observations") + "?";
  // -1.0 when the interval was given, so there is no asked probability to pass to the picture.
  const double level = q.confidence > 0.0 ? q.confidence : -1.0;
  // q is a reference, but [=] copies the whole question, so the picture can be drawn after the
  // caller's own is gone.
  return answered(report, format, what, [=] {
    return values ? picture_values(values, n, a.r, a.s)
                  : picture_predict(q.future, q.at_least, level, n + 1 - m, n);
  }, data);
}
