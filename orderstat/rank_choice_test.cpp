// Rank choice: the most observations outside that still reaches the confidence, and its split.
#include "orderstat/rank_choice.h"

#include <gtest/gtest.h>

#include <cmath>

#include "orderstat/numerics.h"

// Both order_reaches checks matter: the chosen span s - r must pass and a span one shorter must
// fail. As the confidence falls with the span, the pair pins the choice to the very edge; for 93
// at 95/95 that edge is span 92, with nothing outside.
TEST(RankChoice, TheNarrowestIntervalThatStillReaches) {
  struct {
    int64_t n;
    double c, g;
    rank_side side;
    int64_t r, s;
  } cases[] = {
      {120, 0.90, 0.95, rank_side::two_sided, 3, 117},  // 5 outside: 2 below, 3 above
      {120, 0.90, 0.95, rank_side::upper, 0, 114},     {120, 0.90, 0.95, rank_side::lower, 7, 121},
      {93, 0.95, 0.95, rank_side::two_sided, 1, 93},   {59, 0.95, 0.95, rank_side::upper, 0, 59},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "n=" << c.n);
    const rank_answer a = ranks_choose(c.n, c.c, c.g, c.side);
    ASSERT_TRUE(a.found);
    EXPECT_EQ(a.r, c.r);
    EXPECT_EQ(a.s, c.s);
    EXPECT_TRUE(order_reaches(c.n, a.s - a.r, c.c, c.g));
    EXPECT_FALSE(order_reaches(c.n, a.s - a.r - 1, c.c, c.g));
  }
}

TEST(RankChoice, TooSmallSamples) {
  // With nothing above X(58) the confidence is 1 - 0.95^58, about 94.9%, just short of g; 59
  // observations give 95.2%.
  EXPECT_FALSE(ranks_choose(58, 0.95, 0.95, rank_side::upper).found);
  EXPECT_FALSE(ranks_choose(92, 0.95, 0.95, rank_side::two_sided).found);
  EXPECT_FALSE(ranks_choose(1, 0.5, 0.1, rank_side::two_sided).found);  // needs two limits
}

TEST(RankChoice, MillionObservations) {
  const int64_t n = 1000000;
  const rank_answer a = ranks_choose(n, 0.99, 0.95, rank_side::two_sided);
  ASSERT_TRUE(a.found);
  EXPECT_TRUE(order_reaches(n, a.s - a.r, 0.99, 0.95));
  EXPECT_FALSE(order_reaches(n, a.s - a.r - 1, 0.99, 0.95));
  const int64_t below = ranks_below(a.r), above = ranks_above(n, a.s);
  // ranks_split puts outside / 2 below and the rest above, so the two counts are equal or differ
  // by one.
  EXPECT_TRUE(above == below || above == below + 1) << below << " " << above;  // odd one above
}

// For 3 outside of 20, below = 3 / 2 = 1, so r = 2 and s = 20 - (3 - 1) = 18. A side without a
// limit reports -1, which keeps it apart from a limit with 0 observations beyond it.
TEST(RankChoice, SplitOfTheObservationsOutside) {
  struct {
    int64_t outside;
    rank_side side;
    int64_t r, s, below, above;
  } cases[] = {
      {0, rank_side::two_sided, 1, 20, 0, 0},  {3, rank_side::two_sided, 2, 18, 1, 2},
      {4, rank_side::two_sided, 3, 18, 2, 2},  {0, rank_side::upper, 0, 20, -1, 0},
      {2, rank_side::upper, 0, 18, -1, 2},     {2, rank_side::lower, 3, 21, 2, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.outside << " side " << int(c.side));
    const rank_answer a = ranks_split(20, c.outside, c.side);
    EXPECT_EQ(a.r, c.r);
    EXPECT_EQ(a.s, c.s);
    EXPECT_EQ(ranks_below(a.r), c.below);
    EXPECT_EQ(ranks_above(20, a.s), c.above);
  }
}

TEST(RankChoice, PercentileBound) {
  // The dialogue's sweep for level 95 and n = 59: X(59) at 95.2%, X(58) at 80.1%.
  rank_answer a = ranks_percentile(59, 0.95, 0.95);
  ASSERT_TRUE(a.found);
  EXPECT_EQ(a.s, 59);
  EXPECT_NEAR(a.confidence, 1.0 - std::pow(0.95, 59), 1e-15);
  a = ranks_percentile(59, 0.95, 0.8);
  EXPECT_EQ(a.s, 58);
  // Even the largest of 58 holds only 94.9%, so the search stops at its first check.
  EXPECT_FALSE(ranks_percentile(58, 0.95, 0.95).found);
  // Level 50, n = 10: X(7) holds 82.8%, X(8) 94.5%.
  EXPECT_EQ(ranks_percentile(10, 0.5, 0.9).s, 8);
  // P(Binomial(10, 1/2) <= 6) = 848/1024, about 0.828, so rank 7 passes 0.8 but not 0.9.
  EXPECT_EQ(ranks_percentile(10, 0.5, 0.8).s, 7);
}
