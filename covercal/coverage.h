// The values of one covercal run and the confidence for one content level.
#pragma once
#include <cstdint>
#include <cstdio>

constexpr int content_level_count = 7;

// The seven probability-content levels, in increasing order.
extern const double content_levels[content_level_count];

// Every level and confidence shown or filed is multiplied by this first.
constexpr double percent_factor = 100.0;

// The run's answers, derived counts and results; zero before the first prompt.
struct interval_record {
  int16_t sizsam;                 // sample size n, 1 to 1000
  int16_t lower;                  // lower order statistic r; 0 = no lower limit
  int16_t upper;                  // upper order statistic s; n + 1 = no upper limit
  int16_t order_gap;              // m = s - r
  int16_t term_count;             // binomial terms per level: min(m, n - m + 1)
  double current_confidence;      // result of the latest coverage_confidence
  double confidence_table[content_level_count];  // results kept for the review
  FILE* results_file;             // open from start-up until after the last result
};

// The one interval state of the program.
extern interval_record interval_state;

// Confidence that the interval covers at least content_levels[i]; the result
// goes to interval_state.current_confidence (left as it was when m > n).
void coverage_confidence(int16_t i);
