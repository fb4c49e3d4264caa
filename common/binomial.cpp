#include "common/binomial.h"

#include <cmath>

double log_binomial_coefficient(int16_t n, int16_t k) {
  if (k >= n || k <= 0) return 0.0;
  int16_t j = k;
  if (k > n - k) j = int16_t(n - k);
  // Sum of ln((n - i) / (j - i)), each pair of logarithms taken in ascending i.
  double sum = 0.0;
  for (int16_t i = 0; i < j; ++i) {
    const double top = double(n - i);
    const double bottom = double(j - i);
    sum = (std::log(top) - std::log(bottom)) + sum;
  }
  return sum;
}

double binomial_term(int16_t n, int16_t k, double log_p, double log_q) {
  const double lc = log_binomial_coefficient(n, k);
  const double x = double(n - k) * log_q + double(k) * log_p + lc;
  return std::exp(x);  // underflows quietly to 0.0 far below zero
}
