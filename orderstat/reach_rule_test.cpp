// The rule for reaching a level: estimates decide clear cases, exact sums the near ties,
// and an undecided near tie is not reached.
#include "orderstat/reach_rule.h"

#include <gtest/gtest.h>

#include <cmath>

#include "orderstat/exact_sums.h"

TEST(ReachRule, NearTiesGoToTheExactSign) {
  const double nan = std::nan("");
  struct {
    prob_estimate p;
    double g;
    int exact;  // what the exact sum says; 9: must not be asked
    bool reaches;
  } cases[] = {
      {{0.96, 0.04, 1e-10}, 0.95, 9, true},
      {{0.94, 0.06, 1e-10}, 0.95, 9, false},
      {{0.3, nan, 1e-10}, 0.2, 9, true},
      {{0.9, 0.1, 1e-10}, 0.9, 0, true},  // an exact tie reaches
      {{0.9, 0.1, 1e-10}, 0.9, -1, false},
      {{0.9, 0.1, 1e-10}, 0.9, exact_unknown, false},  // undecided: the safe side
      {{0.5 + 1e-12, nan, 1e-10}, 0.5, -1, false},  // within the bound the estimate is no proof
      {{1e-300, 1.0, 1e-10}, 1e-300, 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.p.value << " vs " << c.g);
    bool asked = false;
    const bool got = prob_reaches(c.p, c.g, [&] {
      asked = true;
      return c.exact;
    });
    EXPECT_EQ(got, c.reaches);
    EXPECT_EQ(asked, c.exact != 9);
  }
}

TEST(ReachRule, FloorsNeverExceedTheEstimateLessItsBound) {
  const double nan = std::nan("");
  EXPECT_EQ(prob_floor({0.9, 0.1, 1e-10}, [] { return 0.9; }), 0.9);
  const double low = prob_floor({0.9, nan, 1e-10}, [] { return -1.0; });
  EXPECT_LE(low, 0.9 * (1 - 1e-10));
  EXPECT_GT(low, 0.9 * (1 - 2e-10));
  EXPECT_LT(prob_floor({1.0, 1e-30, 1e-10}, [] { return -1.0; }), 1.0);
  EXPECT_THROW(prob_floor({nan, nan, 1e-10}, [] { return -1.0; }), numeric_fault);
}
