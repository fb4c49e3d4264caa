#include "orderstat/selection.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "orderstat/work_threads.h"

namespace {
// Below this many values plain selection is faster than the sampled bands, even on one
// thread (a scan and two small selections rather than passes over all the values).
constexpr int64_t parallel_least = 1 << 20;
constexpr int64_t sample_size = 1 << 18;

// The order statistic of rank k, its band of candidates and what lies below the band.
struct band {
  int64_t k;            // 1-based rank; 0 for none
  double low, high;     // the band [low, high] that a sample says holds X(k)
  int64_t below = 0;    // values under low
  std::vector<double> inside;  // values in the band
};

constexpr double infinity = std::numeric_limits<double>::infinity();

// The places in the sorted sample of the ends of the band around rank k, six standard
// deviations of the sample's rank wide on each side, so that X(k) falls outside it only
// rarely; then the plain selection decides.
std::pair<int64_t, int64_t> band_places(const band& b, int64_t m, int64_t n) {
  const double p = double(b.k) / double(n);
  const double at = p * double(m), margin = 6.0 * std::sqrt(double(m) * p * (1.0 - p)) + 16.0;
  return {int64_t(at - margin), int64_t(at + margin)};
}

// The value at `place` of the sample once sorted, found by selection in [from, end) of it,
// where all below `from` is smaller: -infinity below the sample, infinity above it.
double sample_at(std::vector<double>& sample, int64_t place, std::vector<double>::iterator& from) {
  if (place < 0) return -infinity;
  if (place >= int64_t(sample.size())) return infinity;
  const auto at = sample.begin() + place;
  if (at < from) from = sample.begin();  // below the last place (bands that overlap)
  std::nth_element(from, at, sample.end());
  from = at;
  return *at;
}

// The two bands from the sample (rank 0 is none: an empty band).
void bands_from_sample(band& a, band& b, std::vector<double>& sample, int64_t n) {
  const int64_t m = int64_t(sample.size());
  auto from = sample.begin();
  for (band* x : {&a, &b}) {
    if (x->k == 0) {
      x->low = infinity;
      x->high = -infinity;
      continue;
    }
    const auto [lo, hi] = band_places(*x, m, n);
    x->low = sample_at(sample, lo, from);
    x->high = sample_at(sample, hi, from);
  }
}

// One thread's share: counts below each band and the values in it. The counts are kept in
// registers: the bands of all threads lie side by side, and stores to them would share lines.
void band_scan(const double* v, const double* end, band& a, band& b) {
  const double a_low = a.low, a_high = a.high, b_low = b.low, b_high = b.high;
  int64_t a_below = 0, b_below = 0;
  for (; v < end; ++v) {
    const double x = *v;
    a_below += x < a_low;
    b_below += x < b_low;
    if (x >= a_low && x <= a_high) a.inside.push_back(x);
    if (x >= b_low && x <= b_high) b.inside.push_back(x);
  }
  a.below += a_below;
  b.below += b_below;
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

// The place of the i-th draw of the sample among n values: a hash of i (splitmix64's finish),
// so that each draw can be made on its own.
uint64_t draw_place(int64_t i, int64_t n) {
  uint64_t z = uint64_t(i + 1) * 0x9E3779B97F4A7C15u;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  return (z ^ (z >> 31)) % uint64_t(n);
}

// A sample of the values, each thread drawing its share; the same however many threads draw
// it.
std::vector<double> sample_drawn(const double* values, int64_t n) {
  std::vector<double> sample(sample_size);
  const size_t threads = std::max<size_t>(1, std::min<size_t>(threads_available(), 16));
  threads_run(threads, [&](size_t t) {
    const int64_t from = sample_size * int64_t(t) / int64_t(threads);
    const int64_t to = sample_size * int64_t(t + 1) / int64_t(threads);
    for (int64_t i = from; i < to; ++i) sample[size_t(i)] = values[draw_place(i, n)];
  });
  return sample;
}

// The threads' counts and values of one band, joined into `into`.
void band_join(band& into, const std::vector<band>& parts) {
  size_t size = 0;
  for (const band& part : parts) size += part.inside.size();
  into.inside.reserve(size);
  for (const band& part : parts) {
    into.below += part.below;
    into.inside.insert(into.inside.end(), part.inside.begin(), part.inside.end());
  }
}

// Both ranks at once: a sample brackets each, several threads count and collect the values
// in the two narrow bands, and only those are then selected, one band a thread. False when
// a band misses its rank.
bool select_parallel(const double* values, int64_t n, band& a, band& b, selected_limits& out) {
  std::vector<double> sample = sample_drawn(values, n);
  bands_from_sample(a, b, sample, n);
  const size_t threads = std::max<size_t>(1, threads_available());
  std::vector<band> as(threads, a), bs(threads, b);
  threads_run(threads, [&](size_t t) {
    band_scan(values + n * int64_t(t) / int64_t(threads),
              values + n * int64_t(t + 1) / int64_t(threads), as[t], bs[t]);
  });
  bool found[2] = {false, false};
  threads_run(2, [&](size_t i) {
    band& x = i == 0 ? a : b;
    band_join(x, i == 0 ? as : bs);
    found[i] = x.k == 0 || (i == 0 ? band_pick(x, out.lower, out.lower_equal)
                                   : band_pick(x, out.upper, out.upper_equal));
  });
  return found[0] && found[1];
}
}  // namespace

selected_limits select_limits(double* values, int64_t n, int64_t r, int64_t s) {
  selected_limits out{0.0, 0.0, 0, 0};
  if (n >= parallel_least) {
    band a{r >= 1 ? r : 0, 0, 0, 0, {}}, b{s <= n ? s : 0, 0, 0, 0, {}};
    if (select_parallel(values, n, a, b, out)) return out;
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
