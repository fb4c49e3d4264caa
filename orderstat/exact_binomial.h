// Exact binomial sums in rational arithmetic, the yardstick of the numerics tests.
#pragma once
#include <cstdint>

// P(Binomial(n, a / d) <= k) (or, with upper, P(... > k)) rounded to a double with
// full relative precision, from exact integer sums.
double exact_binomial_cdf(int64_t n, int64_t k, int64_t a, int64_t d, bool upper);
