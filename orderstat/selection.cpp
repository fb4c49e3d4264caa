#include "orderstat/selection.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "orderstat/work_threads.h"

namespace {
// Below this many values plain selection is faster than the sampled bands, even on one
// thread (a scan and two small selections rather than passes over all the values).
constexpr int64_t parallel_least = 1 << 20;
constexpr int64_t sample_size = 1 << 16;

// The order statistic of rank k, its band of candidates and what lies below the band.
struct band {
  int64_t k;            // 1-based rank; 0 for none
  double low, high;     // the band [low, high] that a sample says holds X(k)
  int64_t below = 0;    // values under low
  std::vector<double> inside;  // values in the band
};

constexpr double infinity = std::numeric_limits<double>::infinity();

// A band around rank k from the sorted sample, six standard deviations of the sample's
// rank wide on each side, so that X(k) falls outside it only rarely; then the plain
// selection decides. Rank 0 is none: an empty band.
void band_from_sample(band& b, const std::vector<double>& sample, int64_t n) {
  if (b.k == 0) {
    b.low = infinity;
    b.high = -infinity;
    return;
  }
  const double m = double(sample.size()), p = double(b.k) / double(n);
  const double at = p * m, margin = 6.0 * std::sqrt(m * p * (1.0 - p)) + 16.0;
  const int64_t last = int64_t(sample.size()) - 1;
  const int64_t lo = int64_t(at - margin), hi = int64_t(at + margin);
  b.low = lo < 0 ? -infinity : sample[size_t(lo)];
  b.high = hi > last ? infinity : sample[size_t(hi)];
}

// One thread's share: counts below each band and the values in it.
void band_scan(const double* v, const double* end, band& a, band& b) {
  for (; v < end; ++v) {
    const double x = *v;
    a.below += x < a.low;
    b.below += x < b.low;
    if (x >= a.low && x <= a.high) a.inside.push_back(x);
    if (x >= b.low && x <= b.high) b.inside.push_back(x);
  }
}

// X(k) and the values equal to it from a band that holds it; false when it does not.
bool band_pick(band& b, double& value, int64_t& equal) {
  const int64_t at = b.k - b.below - 1;
  if (at < 0 || at >= int64_t(b.inside.size())) return false;
  std::nth_element(b.inside.begin(), b.inside.begin() + at, b.inside.end());
  value = b.inside[size_t(at)];
  equal = std::count(b.inside.begin(), b.inside.end(), value);
  return true;
}

// Both ranks at once: a sample brackets each, several threads count and collect the values
// in the two narrow bands, and only those are then selected.
void select_parallel(const double* values, int64_t n, band& a, band& b) {
  std::vector<double> sample;
  uint64_t state = 0x9E3779B97F4A7C15u;
  for (int64_t i = 0; i < sample_size; ++i) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    sample.push_back(values[(state >> 11) % uint64_t(n)]);
  }
  std::sort(sample.begin(), sample.end());
  band_from_sample(a, sample, n);
  band_from_sample(b, sample, n);
  const size_t threads = std::max<size_t>(1, threads_available());
  std::vector<band> as(threads, a), bs(threads, b);
  threads_run(threads, [&](size_t t) {
    band_scan(values + n * int64_t(t) / int64_t(threads),
              values + n * int64_t(t + 1) / int64_t(threads), as[t], bs[t]);
  });
  for (size_t t = 0; t < threads; ++t) {
    a.below += as[t].below;
    b.below += bs[t].below;
    a.inside.insert(a.inside.end(), as[t].inside.begin(), as[t].inside.end());
    b.inside.insert(b.inside.end(), bs[t].inside.begin(), bs[t].inside.end());
  }
}
}  // namespace

selected_limits select_limits(double* values, int64_t n, int64_t r, int64_t s) {
  selected_limits out{0.0, 0.0, 0, 0};
  if (n >= parallel_least) {
    band a{r >= 1 ? r : 0, 0, 0, 0, {}}, b{s <= n ? s : 0, 0, 0, 0, {}};
    select_parallel(values, n, a, b);
    if ((a.k == 0 || band_pick(a, out.lower, out.lower_equal)) &&
        (b.k == 0 || band_pick(b, out.upper, out.upper_equal)))
      return out;
    out = {0.0, 0.0, 0, 0};
  }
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
