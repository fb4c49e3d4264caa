// Exact binomial and beta-binomial sums in rational arithmetic, the yardstick of the
// numerics tests.
#pragma once
#include <cstdint>

// P(Binomial(n, a / d) <= k) (or, with upper, P(... > k)) rounded to a double with
// full relative precision, from exact integer sums.
double exact_binomial_cdf(int64_t n, int64_t k, int64_t a, int64_t d, bool upper);
// P(from <= Binomial(n, a / d) <= to), the same way.
double exact_binomial_range(int64_t n, int64_t from, int64_t to, int64_t a, int64_t d);
// Sign (-1, 0, 1) of P(from <= Binomial(n, p) <= to) - g, p and g decimal texts ("0.1",
// "1e-300"), from exact sums.
int exact_binomial_compare(int64_t n, int64_t from, int64_t to, const char* p, const char* g);
// P(BetaBinomial(m, alpha, beta) >= k) for whole alpha, beta >= 1, the same way.
double exact_beta_binomial_at_least(int64_t m, int64_t k, int64_t alpha, int64_t beta);
