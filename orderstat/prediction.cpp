#include "orderstat/prediction.h"

#include <cmath>

#include "orderstat/exact_sums.h"
#include "orderstat/reach_rule.h"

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

namespace {
// The sum's terms come by a product each, so its relative error grows with their number.
prob_estimate estimate(int64_t n, int64_t m, int64_t future, int64_t at_least) {
  return {predict_probability(n, m, future, at_least), std::nan(""),
          tail_tolerance + 4e-16 * double(future)};
}
}  // namespace

bool predict_reaches(int64_t n, int64_t m, int64_t future, int64_t at_least, double g) {
  if (at_least <= 0 || m > n) return true;
  return prob_reaches(estimate(n, m, future, at_least), g, [&] {
    return exact_beta_binomial_sign(future, at_least, m, n - m + 1, g);
  });
}

double predict_probability_floor(int64_t n, int64_t m, int64_t future, int64_t at_least) {
  if (at_least <= 0 || m > n) return 1.0;
  return prob_floor(estimate(n, m, future, at_least),
                    [&] { return exact_beta_binomial_floor(future, at_least, m, n - m + 1); });
}

rank_answer predict_choose(int64_t n, int64_t future, int64_t at_least, double g,
                           rank_side side) {
  rank_answer a = ranks_most_outside(
      n, side, [&](int64_t span) { return predict_reaches(n, span, future, at_least, g); });
  if (a.found) a.confidence = predict_probability_floor(n, a.s - a.r, future, at_least);
  return a;
}
