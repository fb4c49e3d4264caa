// The exact yardstick itself, checked against closed forms.
#include "orderstat/exact_binomial.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(ExactBinomial, ClosedForms) {
  EXPECT_EQ(exact_binomial_cdf(3, 1, 1, 2, false), 0.5);  // (1 + 3) / 8
  // All successes; pow works on 0.95 rounded to a double, 59 times the error of 0.95.
  EXPECT_NEAR(exact_binomial_cdf(59, 58, 95, 100, true), std::pow(0.95, 59), 59 * 5e-17);
  EXPECT_DOUBLE_EQ(exact_binomial_cdf(10, 0, 1, 10, false), std::pow(0.9, 10));
  // The two tails of one distribution add up to one.
  EXPECT_DOUBLE_EQ(
      exact_binomial_cdf(200, 37, 17, 100, false) + exact_binomial_cdf(200, 37, 17, 100, true),
      1.0);
}

TEST(ExactBinomial, ComparesWithDecimals) {
  EXPECT_EQ(exact_binomial_compare(1, 0, 0, "0.1", "0.9"), 0);         // 1 - 1/10
  EXPECT_EQ(exact_binomial_compare(1, 0, 0, "0.1", "0.9000001"), -1);
  EXPECT_EQ(exact_binomial_compare(2, 1, 1, "5e-1", "0.5"), 0);        // 2 / 4
  EXPECT_EQ(exact_binomial_compare(3, 0, 2, "0.5", "1e-300"), 1);
}
