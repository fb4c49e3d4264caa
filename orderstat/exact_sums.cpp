#include "orderstat/exact_sums.h"

#include <boost/multiprecision/cpp_int.hpp>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

using boost::multiprecision::cpp_int;

namespace {
// A probability as num / den.
struct fraction {
  cpp_int num, den;
};

// The most bits a number of the sums may have, and the most bit operations a sum may take
// (about 50 ms): beyond them a near tie stays undecided, and the caller takes the safe side.
constexpr double bits_limit = 4.0e5, work_limit = 4.0e9;

// The decimal printed for x >= 0, as a fraction with a power of ten below.
fraction decimal_of(double x) {
  char text[40];
  const auto end = std::to_chars(text, text + sizeof text, x, std::chars_format::scientific).ptr;
  const std::string s(text, end);
  const size_t e = s.find('e');
  std::string digits = s.substr(0, e);
  if (digits.size() > 1) digits.erase(1, 1);  // the decimal point after the first digit
  const int exponent = std::atoi(s.c_str() + e + 1) - int(digits.size()) + 1;
  cpp_int num(digits), ten = pow(cpp_int(10), unsigned(std::abs(exponent)));
  return exponent >= 0 ? fraction{num * ten, 1} : fraction{num, ten};
}

int sign_of(const fraction& a, const fraction& b) {
  const cpp_int left = a.num * b.den, right = b.num * a.den;
  return left < right ? -1 : left > right ? 1 : 0;
}

// The largest double whose decimal is at most f (0 <= f <= 1).
double floor_of(const fraction& f) {
  if (f.num == 0) return 0.0;
  // A quotient of exactly 53 bits, rounded down, then down past any decimal above f.
  long shift = 52 + long(msb(f.den)) - long(msb(f.num));
  auto quotient = [&] {
    return shift >= 0 ? cpp_int((f.num << shift) / f.den) : cpp_int((f.num >> -shift) / f.den);
  };
  cpp_int q = quotient();
  if (msb(q) < 52) {
    ++shift;
    q = quotient();
  }
  double x = std::ldexp(q.convert_to<double>(), int(-shift));
  while (x > 0.0 && sign_of(decimal_of(x), f) > 0) x = std::nextafter(x, 0.0);
  // The double just above may still print as a decimal at most f (0.9 for nine tenths).
  while (x < 1.0 && sign_of(decimal_of(std::nextafter(x, 2.0)), f) <= 0) x = std::nextafter(x, 2.0);
  return x;
}

// sum over j = from..to of C(n, j) a^j b^(n - j), as V_j = C(n, j) a^(j - from) builds up
// by one small product and one exact division a step, and U_k = U_(k-1) b + V_k.
cpp_int binomial_terms(int64_t n, int64_t from, int64_t to, const cpp_int& a, const cpp_int& b) {
  if (from > to) return 0;
  cpp_int v = 1;
  for (int64_t i = 0; i < from; ++i) v = v * (n - i) / (i + 1);  // C(n, from)
  cpp_int u = v;
  for (int64_t k = from + 1; k <= to; ++k) {
    v = v * a * (n - k + 1) / k;
    u = u * b + v;
  }
  return u * pow(a, unsigned(from)) * pow(b, unsigned(n - to));
}

// P(from <= Binomial(n, p) <= to) exactly, summing the shorter of the range and its outside.
std::optional<fraction> binomial_range(int64_t n, int64_t from, int64_t to, double p) {
  from = std::max<int64_t>(from, 0);
  to = std::min(to, n);
  const fraction q = decimal_of(p);
  const double bits = double(n) * double(msb(q.den) + 1);
  const int64_t inside = to - from + 1, outside = n + 1 - std::max<int64_t>(inside, 0);
  if (bits > bits_limit || double(std::min(inside, outside)) * bits > work_limit)
    return std::nullopt;
  const cpp_int a = q.num, b = q.den - q.num, all = pow(q.den, unsigned(n));
  if (inside <= 0) return fraction{0, 1};
  if (inside <= outside) return fraction{binomial_terms(n, from, to, a, b), all};
  return fraction{all - binomial_terms(n, 0, from - 1, a, b) - binomial_terms(n, to + 1, n, a, b),
                  all};
}

// x (x + 1) ... (x + k - 1).
cpp_int rising(int64_t x, int64_t k) {
  cpp_int product = 1;
  for (int64_t i = 0; i < k; ++i) product *= x + i;
  return product;
}

// P(BetaBinomial(m, alpha, beta) >= k): terms C(m, j) rising(alpha, j) rising(beta, m - j)
// over rising(alpha + beta, m).
std::optional<fraction> beta_binomial_tail(int64_t m, int64_t k, int64_t alpha, int64_t beta) {
  const double bits = double(m) * std::log2(double(alpha + beta + m));
  if (bits > bits_limit || double(m - k + 1) * bits > work_limit) return std::nullopt;
  if (k <= 0) return fraction{1, 1};
  cpp_int term = rising(alpha, k) * rising(beta, m - k);
  for (int64_t i = 0; i < k; ++i) term = term * (m - i) / (i + 1);
  cpp_int sum = term;
  for (int64_t j = k; j < m; ++j) {
    term = term * (m - j) * (alpha + j) / (j + 1) / (beta + m - j - 1);
    sum += term;
  }
  return fraction{sum, rising(alpha + beta, m)};
}

int sign_or_unknown(const std::optional<fraction>& f, double g) {
  return f ? sign_of(*f, decimal_of(g)) : exact_unknown;
}
}  // namespace

int exact_binomial_sign(int64_t n, int64_t from, int64_t to, double p, double g) {
  return sign_or_unknown(binomial_range(n, from, to, p), g);
}

double exact_binomial_floor(int64_t n, int64_t from, int64_t to, double p) {
  const auto f = binomial_range(n, from, to, p);
  return f ? floor_of(*f) : -1.0;
}

int exact_beta_binomial_sign(int64_t future, int64_t at_least, int64_t alpha, int64_t beta,
                             double g) {
  return sign_or_unknown(beta_binomial_tail(future, at_least, alpha, beta), g);
}

double exact_beta_binomial_floor(int64_t future, int64_t at_least, int64_t alpha, int64_t beta) {
  const auto f = beta_binomial_tail(future, at_least, alpha, beta);
  return f ? floor_of(*f) : -1.0;
}

double exact_complement(double g) {
  const fraction d = decimal_of(g);
  // den is a power of ten: the digits of den - num over it read back correctly rounded.
  const std::string digits = cpp_int(d.den - d.num).str();
  const std::string places = std::to_string(d.den.str().size() - 1);
  return std::strtod((digits + "e-" + places).c_str(), nullptr);
}
