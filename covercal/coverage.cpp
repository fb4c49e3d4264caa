/*
 * Computes the binomial probability of at most m - 1 successes in n trials and leaves it in
 * interval_state, working from logarithms and stopping early once the sum is close to 1 or 0.
 */
#include "covercal/coverage.h"

#include <cmath>

#include "common/binomial.h"

const double content_levels[content_level_count] = {0.20, 0.40, 0.60, 0.80, 0.90, 0.95, 0.99};

interval_record interval_state;

namespace {
constexpr double upward_stop = 0.9995;
constexpr double downward_stop = 0.0005;
constexpr double ceiling = 1.0;
constexpr double floor_value = 0.0;
}  // namespace

void coverage_confidence(int16_t i) {
  const double c = content_levels[i];
  const double log_p = std::log(c);
  const double q = 1.0 - c;
  const double log_q = std::log(q);
  const int16_t n = interval_state.sizsam;
  const int16_t m = interval_state.order_gap;
  if (m > n) return;

  double& sum = interval_state.current_confidence;
  // This picks the shorter sum: for n = 50 and m = 50 one term suffices, giving 1 - 0.99^50 =
  // 0.395 at the last level, instead of 50 terms.
  if (n - m + 1 > m) {
    // P(Binomial(n, c) <= m - 1) summed from k = 0 upwards.
    sum = floor_value;
    for (int16_t k = 0; k <= m - 1; ++k) {
      sum = binomial_term(n, k, log_p, log_q) + sum;
      if (sum > upward_stop) break;
    }
    if (sum > ceiling) sum = ceiling;
  } else {
    // The same probability as 1 - P(Binomial(n, c) >= m), for the shorter tail.
    sum = ceiling;
    for (int16_t k = m; k <= n; ++k) {
      sum = sum - binomial_term(n, k, log_p, log_q);
      if (sum < downward_stop) break;
    }
    if (sum < floor_value) sum = floor_value;
  }
}
