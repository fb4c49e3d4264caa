#include "orderstat/sample_size.h"

#include <algorithm>

#include "orderstat/numerics.h"

size_answer size_search(double c, double g, int64_t below, int64_t above, int64_t limit) {
  const int64_t outside = below + above;
  // The confidence rises with n for a fixed number left outside, so bracket the answer by
  // doubling and then bisect: a few dozen evaluations even for answers in the millions.
  auto reaches = [&](int64_t n) { return order_reaches(n, n + 1 - outside, c, g); };
  auto answer = [&](bool found, int64_t n) {
    rank_answer a{true, below, n + 1 - above, outside, order_confidence(n, n + 1 - outside, c)};
    return size_answer{found, n, a};
  };
  int64_t bad = outside - 1, good = std::max<int64_t>(outside, 1);
  while (!reaches(good)) {
    if (good >= limit) return answer(false, limit);
    bad = good;
    good = std::min(limit, good * 2);
  }
  while (good - bad > 1) {
    const int64_t mid = bad + (good - bad) / 2;
    (reaches(mid) ? good : bad) = mid;
  }
  return answer(true, good);
}
