// Distribution-free confidence intervals for a quantile: the ranks r and s with
// P(X(r) <= x_p <= X(s)) = P(r <= Binomial(n, p) <= s - 1) at least g.
#pragma once
#include <cstdint>

#include "orderstat/rank_choice.h"

// The confidence that [X(r), X(s)] of n holds the p-quantile (r = 0, s = n + 1: no limit).
double quantile_confidence(int64_t n, int64_t r, int64_t s, double p);
// Two-sided: the smallest s - r that reaches g, then the highest confidence, then the
// smaller r. Upper: the smallest s, r = 0. Lower: the largest r, s = n + 1. found is false
// when n is too small.
rank_answer quantile_choose(int64_t n, double p, double g, rank_side side);
