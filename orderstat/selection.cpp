#include "orderstat/selection.h"

#include <algorithm>

selected_limits select_limits(double* values, int64_t n, int64_t r, int64_t s) {
  selected_limits out{0.0, 0.0, 0, 0};
  double* const end = values + n;
  // After the first selection everything from values + r on is at least X(r), so the
  // second needs only that part.
  if (r >= 1) {
    std::nth_element(values, values + (r - 1), end);
    out.lower = values[r - 1];
  }
  if (s <= n) {
    double* const from = r >= 1 ? values + r : values;
    std::nth_element(from, values + (s - 1), end);
    out.upper = values[s - 1];
  }
  for (const double* v = values; v < end; ++v) {
    out.lower_equal += r >= 1 && *v == out.lower;
    out.upper_equal += s <= n && *v == out.upper;
  }
  return out;
}
