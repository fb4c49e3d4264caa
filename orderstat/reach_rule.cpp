#include "orderstat/reach_rule.h"

#include <algorithm>
#include <cmath>

#include "orderstat/exact_sums.h"

namespace {
void check(double x) {
  if (std::isnan(x)) throw numeric_fault("the probabilities lie beyond what double precision holds");
}

// -1 or 1 when x lies clearly below or above the limit, 0 within the error bound.
int clear_side(double x, double limit, double tolerance) {
  const double band = tolerance * std::max(x, limit);
  return x < limit - band ? -1 : x > limit + band ? 1 : 0;
}
}  // namespace

bool prob_reaches(const prob_estimate& p, double g, const std::function<int()>& exact_sign) {
  check(p.value);
  // Near one the complement keeps the digits: compare it with 1 - g, taken from g's decimal.
  const bool by_complement = !std::isnan(p.complement) && g >= 0.5;
  const int side = by_complement ? -clear_side(p.complement, exact_complement(g), p.tolerance)
                                 : clear_side(p.value, g, p.tolerance);
  if (side != 0) return side > 0;
  const int exact = exact_sign();
  return exact != exact_unknown && exact >= 0;
}

double prob_floor(const prob_estimate& p, const std::function<double()>& exact_floor) {
  check(p.value);
  const double exact = exact_floor();
  if (exact >= 0.0) return exact;
  const double low = !std::isnan(p.complement) && p.complement < 0.5
                         ? 1.0 - p.complement * (1.0 + p.tolerance)
                         : p.value * (1.0 - p.tolerance);
  return std::max(0.0, std::nextafter(low, 0.0));
}
