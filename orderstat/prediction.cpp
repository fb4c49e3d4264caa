#include "orderstat/prediction.h"

#include <cmath>

double predict_probability(int64_t n, int64_t m, int64_t future, int64_t at_least) {
  if (at_least <= 0 || m > n) return 1.0;  // nothing asked, or no limit on either side
  const double a = double(m), b = double(n - m + 1), total = double(future);
  // Terms of the law up to a common factor, from k = 0 up by the ratio of neighbours;
  // rescaled before they overflow. The law has one mode, so terms that underflow past it
  // are negligible beside the sums already held.
  double term = 1.0, all = 0.0, tail = 0.0;
  for (int64_t k = 0; k <= future; ++k) {
    all += term;
    if (k >= at_least) tail += term;
    if (k == future) break;
    const double kd = double(k);
    term *= (total - kd) / (kd + 1.0) * (kd + a) / (total - kd - 1.0 + b);
    if (term > 1e280) {
      term *= 1e-280;
      all *= 1e-280;
      tail *= 1e-280;
    }
  }
  return tail / all;
}

rank_answer predict_choose(int64_t n, int64_t future, int64_t at_least, double g,
                           rank_side side) {
  const int64_t limits = side == rank_side::two_sided ? 2 : 1;
  auto reaches = [&](int64_t outside) {
    return predict_probability(n, n + 1 - limits - outside, future, at_least) >= g;
  };
  if (n < limits || !reaches(0)) return rank_answer{false, 0, n + 1, 0.0};
  int64_t good = 0, bad = n + 1 - limits;
  while (bad - good > 1) {
    const int64_t mid = good + (bad - good) / 2;
    (reaches(mid) ? good : bad) = mid;
  }
  rank_answer a = ranks_split(n, good, side);
  a.confidence = predict_probability(n, a.s - a.r, future, at_least);
  return a;
}
