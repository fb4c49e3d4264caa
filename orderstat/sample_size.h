// Sample-size search: the smallest n whose interval reaches a content at a confidence.
#pragma once
#include <cstdint>

#include "orderstat/rank_choice.h"

// The largest sample size the search goes to.
constexpr int64_t size_limit = 1000000000;

// The smallest n, at most `limit`, for which the interval with `below` observations under
// its lower limit and `above` over its upper one (-1: no limit on that side) holds content c
// with confidence g. found is false when no such n exists up to the limit; r, s and
// confidence then describe the limit itself.
struct size_answer {
  bool found;
  int64_t n;
  rank_answer ranks;
};
size_answer size_search(double c, double g, int64_t below, int64_t above,
                        int64_t limit = size_limit);
