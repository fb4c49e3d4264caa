/*
 * Checks the log coefficient and the term built on it against known values, powers and symmetry.
 * The terms take ln p and ln(1 - p), which the tests work out from p themselves. Most comparisons
 * allow a rounding error scaled to the expected value; exact equality is kept for results that
 * involve no rounding difference.
 */
#include "common/binomial.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(LogBinomialCoefficient, EndsAndOutsideAreExactlyZero) {
  const int16_t cases[][2] = {{5, 0}, {5, 5}, {5, -1}, {5, 6}, {1000, 0}, {1000, 1000}, {1, 1}};
  for (const auto& c : cases)
    EXPECT_EQ(log_binomial_coefficient(c[0], c[1]), 0.0) << "n=" << c[0] << " k=" << c[1];
}

TEST(LogBinomialCoefficient, InteriorValues) {
  struct {
    int16_t n, k;
    double expected;
  } const cases[] = {
      {5, 2, std::log(10.0)},   {5, 3, std::log(10.0)},    {10, 7, std::log(120.0)},
      {10, 3, std::log(120.0)}, {10, 5, std::log(252.0)},  {1000, 1, std::log(1000.0)},
      {1000, 999, std::log(1000.0)}, {60, 30, std::log(118264581564861424.0)},
  };
  for (const auto& c : cases)
    EXPECT_NEAR(log_binomial_coefficient(c.n, c.k), c.expected, 1e-12 * (1 + c.expected))
        << "n=" << c.n << " k=" << c.k;
  EXPECT_NEAR(log_binomial_coefficient(5, 2), 2.302585, 1e-6);
  EXPECT_NEAR(log_binomial_coefficient(10, 7), 4.787492, 1e-6);
  // Exact equality holds because k = 7 is folded to 10 - 7 = 3, so both calls add up the same
  // logarithms.
  EXPECT_EQ(log_binomial_coefficient(10, 7), log_binomial_coefficient(10, 3));
}

TEST(BinomialTerm, EndTermsArePowers) {
  for (double p : {0.2, 0.5, 0.95}) {
    const double lp = std::log(p), lq = std::log(1.0 - p);
    for (int16_t n : {1, 7, 50}) {
      // The tolerance is relative because 0.05 to the power 50 is about 1e-65, where a fixed
      // tolerance would accept 0.
      EXPECT_NEAR(binomial_term(n, 0, lp, lq), std::pow(1.0 - p, n), 1e-13 * std::pow(1.0 - p, n));
      EXPECT_NEAR(binomial_term(n, n, lp, lq), std::pow(p, n), 1e-13 * std::pow(p, n));
    }
    EXPECT_NEAR(binomial_term(1, 1, lp, lq), p, 1e-15);
    EXPECT_NEAR(binomial_term(1, 0, lp, lq), 1.0 - p, 1e-15);
  }
}

TEST(BinomialTerm, MiddleTermsAndMirrorSymmetry) {
  const double p = 0.3, lp = std::log(p), lq = std::log(1.0 - p);
  EXPECT_NEAR(binomial_term(5, 2, lp, lq), 10 * 0.09 * 0.343, 1e-14);
  // k successes are 100 - k failures, so swapping the two logarithms along with k must give the
  // same probability.
  for (int16_t k : {1, 17, 40, 63, 99})
    EXPECT_NEAR(binomial_term(100, k, lp, lq), binomial_term(100, int16_t(100 - k), lq, lp),
                1e-12 * binomial_term(100, k, lp, lq))
        << "k=" << k;
}

TEST(BinomialTerm, FarTailUnderflowsToZero) {
  const double lp = std::log(0.99), lq = std::log(0.01);
  EXPECT_EQ(binomial_term(1000, 0, lp, lq), 0.0);
  // The exponent is about 690 - 2303 - 5 = -1618, and exp already gives 0.0 below about -746.
  EXPECT_EQ(binomial_term(1000, 500, lp, lq), 0.0);
  EXPECT_GT(binomial_term(1000, 990, lp, lq), 0.1);
}
