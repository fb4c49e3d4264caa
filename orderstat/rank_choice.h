// Choice of order statistics: the narrowest interval of n that reaches a confidence.
#pragma once
#include <cstdint>
#include <functional>

// Which limits an interval has.
enum class rank_side { two_sided, upper, lower };

// An interval [X(r), X(s)] of n; r = 0 is no lower limit, s = n + 1 no upper limit. It has
// r - 1 observations below it and n - s above it.
struct rank_answer {
  bool found;         // false when no interval of this kind reaches the confidence
  int64_t r, s;       // the order statistics
  double confidence;  // the confidence (or probability) the interval reaches
};

// Observations below and above [X(r), X(s)] of n; -1 where there is no limit on that side.
int64_t ranks_below(int64_t r);
int64_t ranks_above(int64_t n, int64_t s);

// The interval that leaves `outside` observations out, split as evenly as possible for
// two-sided intervals (an odd one goes above).
rank_answer ranks_split(int64_t n, int64_t outside, rank_side side);
// The interval of n that leaves the most observations out, split as ranks_split does,
// while reaches(s - r) still holds, reaches falling as s - r does; found false when
// even the widest does not reach. Its confidence is left for the caller.
rank_answer ranks_most_outside(int64_t n, rank_side side, const std::function<bool(int64_t)>& reaches);
// The interval of n that leaves the most observations out while content c still has
// confidence g.
rank_answer ranks_choose(int64_t n, double c, double g, rank_side side);

// The smallest k whose X(k) of n lies above the p-quantile with confidence g (found false
// when even X(n) does not).
rank_answer ranks_percentile(int64_t n, double p, double g);
