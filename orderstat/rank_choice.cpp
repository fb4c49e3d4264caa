#include "orderstat/rank_choice.h"

#include "orderstat/numerics.h"

rank_answer ranks_split(int64_t n, int64_t outside, rank_side side) {
  rank_answer a{true, 0, n + 1, outside, 0.0};
  if (side == rank_side::upper) {
    a.s = n + 1 - outside;
  } else if (side == rank_side::lower) {
    a.r = outside;
  } else {
    a.r = outside / 2;
    a.s = n + 1 - (outside - a.r);
  }
  return a;
}

rank_answer ranks_choose(int64_t n, double c, double g, rank_side side) {
  const int64_t least = side == rank_side::two_sided ? 2 : 1;
  // Leaving more out lowers the confidence, so the largest count that still reaches g is
  // found by bisection between a count that reaches it and one that does not.
  auto reaches = [&](int64_t outside) { return order_reaches(n, n + 1 - outside, c, g); };
  if (n < least || !reaches(least)) return rank_answer{false, 0, n + 1, 0, 0.0};
  int64_t good = least, bad = n + 1;
  while (bad - good > 1) {
    const int64_t mid = good + (bad - good) / 2;
    (reaches(mid) ? good : bad) = mid;
  }
  rank_answer a = ranks_split(n, good, side);
  a.confidence = order_confidence(n, n + 1 - good, c);
  return a;
}

rank_answer ranks_percentile(int64_t n, double p, double g) {
  // X(k) bounds the p-quantile with confidence P(Binomial(n, p) <= k - 1), rising with k.
  if (!order_reaches(n, n, p, g)) return rank_answer{false, 0, n, 0, order_confidence(n, n, p)};
  int64_t bad = 0, good = n;
  while (good - bad > 1) {
    const int64_t mid = bad + (good - bad) / 2;
    (order_reaches(n, mid, p, g) ? good : bad) = mid;
  }
  return rank_answer{true, 0, good, n + 1 - good, order_confidence(n, good, p)};
}
