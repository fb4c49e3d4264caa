// Whether a computed probability reaches a level, and what to print for it, on the safe side:
// an estimate decides the clear cases, an exact sum the near ties.
#pragma once
#include <functional>
#include <stdexcept>

// The relative error the computed tails keep within. Boost's incomplete beta function,
// evaluated in long double, is good to a few units in the last place of a double over the
// whole range used here; the bound leaves a margin of thousands.
constexpr double tail_tolerance = 1e-10;

// A computation that gave no number; its text is plain words for the user.
struct numeric_fault : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A probability as computed: its value, its complement (NaN when not computed) and the
// relative error bound of both.
struct prob_estimate {
  double value, complement, tolerance;
};

// Whether the probability reaches g. Within the error bound of g, exact_sign decides (the
// sign of the exact probability minus g); when it cannot (exact_unknown), not reached.
bool prob_reaches(const prob_estimate& p, double g, const std::function<int()>& exact_sign);
// A value for the probability that never exceeds it, decimal and all: exact_floor's when it
// gives one (>= 0), else the estimate lowered by its error bound.
double prob_floor(const prob_estimate& p, const std::function<double()>& exact_floor);
