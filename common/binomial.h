// Binomial probabilities P(X = k), X ~ Binomial(n, p), evaluated through logarithms.
#pragma once
#include <cstdint>

// ln C(n, k) as a sum of 2 * min(k, n - k) logarithms; 0.0 when k <= 0 or k >= n.
double log_binomial_coefficient(int16_t n, int16_t k);

// C(n, k) * p^k * (1 - p)^(n - k), given log_p = ln p and log_q = ln(1 - p).
double binomial_term(int16_t n, int16_t k, double log_p, double log_q);
