// Every value is a regularised incomplete beta function: P(Binomial(n, c) <= m - 1) equals
// I_{1-c}(n - m + 1, m), that is ibetac(m, n - m + 1, c), and its complement ibeta(m, n - m + 1,
// c). Boost computes whichever side is small directly, so both keep full relative precision.
#include "orderstat/numerics.h"

#include <boost/math/special_functions/beta.hpp>
#include <cmath>

double order_confidence(int64_t n, int64_t m, double c) {
  if (m > n) return 1.0;  // no limit on either side: the whole population
  return boost::math::ibetac(double(m), double(n - m + 1), c);
}

double order_risk(int64_t n, int64_t m, double c) {
  if (m > n) return 0.0;
  return boost::math::ibeta(double(m), double(n - m + 1), c);
}

bool order_reaches(int64_t n, int64_t m, double c, double g) {
  if (m > n) return true;
  return g >= 0.5 ? order_risk(n, m, c) <= 1.0 - g : order_confidence(n, m, c) >= g;
}

double order_content(int64_t n, int64_t m, double g) {
  if (m > n) return 1.0;
  const double a = double(m), b = double(n - m + 1);
  double c = g >= 0.5 ? boost::math::ibeta_inv(a, b, 1.0 - g) : boost::math::ibetac_inv(a, b, g);
  // The inverse may land a few units of the last place above the root: step down until the
  // content is really held, so the answer never claims more than it guarantees.
  for (int step = 0; step < 4096 && c > 0.0 && !order_reaches(n, m, c, g); ++step)
    c = std::nextafter(c, 0.0);
  return c;
}
