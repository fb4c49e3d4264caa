// Prediction intervals: closed forms, exact rational sums and the narrowest interval.
#include "orderstat/prediction.h"

#include <gtest/gtest.h>

#include "orderstat/exact_binomial.h"

TEST(Prediction, ClosedForms) {
  for (int64_t n : {2, 10, 59, 1000, 1000000}) {
    SCOPED_TRACE(n);
    const double nd = double(n);
    // One future observation inside [X(1), X(n)].
    EXPECT_NEAR(predict_probability(n, n - 1, 1, 1), (nd - 1) / (nd + 1), 1e-15);
    // All of M inside: n (n - 1) / ((n + M) (n + M - 1)).
    for (int64_t m : {2, 10, 5000}) {
      const double md = double(m);
      const double want = nd * (nd - 1) / ((nd + md) * (nd + md - 1));
      EXPECT_NEAR(predict_probability(n, n - 1, m, m), want, 1e-11 * want) << m;
    }
  }
  EXPECT_EQ(predict_probability(10, 11, 5, 5), 1.0);  // no limits
  EXPECT_EQ(predict_probability(10, 3, 5, 0), 1.0);   // at least none
}

TEST(Prediction, ExactSums) {
  const struct {
    int64_t n, m, future, at_least;
  } cases[] = {{10, 9, 1, 1},    {10, 9, 5, 5},   {10, 9, 5, 4},    {20, 15, 10, 8},
               {59, 58, 30, 25}, {100, 2, 40, 1}, {100, 99, 80, 80}, {150, 140, 200, 185},
               {5, 1, 60, 30},   {40, 40, 7, 7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.n << " " << c.m << " " << c.future << " " << c.at_least);
    const double want = exact_beta_binomial_at_least(c.future, c.at_least, c.m, c.n - c.m + 1);
    EXPECT_NEAR(predict_probability(c.n, c.m, c.future, c.at_least), want, 1e-12 * want);
  }
}

TEST(Prediction, TheNarrowestIntervalThatReaches) {
  // One future observation lies in [X(r), X(s)] of 100 with probability (s - r) / 101: at
  // 95% that needs s - r = 96, three outside: 1 below and 2 above.
  rank_answer a = predict_choose(100, 1, 1, 0.95, rank_side::two_sided);
  ASSERT_TRUE(a.found);
  EXPECT_EQ(a.r, 2);
  EXPECT_EQ(a.s, 98);
  EXPECT_NEAR(a.confidence, 96.0 / 101.0, 1e-15);
  a = predict_choose(100, 1, 1, 0.95, rank_side::upper);
  EXPECT_EQ(a.r, 0);
  EXPECT_EQ(a.s, 96);
  a = predict_choose(100, 1, 1, 0.95, rank_side::lower);
  EXPECT_EQ(a.r, 5);
  EXPECT_EQ(a.s, 101);
  // All of 10 inside [X(1), X(n)] at 90%: n (n - 1) / ((n + 10)(n + 9)) >= 0.9 first at 186.
  EXPECT_FALSE(predict_choose(185, 10, 10, 0.9, rank_side::two_sided).found);
  a = predict_choose(186, 10, 10, 0.9, rank_side::two_sided);
  ASSERT_TRUE(a.found);
  EXPECT_EQ(a.r, 1);
  EXPECT_EQ(a.s, 186);
  // Against exact sums: it reaches g and one more outside does not.
  for (int64_t n : {30, 77})
    for (int64_t k : {3, 5}) {
      const rank_answer b = predict_choose(n, 6, k, 0.8, rank_side::two_sided);
      ASSERT_TRUE(b.found);
      const int64_t m = b.s - b.r;
      EXPECT_GE(exact_beta_binomial_at_least(6, k, m, n - m + 1), 0.8);
      EXPECT_LT(exact_beta_binomial_at_least(6, k, m - 1, n - m + 2), 0.8);
    }
}
