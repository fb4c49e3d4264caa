#include "covercal/coverage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {
// Runs coverage_confidence for level i with n and m = s - r set in the state.
double confidence_for(int16_t n, int16_t r, int16_t s, int16_t i) {
  interval_state.sizsam = n;
  interval_state.lower = r;
  interval_state.upper = s;
  interval_state.order_gap = int16_t(s - r);
  coverage_confidence(i);
  return interval_state.current_confidence;
}

std::string percent(double confidence) {
  char text[16];
  snprintf(text, sizeof text, "%5.1lf", confidence * percent_factor);
  return text;
}
}  // namespace

TEST(ContentLevels, SevenIncreasingLevels) {
  const double expected[] = {0.20, 0.40, 0.60, 0.80, 0.90, 0.95, 0.99};
  for (int i = 0; i < content_level_count; ++i) EXPECT_EQ(content_levels[i], expected[i]);
}

TEST(CoverageConfidence, SevenLevelsAsShown) {
  struct {
    int16_t n, r, s;
    const char* shown[7];
  } const cases[] = {
      {50, 0, 50, {"100.0", "100.0", "100.0", "100.0", " 99.5", " 92.3", " 39.5"}},
      {50, 1, 50, {"100.0", "100.0", "100.0", "100.0", " 96.6", " 72.1", "  8.9"}},
      {20, 5, 10, {" 63.0", "  5.1", "  0.0", "  0.0", "  0.0", "  0.0", "  0.0"}},
      {100, 5, 96, {"100.0", "100.0", "100.0", " 99.8", " 54.9", "  2.8", "  0.0"}},
      {1, 0, 1, {" 80.0", " 60.0", " 40.0", " 20.0", " 10.0", "  5.0", "  1.0"}},
      {1000, 0, 1000, {"100.0", "100.0", "100.0", "100.0", "100.0", "100.0", "100.0"}},
  };
  for (const auto& c : cases)
    for (int16_t i = 0; i < content_level_count; ++i)
      EXPECT_EQ(percent(confidence_for(c.n, c.r, c.s, i)), c.shown[i])
          << "n=" << c.n << " r=" << c.r << " s=" << c.s << " level " << i;
}

TEST(CoverageConfidence, ValuesAndEarlyStops) {
  struct {
    int16_t n, r, s, i;
    double value, tolerance;
  } const cases[] = {
      // Upward sum passes 0.9995 at k = 243: the partial sum, not the full ~1.
      {1000, 300, 700, 0, 0.999613, 5e-7},
      // Upward, all 400 terms.
      {1000, 300, 700, 1, 0.488, 5e-4},
      // Downward sum falls below 0.0005 at k = 92: the partial sum, above the exact value.
      {100, 0, 60, 3, 0.000278, 5e-7},
      {100, 0, 60, 2, 0.457, 5e-4},
      // Five upward terms; far below the downward stop but summed exactly.
      {20, 5, 10, 2, 0.000317, 5e-7},
      // One downward term: 1 - 0.99^1000.
      {1000, 0, 1000, 6, 0.999957, 5e-7},
      {50, 0, 50, 6, 0.39499393286246365, 1e-14},
  };
  for (const auto& c : cases)
    EXPECT_NEAR(confidence_for(c.n, c.r, c.s, c.i), c.value, c.tolerance)
        << "n=" << c.n << " r=" << c.r << " s=" << c.s << " level " << c.i;
}

TEST(CoverageConfidence, DoublyUnboundedLeavesResultAlone) {
  interval_state.current_confidence = 0.123;
  EXPECT_EQ(confidence_for(50, 0, 51, 3), 0.123);
}

TEST(CoverageConfidence, DownwardSumRoundingBelowZeroEndsAtZero) {
  // The last subtraction of these downward sums leaves about -1e-16.
  const int16_t cases[][4] = {{21, 0, 11, 6}, {41, 0, 21, 5}, {42, 0, 22, 5}};
  for (const auto& c : cases)
    EXPECT_EQ(confidence_for(c[0], c[1], c[2], c[3]), 0.0) << "n=" << c[0] << " s=" << c[2];
}
