// Distribution-free confidences of order statistics, exact to double precision for any n.
#pragma once
#include <cstdint>

// Confidence that [X(r), X(s)] of n holds at least content c, with m = s - r (1..n + 1):
// P(Binomial(n, c) <= m - 1).
double order_confidence(int64_t n, int64_t m, double c);
// One minus that confidence, computed directly so that a small value keeps its digits.
double order_risk(int64_t n, int64_t m, double c);
// Whether that confidence reaches g, decided on the smaller of the two sides.
bool order_reaches(int64_t n, int64_t m, double c, double g);
// The largest content that [X(r), X(s)] with m = s - r holds with confidence at least g.
double order_content(int64_t n, int64_t m, double g);

// The same value answers the percentile question: X(k) of n lies above the p-quantile with
// confidence P(Binomial(n, p) <= k - 1), that is order_confidence(n, k, p).
