// Prediction intervals: how many of the next M observations fall in [X(r), X(s)] of n.
#pragma once
#include <cstdint>

#include "orderstat/rank_choice.h"

// The largest number of future observations the sums go to.
constexpr int64_t future_limit = 10000000;

// P(at least k of the next `future` observations lie in [X(r), X(s)] of n), m = s - r. The
// number inside is beta-binomial with parameters future, m and n - m + 1.
double predict_probability(int64_t n, int64_t m, int64_t future, int64_t at_least);
// Whether that probability reaches g, near a tie by the exact sum (see reach_rule.h).
bool predict_reaches(int64_t n, int64_t m, int64_t future, int64_t at_least, double g);
// That probability rounded down: never above the exact value.
double predict_probability_floor(int64_t n, int64_t m, int64_t future, int64_t at_least);
// The narrowest interval of n (the most observations outside, split as `ranks_split` does)
// whose probability still reaches g; found is false when even the widest does not.
rank_answer predict_choose(int64_t n, int64_t future, int64_t at_least, double g,
                           rank_side side);
