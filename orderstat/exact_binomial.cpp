#include "orderstat/exact_binomial.h"

#include <boost/multiprecision/cpp_int.hpp>
#include <cmath>
#include <vector>

using boost::multiprecision::cpp_int;

double exact_binomial_cdf(int64_t n, int64_t k, int64_t a, int64_t d, bool upper) {
  // Numerator sum of C(n, j) a^j (d - a)^(n - j) over the tail asked; denominator d^n.
  std::vector<cpp_int> failures(size_t(n + 1), cpp_int(1));  // (d - a)^i
  for (int64_t i = 1; i <= n; ++i) failures[size_t(i)] = failures[size_t(i - 1)] * (d - a);
  cpp_int sum = 0, coefficient = 1, successes = 1;
  for (int64_t j = 0; j <= n; ++j) {
    if ((j <= k) != upper) sum += coefficient * successes * failures[size_t(n - j)];
    coefficient = coefficient * (n - j) / (j + 1);
    successes *= a;
  }
  if (sum == 0) return 0.0;
  const cpp_int denominator = pow(cpp_int(d), unsigned(n));
  // Scale the quotient to about 64 significant bits before converting it.
  const long shift = 64 + long(msb(denominator)) - long(msb(sum));
  const cpp_int scaled =
      shift >= 0 ? cpp_int((sum << shift) / denominator) : cpp_int((sum >> -shift) / denominator);
  return std::ldexp(scaled.convert_to<double>(), int(-shift));
}
