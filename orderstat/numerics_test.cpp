// Confidences and contents against exact rational sums, in both tails.
#include "orderstat/numerics.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#include "orderstat/exact_binomial.h"

namespace {
struct exact_case {
  int64_t n, r, s;  // the interval [X(r), X(s)]
  int64_t a, d;     // the content a / d
};

// Small and large n, both one-sided and two-sided, confidences near 0, near 1 and between.
const exact_case exact_cases[] = {
    {1, 0, 1, 1, 2},          {20, 5, 10, 3, 5},        {50, 0, 50, 99, 100},
    {50, 1, 50, 95, 100},     {59, 0, 59, 95, 100},     {93, 1, 93, 95, 100},
    {100, 5, 96, 9, 10},      {100, 0, 60, 4, 5},       {124, 1, 123, 95, 100},
    {153, 2, 151, 95, 100},   {200, 3, 190, 1, 2},      {500, 1, 500, 999, 1000},
    {1000, 300, 700, 2, 5},   {1000, 300, 700, 1, 5},   {1000, 0, 1000, 99, 100},
    {1000, 10, 991, 99, 100}, {2000, 1, 2000, 1, 1000}, {2000, 0, 1990, 999, 1000},
    {3000, 1000, 2000, 1, 3},
};

double relative_error(double got, double exact) {
  return exact == 0.0 ? std::fabs(got) : std::fabs(got - exact) / exact;
}
}  // namespace

TEST(OrderNumerics, ConfidenceAndRiskMatchExactSums) {
  for (const auto& c : exact_cases) {
    SCOPED_TRACE(testing::Message()
                 << "n=" << c.n << " r=" << c.r << " s=" << c.s << " c=" << c.a << "/" << c.d);
    const int64_t m = c.s - c.r;
    const double content = double(c.a) / double(c.d);
    // The content as a double is not exactly a / d; the exact sums use a / d itself, so the
    // comparison allows for the shift that this difference of at most half an ulp makes.
    const double conf = exact_binomial_cdf(c.n, m - 1, c.a, c.d, false);
    const double risk = exact_binomial_cdf(c.n, m - 1, c.a, c.d, true);
    EXPECT_LE(relative_error(order_confidence(c.n, m, content), conf), 1e-12) << conf;
    EXPECT_LE(relative_error(order_risk(c.n, m, content), risk), 1e-12) << risk;
  }
}

TEST(OrderNumerics, ContentIsTheLargestThatReachesTheConfidence) {
  const double confidences[] = {0.05, 0.5, 0.9, 0.95, 0.999, 1.0 - 1e-9};
  for (const auto& c : exact_cases) {
    const int64_t m = c.s - c.r;
    for (double g : confidences) {
      SCOPED_TRACE(testing::Message() << "n=" << c.n << " m=" << m << " g=" << g);
      const double content = order_content(c.n, m, g);
      EXPECT_TRUE(order_reaches(c.n, m, content, g));
      // A hair more content no longer reaches it: the answer is the root, not a safe guess.
      const double more = content + 1e-10 * (1.0 - content);
      if (content > 0.0) {
        EXPECT_FALSE(order_reaches(c.n, m, more, g)) << content;
      }
    }
  }
}

TEST(OrderNumerics, UnboundedIntervalHoldsEverything) {
  EXPECT_EQ(order_confidence(10, 11, 0.99), 1.0);
  EXPECT_EQ(order_risk(10, 11, 0.99), 0.0);
  EXPECT_EQ(order_content(10, 11, 0.99), 1.0);
}

TEST(OrderNumerics, LargeSamplesKeepTheirTails) {
  // n = 10^7 and [X(1), X(n)] (two left out) at 99.995% content: the risk is
  // P(Binomial(n, p) <= 1) = (1 - p)^(n - 1) (1 - p + n p) with p = 5e-5, about e^-494,
  // far below what 1 - confidence could show.
  const int64_t n = 10000000;
  const double p = 1.0 - 0.99995;
  const double expected = double(n - 1) * std::log1p(-p) + std::log(1.0 - p + double(n) * p);
  const double risk = order_risk(n, n - 1, 0.99995);
  ASSERT_GT(risk, 0.0);
  EXPECT_NEAR(std::log(risk), expected, 1e-9);
  EXPECT_EQ(order_confidence(n, n - 1, 0.99995), 1.0);
}

namespace {
// The decimal the program prints for x.
std::string decimal_text(double x) {
  char text[40];
  return std::string(text, std::to_chars(text, text + sizeof text, x).ptr);
}
}  // namespace

TEST(OrderNumerics, ContentsHoldTheirConfidenceExactly) {
  // The printed content reaches the confidence in exact arithmetic, and the next double up
  // does not: the answer is safe and no lower than it must be. The first cases once ended
  // in a root finder's error, or a unit in the last place too high.
  struct {
    int64_t n, m;
    const char* g;
  } cases[] = {{10, 1, "0.5"},    {59, 58, "1e-300"}, {1000, 999, "1e-20"}, {1, 1, "0.5"},
               {2, 1, "0.75"},    {59, 59, "0.9"},    {93, 92, "0.95"},     {10, 5, "0.99"},
               {20, 3, "0.05"},   {3, 2, "0.1"},      {50, 49, "0.999999"}, {100, 95, "0.5"},
               {7, 7, "1e-300"},  {93, 1, "0.9"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "n=" << c.n << " m=" << c.m << " g=" << c.g);
    const double content = order_content(c.n, c.m, std::strtod(c.g, nullptr));
    const std::string shown = decimal_text(content);
    EXPECT_GE(exact_binomial_compare(c.n, 0, c.m - 1, shown.c_str(), c.g), 0) << shown;
    const double up = std::nextafter(content, 2.0);
    if (up < 1.0) {
      EXPECT_LT(exact_binomial_compare(c.n, 0, c.m - 1, decimal_text(up).c_str(), c.g), 0);
    }
  }
}

TEST(OrderNumerics, ConfidenceReachedIsRoundedDownExactly) {
  // Never above the exact confidence at the content's decimal, equal to it where it is a
  // double's decimal (nine tenths), and the next double up is above it.
  struct {
    int64_t n, m;
    const char* p;
  } cases[] = {{1, 1, "0.1"},  {2, 2, "0.5"},  {93, 92, "0.95"}, {59, 59, "0.95"},
               {120, 115, "0.9"}, {10, 3, "0.3"}, {1000, 990, "0.99"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "n=" << c.n << " m=" << c.m << " p=" << c.p);
    const double reached = order_confidence_floor(c.n, c.m, std::strtod(c.p, nullptr));
    EXPECT_GE(exact_binomial_compare(c.n, 0, c.m - 1, c.p, decimal_text(reached).c_str()), 0);
    const std::string up = decimal_text(std::nextafter(reached, 2.0));
    EXPECT_LT(exact_binomial_compare(c.n, 0, c.m - 1, c.p, up.c_str()), 0) << up;
  }
  EXPECT_EQ(order_confidence_floor(1, 1, 0.1), 0.9);
}
