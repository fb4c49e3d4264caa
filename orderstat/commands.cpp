#include "orderstat/commands.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "orderstat/numerics.h"
#include "orderstat/prediction.h"
#include "orderstat/quantile_ranks.h"
#include "orderstat/sample_size.h"
#include "orderstat/selection.h"

const std::vector<double> dialogue_levels = {0.20, 0.40, 0.60, 0.80, 0.90, 0.95, 0.99};

namespace {
std::string number_text(int64_t v) { return std::to_string(v); }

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
  return "";
}

// "2 below, 3 above": the observations outside, for people.
std::string outside_text(int64_t n, int64_t r, int64_t s) {
  const int64_t below = ranks_below(r), above = ranks_above(n, s);
  if (below < 0 && above < 0) return "no limits";
  std::string text = below >= 0 ? number_text(below) + " below" : "";
  if (above >= 0) text += (text.empty() ? "" : ", ") + number_text(above) + " above";
  return text;
}

out_cell count_or_none(int64_t count) { return count >= 0 ? cell_count(count) : cell_none(); }

// The order statistics of an interval of n and the observations outside it.
void add_interval(out_report& report, int64_t n, int64_t r, int64_t s) {
  report.fields.push_back({"n", "sample size n", cell_count(n)});
  report.fields.push_back({"r", "lower limit", cell_rank(r, r == 0)});
  report.fields.push_back({"s", "upper limit", cell_rank(s, s == n + 1)});
  report.fields.push_back({"", "outside", cell_text(outside_text(n, r, s)), 0, out_where::text});
  report.fields.push_back({"below", "", count_or_none(ranks_below(r)), 0, out_where::data});
  report.fields.push_back({"above", "", count_or_none(ranks_above(n, s)), 0, out_where::data});
}

void add_file(out_report& report, const cmd_data* data) {
  if (data) report.fields.push_back({"file", "file", cell_text(data->name)});
}

// X(r) and X(s) of the data, with the other observations equal to each.
void add_values(out_report& report, cmd_data& data, int64_t r, int64_t s) {
  const int64_t n = data.values.size;
  const selected_limits l = select_limits(data.values.data, n, r, s);
  const bool low = r >= 1, high = s <= n;
  report.fields.push_back(
      {"lower_value", "lower limit value", low ? cell_value(l.lower) : cell_none()});
  report.fields.push_back(
      {"upper_value", "upper limit value", high ? cell_value(l.upper) : cell_none()});
  report.fields.push_back(
      {"lower_ties", "ties at lower limit", low ? cell_count(l.lower_equal - 1) : cell_none()});
  report.fields.push_back(
      {"upper_ties", "ties at upper limit", high ? cell_count(l.upper_equal - 1) : cell_none()});
}

// Which field was read, where a comma or a table was chosen, so that a reader sees it.
void add_layout_note(out_report& report, const cmd_data& data, out_format format) {
  const data_facts& used = data.used;
  if (format != out_format::text || (used.delimiter == ' ' && used.column == 1 && !used.decimal_comma))
    return;
  const std::string fields = used.delimiter == ',' ? "comma-separated fields"
                             : used.delimiter == ' ' ? "fields separated by blanks"
                             : used.delimiter == '\t' ? "tab-separated fields"
                             : std::string("fields separated by '") + used.delimiter + "'";
  report.notes = {"", "Values read from column " + number_text(used.column) + " of " + fields +
                          (used.decimal_comma ? " with a decimal comma" : "") +
                          " (see --column and --delimiter)."};
}

std::string prefix(const cmd_data* data) { return data ? data->name + ": " : ""; }

cmd_result answered(const out_report& report, out_format format) {
  return {status_answered, out_render(report, format), {}};
}

cmd_result no_answer(const std::string& why) { return {status_no_answer, {}, why}; }
}  // namespace

cmd_result cmd_read(FILE* in, const data_layout& layout, cmd_data& data) {
  std::string error;
  if (!data_read(in, data.name, layout, data.values, error, &data.used))
    return {status_bad_input, {}, error};
  if (data.values.size == 0) return {status_bad_input, {}, data.name + ": no numbers"};
  return {status_answered, {}, {}};
}

cmd_result cmd_confidence(int64_t n, int64_t r, int64_t s, const std::vector<double>& contents,
                          out_format format) {
  out_report report;
  add_interval(report, n, r, s);
  report.columns = {{"content", "content", {}}, {"confidence", "confidence", {}}};
  for (double c : contents)
    report.rows.push_back({cell_share(c, out_kind::share_given),
                           cell_share(order_confidence(n, s - r, c), out_kind::share1)});
  if (format == out_format::text)
    report.notes = {"", "Confidence that the interval holds at least the content, to one decimal",
                    "as covercal prints it (--format csv or json for full precision)."};
  return answered(report, format);
}

cmd_result cmd_content(int64_t n, int64_t r, int64_t s, double confidence, out_format format) {
  out_report report;
  add_interval(report, n, r, s);
  report.fields.push_back({"confidence", "confidence", cell_share(confidence)});
  report.fields.push_back({"content", "content guaranteed",
                           cell_share(order_content(n, s - r, confidence), out_kind::share_down)});
  if (format == out_format::text)
    report.notes = {"", "The content is rounded down, so the interval holds at least that much."};
  return answered(report, format);
}

cmd_result cmd_size(double content, double confidence, int64_t below, int64_t above,
                    out_format format) {
  const size_answer a = size_search(content, confidence, below, above);
  const rank_side side = below < 0 ? rank_side::upper
                         : above < 0 ? rank_side::lower
                                     : rank_side::two_sided;
  const int64_t outside = (below > 0 ? below : 0) + (above > 0 ? above : 0);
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
  report.fields.push_back({"reached", "confidence reached", cell_share(a.ranks.confidence)});
  if (format == out_format::text && side == rank_side::two_sided && outside > 0)
    report.notes = {"", "Any other split of the " + number_text(outside) +
                            " observations outside gives the same confidence."};
  return answered(report, format);
}

namespace {
// The asked content, confidence and sides, first lines of ranks and limits.
void add_question(out_report& report, double content, double confidence, rank_side side) {
  report.fields.push_back({"content", "content", cell_share(content, out_kind::share_given)});
  report.fields.push_back(
      {"confidence", "confidence asked", cell_share(confidence, out_kind::share_given)});
  report.fields.push_back({"sides", "sides", cell_text(side_name(side))});
}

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
  report.fields.push_back({"reached", "confidence reached", cell_share(a.confidence)});
  return answered(report, format);
}

cmd_result cmd_percentile(int64_t n, double level, double confidence, double threshold,
                          out_format format, FILE* sink) {
  out_report report;
  report.fields.push_back({"n", "sample size n", cell_count(n)});
  report.fields.push_back({"level", "percentile level", cell_share(level)});
  if (confidence > 0.0) {
    const rank_answer a = ranks_percentile(n, level, confidence);
    if (!a.found)
      return no_answer("n = " + number_text(n) + " is too small: even X(n) bounds the " +
                       percent_text(level) + " percentile only with " +
                       percent_text(a.confidence) + " confidence");
    report.fields.push_back({"confidence", "confidence asked", cell_share(confidence)});
    report.fields.push_back({"k", "upper bound", cell_rank(a.s, false)});
    report.fields.push_back({"reached", "confidence reached", cell_share(a.confidence)});
    return answered(report, format);
  }
  // The sweep of the dialogue: from X(n) down, ending with the first line below the
  // threshold; rows go out as they come, since there may be millions.
  report.fields.push_back({"threshold", "threshold", cell_share(threshold)});
  report.columns = {{"k", "order statistic", {}, 15}, {"confidence", "confidence", {}, 10}};
  std::fputs(out_head(report, format).c_str(), sink);
  for (int64_t k = n; k >= 1; --k) {
    const double c = order_confidence(n, k, level);
    std::fputs(
        out_row(report, {cell_rank(k, false), cell_share(c, out_kind::share1)}, k == n, format)
            .c_str(),
        sink);
    if (c < threshold || std::ferror(sink)) break;  // a failed write ends the sweep
  }
  std::fputs(out_tail(report, true, format).c_str(), sink);
  return {status_answered, {}, {}};
}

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
  report.fields.push_back({"reached", "confidence reached", cell_share(a.confidence)});
  add_layout_note(report, data, format);
  return answered(report, format);
}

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
  report.fields.push_back({"reached", "confidence reached", cell_share(a.confidence)});
  if (data) add_layout_note(report, *data, format);
  return answered(report, format);
}

cmd_result cmd_predict(int64_t n, cmd_data* data, const predict_question& q, out_format format) {
  if (data) n = data->values.size;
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
    if (q.s > n + 1) return {status_bad_input, {}, prefix(data) + "-s is above n + 1"};
    a.confidence = predict_probability(n, a.s - a.r, q.future, q.at_least);
  }
  out_report report;
  add_file(report, data);
  report.fields.push_back({"future", "future observations", cell_count(q.future)});
  report.fields.push_back({"at_least", "at least inside", cell_count(q.at_least)});
  if (q.confidence > 0.0) {
    report.fields.push_back(
        {"confidence", "probability asked", cell_share(q.confidence, out_kind::share_given)});
    report.fields.push_back({"sides", "sides", cell_text(side_name(q.side))});
  }
  add_interval(report, n, a.r, a.s);
  if (data) add_values(report, *data, a.r, a.s);
  report.fields.push_back({"probability", "probability", cell_share(a.confidence)});
  if (data) add_layout_note(report, *data, format);
  return answered(report, format);
}
