#include "orderstat/rank_choice.h"

#include "orderstat/numerics.h"

int64_t ranks_below(int64_t r) { return r >= 1 ? r - 1 : -1; }

int64_t ranks_above(int64_t n, int64_t s) { return s <= n ? n - s : -1; }

rank_answer ranks_split(int64_t n, int64_t outside, rank_side side) {
  rank_answer a{true, 0, n + 1, 0.0};
  if (side == rank_side::upper) {
    a.s = n - outside;
  } else if (side == rank_side::lower) {
    a.r = outside + 1;
  } else {
    const int64_t below = outside / 2;
    a.r = below + 1;
    a.s = n - (outside - below);
  }
  return a;
}

rank_answer ranks_most_outside(int64_t n, rank_side side, const std::function<bool(int64_t)>& reaches) {
  // Each limit closes one of the n + 1 gaps between and around the observations.
  const int64_t limits = side == rank_side::two_sided ? 2 : 1;
  auto outside_reaches = [&](int64_t outside) { return reaches(n + 1 - limits - outside); };
  if (n < limits || !outside_reaches(0)) return rank_answer{false, 0, n + 1, 0.0};
  // Leaving more out lowers the confidence, so the largest count that still reaches g is
  // found by bisection between a count that reaches it and one that does not.
  int64_t good = 0, bad = n + 1 - limits;
  while (bad - good > 1) {
    const int64_t mid = good + (bad - good) / 2;
    (outside_reaches(mid) ? good : bad) = mid;
  }
  return ranks_split(n, good, side);
}

rank_answer ranks_choose(int64_t n, double c, double g, rank_side side) {
  rank_answer a = ranks_most_outside(n, side, [&](int64_t span) { return order_reaches(n, span, c, g); });
  if (a.found) a.confidence = order_confidence_floor(n, a.s - a.r, c);
  return a;
}

rank_answer ranks_percentile(int64_t n, double p, double g) {
  // X(k) bounds the p-quantile with confidence P(Binomial(n, p) <= k - 1), rising with k.
  if (!order_reaches(n, n, p, g)) return rank_answer{false, 0, n, order_confidence_floor(n, n, p)};
  int64_t bad = 0, good = n;
  while (good - bad > 1) {
    const int64_t mid = bad + (good - bad) / 2;
    (order_reaches(n, mid, p, g) ? good : bad) = mid;
  }
  return rank_answer{true, 0, good, order_confidence_floor(n, good, p)};
}
