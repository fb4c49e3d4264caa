// Exact sums for near ties: binomial and beta-binomial probabilities in rational arithmetic,
// with every double taken as the decimal the program prints for it (the shortest that reads
// back to the same double), so that 0.1 is one tenth and 90% is nine tenths.
#pragma once
#include <cstdint>

// What exact_*_sign returns when the sum is too long to do exactly here.
constexpr int exact_unknown = 2;

// Sign (-1, 0, 1) of P(from <= Binomial(n, p) <= to) - g, or exact_unknown.
int exact_binomial_sign(int64_t n, int64_t from, int64_t to, double p, double g);
// The largest double whose decimal is at most P(from <= Binomial(n, p) <= to); -1 when too long.
double exact_binomial_floor(int64_t n, int64_t from, int64_t to, double p);
// Sign of P(BetaBinomial(future, alpha, beta) >= at_least) - g, or exact_unknown.
int exact_beta_binomial_sign(int64_t future, int64_t at_least, int64_t alpha, int64_t beta,
                             double g);
// The largest double whose decimal is at most that probability; -1 when too long.
double exact_beta_binomial_floor(int64_t future, int64_t at_least, int64_t alpha, int64_t beta);
// 1 - g with g taken as its decimal, rounded to the nearest double.
double exact_complement(double g);
