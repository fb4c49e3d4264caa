// Distribution-free confidences of order statistics, exact to double precision for any n.
#pragma once
#include <cstdint>

// Confidence that [X(r), X(s)] of n holds at least content c, with m = s - r (1..n + 1):
// P(Binomial(n, c) <= m - 1).
double order_confidence(int64_t n, int64_t m, double c);
// One minus that confidence, computed directly so that a small value keeps its digits.
double order_risk(int64_t n, int64_t m, double c);
// The confidence rounded down: never above the exact value at c's decimal.
double order_confidence_floor(int64_t n, int64_t m, double c);
// The same without exact sums, for long sweeps: the estimate lowered by its error bound.
double order_confidence_lowered(int64_t n, int64_t m, double c);
// Whether that confidence reaches g, with c and g taken as their decimals (see reach_rule.h).
bool order_reaches(int64_t n, int64_t m, double c, double g);
// The largest content that [X(r), X(s)] with m = s - r holds with confidence at least g.
double order_content(int64_t n, int64_t m, double g);
