// Sample sizes: the textbook values, minimality for large answers, agreement with ranks.
#include "orderstat/sample_size.h"

#include <gtest/gtest.h>

#include "orderstat/numerics.h"
#include "orderstat/rank_choice.h"

namespace {
struct known_size {
  double content, confidence;
  int64_t below, above, n;
};

// Observations below and above the interval; -1 is no limit on that side.
const known_size known_sizes[] = {
    {0.95, 0.95, -1, 0, 59}, {0.95, 0.95, 0, 0, 93},  {0.95, 0.95, -1, 1, 93},
    {0.95, 0.95, 0, 1, 124}, {0.95, 0.95, 1, 1, 153}, {0.90, 0.95, -1, 0, 29},
    {0.90, 0.95, 0, 0, 46},  {0.90, 0.95, 1, -1, 46},
};
}  // namespace

// For 0.95/0.95 with 0 and 0 outside, two gaps are left out, so the search starts at n = 2,
// doubles to 128, the first size that reaches, and bisects between 64 and 128 down to 93.
TEST(SampleSize, KnownValues) {
  for (const auto& k : known_sizes) {
    SCOPED_TRACE(testing::Message()
                 << k.content << "/" << k.confidence << " " << k.below << "+" << k.above);
    const size_answer a = size_search(k.content, k.confidence, k.below, k.above);
    ASSERT_TRUE(a.found);
    EXPECT_EQ(a.n, k.n);
    EXPECT_EQ(ranks_below(a.ranks.r), k.below);
    EXPECT_EQ(ranks_above(a.n, a.ranks.s), k.above);
    EXPECT_GE(a.ranks.confidence, k.confidence);
  }
}

TEST(SampleSize, LargeAnswersAreTheSmallestThatReach) {
  // The last field, n, is not read in this test; minimality is checked through order_reaches
  // instead.
  const known_size cases[] = {{0.999, 0.999, -1, 0, 0},
                              {0.99, 0.99, 4, 4, 0},
                              {0.9999, 0.999, 19, 19, 0},
                              {0.999999, 0.9, 0, 0, 0}};
  for (const auto& k : cases) {
    const size_answer a = size_search(k.content, k.confidence, k.below, k.above);
    ASSERT_TRUE(a.found);
    const int64_t m = a.ranks.s - a.ranks.r;
    EXPECT_TRUE(order_reaches(a.n, m, k.content, k.confidence));
    // The number outside stays fixed here, so taking one observation away shortens the span as
    // well: n - 1 goes with m - 1.
    EXPECT_FALSE(order_reaches(a.n - 1, m - 1, k.content, k.confidence)) << a.n;
  }
  EXPECT_EQ(size_search(0.999, 0.999, -1, 0).n, 6905);  // ln 0.001 / ln 0.999, rounded up
}

TEST(SampleSize, NoneWithinTheLimit) {
  // Twenty gaps are left out, so the sizes tried are 20, 40 and so on to 640, then 1000, where
  // doubling is capped and the search gives up.
  const size_answer a = size_search(0.9999999, 0.9999, 9, 9, 1000);
  EXPECT_FALSE(a.found);
  EXPECT_EQ(a.n, 1000);
}

// The round trip holds because one more observation raises the count outside the content by at
// most one: if n - 1 fails with out left outside, n fails with out + 1, so ranks_choose can't
// leave out more.
TEST(SampleSize, RanksGiveBackWhatSizeReported) {
  const double contents[] = {0.5, 0.9, 0.95, 0.99, 0.999};
  const double confidences[] = {0.5, 0.9, 0.95, 0.99, 0.999};
  for (double c : contents)
    for (double g : confidences)
      for (int64_t out = 0; out <= 12; ++out) {
        SCOPED_TRACE(testing::Message() << c << "/" << g << " outside " << out);
        // Two-sided with the even split, and one-sided upper and lower.
        struct {
          // The two-sided counts must follow the split in ranks_split, or r and s would differ
          // even with equal spans; out = 5 gives 2 below and 3 above.
          int64_t below, above;
          rank_side side;
        } forms[] = {{out / 2, out - out / 2, rank_side::two_sided},
                     {-1, out, rank_side::upper},
                     {out, -1, rank_side::lower}};
        for (const auto& f : forms) {
          const size_answer a = size_search(c, g, f.below, f.above);
          ASSERT_TRUE(a.found);
          const rank_answer back = ranks_choose(a.n, c, g, f.side);
          ASSERT_TRUE(back.found);
          EXPECT_EQ(back.r, a.ranks.r);
          EXPECT_EQ(back.s, a.ranks.s);
          // Exact equality is fair, since both sides call order_confidence with the same n, span
          // and c.
          EXPECT_EQ(back.confidence, a.ranks.confidence);
        }
      }
}
