// Picking two order statistics out of the values by selection, without a full sort.
#pragma once
#include <cstdint>

// X(r) and X(s) of the values and how many values equal each.
struct selected_limits {
  double lower, upper;               // valid when r >= 1, and when s <= n
  int64_t lower_equal, upper_equal;  // values equal to the limit, the limit itself included
};

// Rearranges values[0..n) and returns X(r) and X(s) (1-based; r = 0 and s = n + 1 are none).
// Large inputs are searched by several threads.
selected_limits select_limits(double* values, int64_t n, int64_t r, int64_t s);
