// The pictures of the answers: what each subcommand's report draws.
#pragma once
#include <cstdint>
#include <string>

#include "orderstat/report_svg.h"

// The confidence against n of intervals that leave `gaps` gaps out (size, ranks), the asked
// level dashed and the chosen n marked.
report_picture picture_by_n(double content, double confidence, int64_t gaps, int64_t chosen);
// The confidence of [X(r), X(s)] with m = s - r against the content (content, confidence);
// level -1 for none, marks at the contents shown.
report_picture picture_by_content(int64_t n, int64_t m, double level,
                                  const std::vector<double>& marks);
// P(Binomial(n, p) <= k - 1) against k (percentile, quantile), marks at the ranks chosen.
report_picture picture_by_rank(int64_t n, double p, double level, int64_t r, int64_t s);
// The probability that `at_least` of `future` lie inside against n, for `gaps` gaps out.
report_picture picture_predict(int64_t future, int64_t at_least, double level, int64_t gaps,
                               int64_t chosen);
// The sorted values (at most about 1000 of them shown) with the limits marked.
report_picture picture_values(const double* values, int64_t n, int64_t r, int64_t s);
