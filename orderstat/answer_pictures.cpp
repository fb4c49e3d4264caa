/*
 * Computes the data of the report's pictures: points, labels, the asked level and the marked
 * positions. Nothing is drawn here; each function returns a report_picture for a renderer. The two
 * pictures against the sample size share curve_by_n and differ in the function they plot, while
 * the others fill in their points themselves.
 */
#include "orderstat/answer_pictures.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "orderstat/numerics.h"
#include "orderstat/prediction.h"

namespace {
constexpr int points = 160;

// About `points` whole numbers from lo to hi.
std::vector<int64_t> whole_steps(int64_t lo, int64_t hi) {
  std::vector<int64_t> steps;
  // A step of at least 1 keeps short ranges free of repeats. From 1 to 1000 the step is about
  // 6.24, which gives 1, 7, 13 and so on after truncation.
  const double step = std::max(1.0, double(hi - lo) / points);
  // The extra 0.5 absorbs rounding in the repeated additions. Truncation may still end just below
  // hi, so hi is appended if it is missing.
  for (double x = double(lo); x < double(hi) + 0.5; x += step) steps.push_back(int64_t(x));
  if (steps.back() != hi) steps.push_back(hi);
  return steps;
}

std::string rank_text(const char* name, int64_t k) { return std::string(name) + " = " + std::to_string(k); }

// A curve of y(n) for n from the fewest observations that leave `gaps` outside
// to twice the chosen n, with the asked level and the chosen n marked.
template <class F>
report_picture curve_by_n(const char* title, const char* y_label, double level, int64_t gaps, int64_t chosen, F y) {
  report_picture p;
  p.kind = report_picture::curve;
  p.title = title;
  p.x_label = "sample size n";
  p.y_label = y_label;
  p.level = level;
  // At n = gaps just one gap is left inside, the smallest case with an interval. The lower bound
  // gaps + 2 on the end keeps a visible range when chosen is small.
  for (int64_t n : whole_steps(std::max<int64_t>(gaps, 1), std::max<int64_t>(2 * chosen, gaps + 2))) {
    p.xs.push_back(double(n));
    p.ys.push_back(y(n));
  }
  p.marks = {double(chosen)};
  p.mark_labels = {rank_text("n", chosen)};
  return p;
}
}  // namespace

report_picture picture_by_n(double content, double confidence, int64_t gaps, int64_t chosen) {
  return curve_by_n("Confidence against the sample size", "confidence", confidence, gaps, chosen,
                    [&](int64_t n) { return order_confidence(n, n + 1 - gaps, content); });
}

report_picture picture_by_content(int64_t n, int64_t m, double level,
                                  const std::vector<double>& marks) {
  report_picture p;
  p.kind = report_picture::curve;
  p.title = "Confidence against the content";
  p.x_label = "content (proportion of the population inside)";
  p.y_label = "confidence";
  p.level = level;
  // Both ends are included, so 161 points run from content 0 to 1 in steps of 1/160.
  for (int i = 0; i <= points; ++i) {
    const double c = double(i) / points;
    p.xs.push_back(c);
    p.ys.push_back(order_confidence(n, m, c));
  }
  for (double c : marks) {
    p.marks.push_back(c);
    char text[48];
    std::snprintf(text, sizeof text, "content %.6g%%", 100.0 * c);
    p.mark_labels.push_back(text);
  }
  return p;
}

report_picture picture_by_rank(int64_t n, double prob, double level, int64_t r, int64_t s) {
  report_picture p;
  p.kind = report_picture::curve;
  p.title = "P(Binomial(n, p) <= k - 1) against k";
  p.x_label = "order statistic k";
  p.y_label = "probability";
  p.level = level;
  for (int64_t k : whole_steps(1, n)) {
    p.xs.push_back(double(k));
    // The confidence for m = k gaps is this same binomial probability, so order_confidence serves
    // here with k as m.
    p.ys.push_back(order_confidence(n, k, prob));
  }
  // r = 0 and s = n + 1 stand for a missing limit and get no mark.
  if (r >= 1) {
    p.marks.push_back(double(r));
    p.mark_labels.push_back(rank_text("r", r));
  }
  if (s <= n) {
    p.marks.push_back(double(s));
    p.mark_labels.push_back(rank_text("s", s));
  }
  return p;
}

report_picture picture_predict(int64_t future, int64_t at_least, double level, int64_t gaps,
                               int64_t chosen) {
  if (future > 100000) return {};  // each point sums `future` terms
  return curve_by_n("Probability against the sample size", "probability", level, gaps, chosen,
                    [&](int64_t n) { return predict_probability(n, n + 1 - gaps, future, at_least); });
}

report_picture picture_values(const double* values, int64_t n, int64_t r, int64_t s) {
  report_picture p;
  p.kind = report_picture::values;
  p.title = "The sorted values and the limits";
  p.x_label = n > 1000 ? "rank (one value in " + std::to_string((n + 999) / 1000) + " shown)" : "rank";
  p.y_label = "value";
  // Sorts a copy, so the caller's values keep their order.
  std::vector<double> sorted(values, values + n);
  std::sort(sorted.begin(), sorted.end());
  // Rounds n / 1000 up, so at most 1000 points are kept: n = 2500 gives 3 and shows ranks 1, 4, 7
  // and so on, 834 in all.
  const int64_t every = (n + 999) / 1000;
  for (int64_t i = 0; i < n; i += every) {
    p.xs.push_back(double(i + 1));
    p.ys.push_back(sorted[size_t(i)]);
  }
  if (r >= 1) {
    // Read from the full sorted list, so a limit is exact even when its rank is among those left
    // out of the points.
    p.marks.push_back(sorted[size_t(r - 1)]);
    p.mark_labels.push_back("lower limit X(" + std::to_string(r) + ")");
  }
  if (s <= n) {
    p.marks.push_back(sorted[size_t(s - 1)]);
    p.mark_labels.push_back("upper limit X(" + std::to_string(s) + ")");
  }
  return p;
}
