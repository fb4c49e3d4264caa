// Selection: the order statistics and their ties as a full sort gives them, from one
// thread and from several, whatever the order and the ties of the values.
#include "orderstat/selection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

TEST(Selection, AsAFullSortGivesThem) {
  const int64_t n = int64_t(1) << 21;  // large enough for the threads
  std::mt19937_64 random(7);
  std::normal_distribution<double> normal(0.0, 1.0);
  struct {
    const char* name;
    std::vector<double> values;
  } inputs[] = {{"normal", {}}, {"sorted", {}}, {"descending", {}}, {"few values", {}},
                {"all equal", {}}};
  for (int64_t i = 0; i < n; ++i) {
    inputs[0].values.push_back(normal(random));
    inputs[1].values.push_back(double(i));
    inputs[2].values.push_back(double(n - i));
    inputs[3].values.push_back(double(random() % 5));
    inputs[4].values.push_back(2.5);
  }
  const int64_t ranks[][2] = {{1, n}, {0, n}, {1, n + 1}, {5243, n - 5243}, {n / 2, n / 2 + 1},
                              {0, 17}, {n - 3, n + 1}};
  for (auto& input : inputs) {
    std::vector<double> sorted = input.values;
    std::sort(sorted.begin(), sorted.end());
    for (const auto& [r, s] : ranks) {
      SCOPED_TRACE(testing::Message() << input.name << " r=" << r << " s=" << s);
      std::vector<double> work = input.values;
      const selected_limits l = select_limits(work.data(), n, r, s);
      if (r >= 1) {
        const double want = sorted[size_t(r - 1)];
        EXPECT_EQ(l.lower, want);
        EXPECT_EQ(l.lower_equal, std::count(sorted.begin(), sorted.end(), want));
      }
      if (s <= n) {
        const double want = sorted[size_t(s - 1)];
        EXPECT_EQ(l.upper, want);
        EXPECT_EQ(l.upper_equal, std::count(sorted.begin(), sorted.end(), want));
      }
    }
  }
}
