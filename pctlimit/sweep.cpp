#include "pctlimit/sweep.h"

#include <cmath>

#include "common/binomial.h"
#include "platform/kit/console.h"

void confidence_sweep(double level, int16_t n, double threshold, FILE* results) {
  static const char line_format[] = "\nUpper Order Statistic %4d has Confidence Level = %5.1lf%%.";
  const double p = level / 100.0;
  const double log_p = std::log(p);
  const double q = 1.0 - p;
  const double log_q = std::log(q);

  // The running confidence is P(B <= k - 1), B ~ Binomial(n, p): the upper
  // tail is taken off 1.0 one term at a time.
  double confidence = 1.0;
  for (int16_t k = n; k > 0; --k) {
    confidence = confidence - binomial_term(n, k, log_p, log_q);
    con_printf(line_format, k, 100.0 * confidence);
    fprintf(results, line_format, k, 100.0 * confidence);
    fflush(results);
    if (100.0 * confidence < threshold) break;
  }
}
