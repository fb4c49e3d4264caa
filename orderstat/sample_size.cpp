#include "orderstat/sample_size.h"

#include <algorithm>

#include "orderstat/numerics.h"

size_answer size_search(double c, double g, int64_t below, int64_t above, int64_t limit) {
  // The gaps the interval leaves out: those below X(r), r = below + 1, and above X(s).
  const int64_t gaps = (below >= 0 ? below + 1 : 0) + (above >= 0 ? above + 1 : 0);
  // The confidence rises with n for a fixed number left outside, so bracket the answer by
  // doubling and then bisect: a few dozen evaluations even for answers in the millions.
  auto reaches = [&](int64_t n) { return n >= gaps && order_reaches(n, n + 1 - gaps, c, g); };
  auto answer = [&](bool found, int64_t n) {
    const rank_answer a{true, below >= 0 ? below + 1 : 0, above >= 0 ? n - above : n + 1,
                        order_confidence_floor(n, n + 1 - gaps, c)};
    return size_answer{found, n, a};
  };
  int64_t bad = gaps - 1, good = std::max<int64_t>(gaps, 1);
  while (good > limit || !reaches(good)) {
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
