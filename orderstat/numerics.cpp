// The same value answers the percentile question: X(k) of n lies above the p-quantile with
// confidence P(Binomial(n, p) <= k - 1), that is order_confidence(n, k, p).
// Every value is a regularised incomplete beta function: P(Binomial(n, c) <= m - 1) equals
// I_{1-c}(n - m + 1, m), that is ibetac(m, n - m + 1, c), and its complement ibeta(m, n - m + 1,
// c). Boost computes whichever side is small directly, so both keep full relative precision.
#include "orderstat/numerics.h"

#include <bit>
#include <boost/math/special_functions/beta.hpp>
#include <cmath>

#include "orderstat/exact_sums.h"
#include "orderstat/reach_rule.h"

namespace {
// Faults come back as NaN, never as exceptions with the library's words.
using quiet = boost::math::policies::policy<
    boost::math::policies::domain_error<boost::math::policies::errno_on_error>,
    boost::math::policies::evaluation_error<boost::math::policies::errno_on_error>,
    boost::math::policies::overflow_error<boost::math::policies::errno_on_error>,
    boost::math::policies::pole_error<boost::math::policies::errno_on_error>>;

prob_estimate estimate(int64_t n, int64_t m, double c) {
  return {order_confidence(n, m, c), order_risk(n, m, c), tail_tolerance};
}
}  // namespace

double order_confidence(int64_t n, int64_t m, double c) {
  if (m > n) return 1.0;  // no limit on either side: the whole population
  if (m < 1) return 0.0;  // more left outside than observed: no interval
  return boost::math::ibetac(double(m), double(n - m + 1), c, quiet());
}

double order_risk(int64_t n, int64_t m, double c) {
  if (m > n) return 0.0;
  if (m < 1) return 1.0;
  return boost::math::ibeta(double(m), double(n - m + 1), c, quiet());
}

double order_confidence_floor(int64_t n, int64_t m, double c) {
  if (m > n || m < 1) return order_confidence(n, m, c);
  return prob_floor(estimate(n, m, c), [&] { return exact_binomial_floor(n, 0, m - 1, c); });
}

double order_confidence_lowered(int64_t n, int64_t m, double c) {
  if (m > n || m < 1) return order_confidence(n, m, c);
  return prob_floor(estimate(n, m, c), [] { return -1.0; });
}

bool order_reaches(int64_t n, int64_t m, double c, double g) {
  if (m > n) return true;
  if (m < 1) return false;
  return prob_reaches(estimate(n, m, c), g,
                      [&] { return exact_binomial_sign(n, 0, m - 1, c, g); });
}

double order_content(int64_t n, int64_t m, double g) {
  if (m > n) return 1.0;
  // The confidence falls as the content rises, and doubles from 0 up are ordered as their
  // bit patterns: bisect on those between 0 (confidence 1) and 1, to the last double that
  // still reaches g. About sixty steps, and no root finder that may give up.
  uint64_t good = std::bit_cast<uint64_t>(0.0), bad = std::bit_cast<uint64_t>(1.0);
  while (bad - good > 1) {
    const uint64_t mid = good + (bad - good) / 2;
    (order_reaches(n, m, std::bit_cast<double>(mid), g) ? good : bad) = mid;
  }
  return std::bit_cast<double>(good);
}
