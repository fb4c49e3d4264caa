#include "orderstat/commands.h"

#include <cstdio>

#include "orderstat/numerics.h"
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
      return "two-sided";
    case rank_side::upper:
      return "upper";
    case rank_side::lower:
      return "lower";
  }
  return "";
}

// The order statistics of an interval of n as named values.
void add_interval(out_report& report, int64_t n, int64_t r, int64_t s) {
  report.fields.push_back({"n", "sample size n", cell_count(n)});
  report.fields.push_back({"r", "lower limit", cell_rank(r, r == 0)});
  report.fields.push_back({"s", "upper limit", cell_rank(s, s == n + 1)});
}

cmd_result answered(const out_report& report, out_format format) {
  return {status_answered, out_render(report, format), {}};
}
}  // namespace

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
                    bool split_outside, out_format format) {
  const int64_t outside = below + above;
  if (split_outside) {
    below = outside / 2;
    above = outside - below;
  }
  const size_answer a = size_search(content, confidence, below, above);
  if (!a.found)
    return {status_no_answer,
            {},
            "no sample size up to " + number_text(size_limit) + " reaches " +
                percent_text(confidence) + " confidence for " + percent_text(content) +
                " content with " + number_text(outside) + " left outside"};
  out_report report;
  report.fields.push_back({"content", "content", cell_share(content)});
  report.fields.push_back({"confidence", "confidence asked", cell_share(confidence)});
  report.fields.push_back({"outside", "left outside", cell_count(outside)});
  add_interval(report, a.n, a.ranks.r, a.ranks.s);
  report.fields.push_back({"reached", "confidence reached", cell_share(a.ranks.confidence)});
  if (format == out_format::text && split_outside)
    report.notes = {"", "Any lower rank r and upper rank s with r + (n + 1 - s) = " +
                            number_text(outside) + " give the same confidence."};
  return answered(report, format);
}

cmd_result cmd_ranks(int64_t n, double content, double confidence, rank_side side,
                     out_format format) {
  const rank_answer a = ranks_choose(n, content, confidence, side);
  if (!a.found)
    return {status_no_answer,
            {},
            "n = " + number_text(n) + " is too small: no " + side_name(side) +
                " interval reaches " + percent_text(confidence) + " confidence for " +
                percent_text(content) + " content"};
  out_report report;
  report.fields.push_back({"content", "content", cell_share(content)});
  report.fields.push_back({"confidence", "confidence asked", cell_share(confidence)});
  report.fields.push_back({"side", "interval", cell_text(side_name(side))});
  add_interval(report, n, a.r, a.s);
  report.fields.push_back({"outside", "left outside", cell_count(a.outside)});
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
      return {status_no_answer,
              {},
              "n = " + number_text(n) + " is too small: even X(n) bounds the " +
                  percent_text(level) + " percentile only with " + percent_text(a.confidence) +
                  " confidence"};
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

cmd_result cmd_limits(FILE* in, const std::string& name, const data_layout& layout, double content,
                      double confidence, rank_side side, out_format format) {
  value_buffer values;
  std::string error;
  data_layout used;
  if (!data_read(in, name, layout, values, error, &used)) return {status_bad_input, {}, error};
  if (values.size == 0) return {status_bad_input, {}, name + ": no numbers"};
  const int64_t n = values.size;
  const rank_answer a = ranks_choose(n, content, confidence, side);
  if (!a.found)
    return {status_no_answer,
            {},
            name + ": n = " + number_text(n) + " is too small: no " + side_name(side) +
                " interval reaches " + percent_text(confidence) + " confidence for " +
                percent_text(content) + " content (see orderstat size)"};
  const selected_limits l = select_limits(values.data, n, a.r, a.s);
  out_report report;
  report.fields.push_back({"file", "file", cell_text(name)});
  report.fields.push_back({"content", "content", cell_share(content)});
  report.fields.push_back({"confidence", "confidence asked", cell_share(confidence)});
  report.fields.push_back({"side", "interval", cell_text(side_name(side))});
  add_interval(report, n, a.r, a.s);
  report.fields.push_back(
      {"lower_value", "lower limit value", a.r >= 1 ? cell_value(l.lower) : cell_none()});
  report.fields.push_back(
      {"upper_value", "upper limit value", a.s <= n ? cell_value(l.upper) : cell_none()});
  report.fields.push_back(
      {"lower_equal", "values equal to lower", a.r >= 1 ? cell_count(l.lower_equal) : cell_none()});
  report.fields.push_back(
      {"upper_equal", "values equal to upper", a.s <= n ? cell_count(l.upper_equal) : cell_none()});
  report.fields.push_back({"outside", "left outside", cell_count(a.outside)});
  report.fields.push_back({"reached", "confidence reached", cell_share(a.confidence)});
  // Which field was read, where a comma or a table was chosen: "1,5" with a decimal comma
  // reads as column 1 of a CSV, and a reader should see that.
  if (format == out_format::text && (used.delimiter != ' ' || used.column != 1)) {
    const std::string fields = used.delimiter == ',' ? "comma-separated fields"
                               : used.delimiter == ' ' ? "fields separated by blanks"
                               : used.delimiter == '\t' ? "tab-separated fields"
                               : std::string("fields separated by '") + used.delimiter + "'";
    report.notes = {"", "Values read from column " + number_text(used.column) + " of " + fields +
                            " (see --column and --delimiter)."};
  }
  return answered(report, format);
}
