// Quantile intervals: the known value, the rule's choice against exact sums over every pair
// of ranks, and large samples.
#include "orderstat/quantile_ranks.h"

#include <gtest/gtest.h>

#include "orderstat/exact_binomial.h"

namespace {
// The rule applied to every interval, with exact confidences: for two-sided the smallest
// s - r, then the highest confidence, then the smaller r.
rank_answer brute_force(int64_t n, int64_t a, int64_t d, double g, rank_side side) {
  rank_answer best{false, 0, n + 1, 0.0};
  for (int64_t r = side == rank_side::upper ? 0 : 1; r <= n; ++r) {
    for (int64_t s = r + 1; s <= n + 1; ++s) {
      if ((side == rank_side::upper) != (r == 0) || (side == rank_side::lower) != (s == n + 1))
        continue;
      const double conf = exact_binomial_range(n, r, s - 1, a, d);
      if (conf < g) continue;
      const bool better = !best.found ||
                          (side == rank_side::two_sided
                               ? s - r < best.s - best.r ||
                                     (s - r == best.s - best.r && conf > best.confidence)
                               : side == rank_side::upper ? s < best.s : r > best.r);
      if (better) best = {true, r, s, conf};
    }
  }
  return best;
}
}  // namespace

TEST(QuantileRanks, MedianOfTen) {
  const rank_answer a = quantile_choose(10, 0.5, 0.95, rank_side::two_sided);
  ASSERT_TRUE(a.found);
  EXPECT_EQ(a.r, 2);
  EXPECT_EQ(a.s, 9);
  EXPECT_EQ(a.confidence, 1002.0 / 1024.0);  // 1 - 2 (1 + 10) / 2^10
  // Five observations cannot bound the median at 95%: [X(1), X(5)] holds it with 30/32.
  EXPECT_FALSE(quantile_choose(5, 0.5, 0.95, rank_side::two_sided).found);
  EXPECT_TRUE(quantile_choose(6, 0.5, 0.95, rank_side::two_sided).found);
}

TEST(QuantileRanks, TheRuleOverEveryPairOfRanks) {
  const struct {
    int64_t a, d;
  } levels[] = {{1, 2}, {1, 10}, {9, 10}, {3, 4}, {1, 3}};
  for (int64_t n : {2, 7, 10, 23, 40})
    for (const auto& p : levels)
      for (double g : {0.3, 0.5, 0.9, 0.95, 0.99})
        for (rank_side side : {rank_side::two_sided, rank_side::upper, rank_side::lower}) {
          SCOPED_TRACE(testing::Message() << "n=" << n << " p=" << p.a << "/" << p.d
                                          << " g=" << g << " side=" << int(side));
          const double level = double(p.a) / double(p.d);
          const rank_answer want = brute_force(n, p.a, p.d, g, side);
          const rank_answer got = quantile_choose(n, level, g, side);
          ASSERT_EQ(got.found, want.found);
          if (!want.found) continue;
          EXPECT_EQ(got.r, want.r);
          EXPECT_EQ(got.s, want.s);
          EXPECT_NEAR(got.confidence, want.confidence, 1e-13 * want.confidence);
        }
}

TEST(QuantileRanks, LargeSamples) {
  for (const auto& [n, p] : {std::pair<int64_t, double>{1000000, 0.5}, {1000000000, 0.001},
                             {1000000000, 0.999999}, {100000, 0.01}}) {
    SCOPED_TRACE(testing::Message() << "n=" << n << " p=" << p);
    const rank_answer a = quantile_choose(n, p, 0.95, rank_side::two_sided);
    ASSERT_TRUE(a.found);
    EXPECT_GE(a.confidence, 0.95);
    // No interval one narrower reaches it, wherever it starts near the chosen one.
    for (int64_t r = a.r - 3; r <= a.r + 3; ++r)
      EXPECT_LT(quantile_confidence(n, r, r + a.s - a.r - 1, p), 0.95) << r;
    // Neighbours of the same width hold the quantile no more often; the answer's confidence
    // is rounded down, so compare the values as computed.
    const double chosen = quantile_confidence(n, a.r, a.s, p);
    EXPECT_LE(a.confidence, chosen);
    EXPECT_GE(chosen, quantile_confidence(n, a.r - 1, a.s - 1, p));
    EXPECT_GE(chosen, quantile_confidence(n, a.r + 1, a.s + 1, p));
  }
  // The median of a million: about 1.96 standard deviations of Binomial(n, 1/2) each side.
  const rank_answer m = quantile_choose(1000000, 0.5, 0.95, rank_side::two_sided);
  EXPECT_NEAR(double(m.s - m.r), 2 * 1.96 * 500, 4);
  // A symmetric law: as many below as above, or, where the width allows no centred
  // interval, the two mirror images tie and the smaller r wins.
  const int64_t below = m.r - 1, above = 1000000 - m.s;
  EXPECT_TRUE(below == above || below + 1 == above) << below << " " << above;
}
