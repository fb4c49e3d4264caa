#include "orderstat/exact_binomial.h"

#include <boost/multiprecision/cpp_int.hpp>
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

using boost::multiprecision::cpp_int;

namespace {
// sum / denominator as a double, from a quotient scaled to about 64 significant bits.
double quotient(const cpp_int& sum, const cpp_int& denominator) {
  if (sum == 0) return 0.0;
  const long shift = 64 + long(msb(denominator)) - long(msb(sum));
  const cpp_int scaled =
      shift >= 0 ? cpp_int((sum << shift) / denominator) : cpp_int((sum >> -shift) / denominator);
  return std::ldexp(scaled.convert_to<double>(), int(-shift));
}

// Numerator of P(from <= Binomial(n, a / d) <= to): the sum of C(n, j) a^j (d - a)^(n - j).
cpp_int binomial_numerator(int64_t n, int64_t from, int64_t to, int64_t a, int64_t d) {
  std::vector<cpp_int> failures(size_t(n + 1), cpp_int(1));  // (d - a)^i
  for (int64_t i = 1; i <= n; ++i) failures[size_t(i)] = failures[size_t(i - 1)] * (d - a);
  cpp_int sum = 0, coefficient = 1, successes = 1;
  for (int64_t j = 0; j <= n; ++j) {
    if (j >= from && j <= to) sum += coefficient * successes * failures[size_t(n - j)];
    coefficient = coefficient * (n - j) / (j + 1);
    successes *= a;
  }
  return sum;
}

// A decimal text as numerator and denominator.
std::pair<cpp_int, cpp_int> decimal(const std::string& text) {
  const size_t e = text.find_first_of("eE");
  std::string mantissa = text.substr(0, e);
  int exponent = e == std::string::npos ? 0 : std::stoi(text.substr(e + 1));
  const size_t point = mantissa.find('.');
  if (point != std::string::npos) {
    exponent -= int(mantissa.size() - point - 1);
    mantissa.erase(point, 1);
  }
  // cpp_int reads a leading 0 as octal.
  mantissa.erase(0, std::min(mantissa.find_first_not_of('0'), mantissa.size() - 1));
  const cpp_int ten = pow(cpp_int(10), unsigned(std::abs(exponent)));
  return exponent >= 0 ? std::pair{cpp_int(mantissa) * ten, cpp_int(1)}
                       : std::pair{cpp_int(mantissa), ten};
}

cpp_int factorial(int64_t k) {
  cpp_int f = 1;
  for (int64_t i = 2; i <= k; ++i) f *= i;
  return f;
}

cpp_int choose(int64_t n, int64_t k) { return factorial(n) / (factorial(k) * factorial(n - k)); }
}  // namespace

double exact_binomial_cdf(int64_t n, int64_t k, int64_t a, int64_t d, bool upper) {
  const cpp_int sum = upper ? binomial_numerator(n, k + 1, n, a, d)
                            : binomial_numerator(n, 0, k, a, d);
  return quotient(sum, pow(cpp_int(d), unsigned(n)));
}

double exact_binomial_range(int64_t n, int64_t from, int64_t to, int64_t a, int64_t d) {
  return quotient(binomial_numerator(n, from, to, a, d), pow(cpp_int(d), unsigned(n)));
}

int exact_binomial_compare(int64_t n, int64_t from, int64_t to, const char* p, const char* g) {
  const auto [a, d] = decimal(p);
  const auto [u, v] = decimal(g);
  // The sum of C(n, j) a^j (d - a)^(n - j) over j = from..to, against g d^n.
  cpp_int sum = 0, coefficient = 1;
  for (int64_t j = 0; j <= n; ++j) {
    if (j >= from && j <= to) sum += coefficient * pow(a, unsigned(j)) * pow(d - a, unsigned(n - j));
    coefficient = coefficient * (n - j) / (j + 1);
  }
  const cpp_int left = sum * v, right = u * pow(d, unsigned(n));
  return left < right ? -1 : left > right ? 1 : 0;
}

double exact_beta_binomial_at_least(int64_t m, int64_t k, int64_t alpha, int64_t beta) {
  // P(Y = j) = C(m, j) B(j + alpha, m - j + beta) / B(alpha, beta), with
  // B(x, y) = (x - 1)! (y - 1)! / (x + y - 1)!; over the common denominator
  // (m + alpha + beta - 1)! (alpha - 1)! (beta - 1)!.
  cpp_int sum = 0;
  for (int64_t j = k; j <= m; ++j)
    sum += choose(m, j) * factorial(j + alpha - 1) * factorial(m - j + beta - 1);
  sum *= factorial(alpha + beta - 1);
  return quotient(sum, factorial(m + alpha + beta - 1) * factorial(alpha - 1) * factorial(beta - 1));
}
