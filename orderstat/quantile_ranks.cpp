#include "orderstat/quantile_ranks.h"

#include <boost/math/distributions/binomial.hpp>
#include <cmath>

#include "orderstat/exact_sums.h"
#include "orderstat/numerics.h"
#include "orderstat/reach_rule.h"

namespace {
// P(B <= r - 1) and P(B >= s) for B ~ Binomial(n, p), each computed directly so that
// small tails keep their digits.
double tail_below(int64_t n, int64_t r, double p) { return r >= 1 ? order_confidence(n, r, p) : 0; }
double tail_above(int64_t n, int64_t s, double p) { return s <= n ? order_risk(n, s, p) : 0; }

prob_estimate estimate(int64_t n, int64_t r, int64_t s, double p) {
  return {quantile_confidence(n, r, s, p), tail_below(n, r, p) + tail_above(n, s, p),
          tail_tolerance};
}

// P(r <= B <= s - 1) >= g, near a tie by the exact sum (see reach_rule.h).
bool reaches(int64_t n, int64_t r, int64_t s, double p, double g) {
  return prob_reaches(estimate(n, r, s, p), g,
                      [&] { return exact_binomial_sign(n, r, s - 1, p, g); });
}

// The confidence of [X(r), X(s)], never above the exact one.
double confidence_floor(int64_t n, int64_t r, int64_t s, double p) {
  return prob_floor(estimate(n, r, s, p), [&] { return exact_binomial_floor(n, r, s - 1, p); });
}

double mass(int64_t n, int64_t k, double p) {
  return boost::math::pdf(boost::math::binomial_distribution<double>(double(n), p), double(k));
}

// The window r..r + w - 1 of binomial terms with the most mass, 1 <= r <= n - w. Moving the
// window up adds P(B = r + w) and drops P(B = r); for a log-concave law that difference
// changes sign once, so the first r where it stops being positive is the best, and the
// smallest on a tie. Terms within a relative 1e-13 count as equal, so that the two halves of
// a symmetric law tie as they do exactly.
// Far from the mode both terms may underflow to 0, so there the side of the mode decides:
// the law rises strictly below its mode and falls above it (the mode is found to within one).
int64_t best_start(int64_t n, int64_t w, double p) {
  const int64_t mode = int64_t(std::floor(double(n + 1) * p));
  auto rises = [&](int64_t r) {
    if (r + w <= mode - 2) return true;
    if (r >= mode + 2) return false;
    const double gained = mass(n, r + w, p), lost = mass(n, r, p);
    return gained - lost > 1e-13 * gained;
  };
  int64_t lo = 1, hi = n - w;  // the answer lies in [lo, hi]
  while (lo < hi) {
    const int64_t mid = lo + (hi - lo) / 2;
    if (rises(mid))
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}
}  // namespace

double quantile_confidence(int64_t n, int64_t r, int64_t s, double p) {
  const double below = tail_below(n, r, p), above = tail_above(n, s, p);
  if (below + above <= 0.5) return 1.0 - below - above;
  // Most of the mass lies outside: the middle itself keeps its digits.
  return (s <= n ? order_confidence(n, s, p) : 1.0) - below;
}

rank_answer quantile_choose(int64_t n, double p, double g, rank_side side) {
  rank_answer no{false, 0, n + 1, 0.0};
  if (side == rank_side::upper) {
    const rank_answer a = ranks_percentile(n, p, g);
    return a.found ? a : no;
  }
  if (side == rank_side::lower) {
    // P(B >= r) falls as r rises: the largest r that still reaches g, by bisection.
    if (!reaches(n, 1, n + 1, p, g)) return no;
    int64_t good = 1, bad = n + 1;
    while (bad - good > 1) {
      const int64_t mid = good + (bad - good) / 2;
      (reaches(n, mid, n + 1, p, g) ? good : bad) = mid;
    }
    return rank_answer{true, good, n + 1, confidence_floor(n, good, n + 1, p)};
  }
  // The best window's confidence rises with its width w = s - r, so bisect on w.
  if (n < 2) return no;
  auto best_reaches = [&](int64_t w) {
    const int64_t r = best_start(n, w, p);
    return reaches(n, r, r + w, p, g);
  };
  if (!best_reaches(n - 1)) return no;
  int64_t bad = 0, good = n - 1;
  while (good - bad > 1) {
    const int64_t mid = bad + (good - bad) / 2;
    (best_reaches(mid) ? good : bad) = mid;
  }
  const int64_t r = best_start(n, good, p);
  return rank_answer{true, r, r + good, confidence_floor(n, r, r + good, p)};
}
