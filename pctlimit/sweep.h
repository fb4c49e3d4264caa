// The confidence that each upper order statistic bounds a percentile.
#pragma once
#include <cstdint>
#include <cstdio>

// Lists k = n, n - 1, ... with the confidence (percent) that X(k) lies above
// the level's percentile, on the screen and in results, until the confidence
// falls below threshold (percent) or k reaches 1.
void confidence_sweep(double level, int16_t n, double threshold, FILE* results);
