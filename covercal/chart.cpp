#include "covercal/chart.h"

// Placeholder until the chart lands: nothing is drawn.
void chart_setup() {}
void chart_show_level(int16_t) {}
void chart_show_result(int16_t, double) {}
void chart_prompt(int16_t) {}
void chart_finish() {}
void chart_close() {}
void chart_segment(double, double) {}
