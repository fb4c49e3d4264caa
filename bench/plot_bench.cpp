// Time to draw the chart into video memory, without the computation behind it.
#include <benchmark/benchmark.h>

#include "covercal/chart.h"
#include "covercal/coverage.h"
#include "platform/pc/video.h"
#include "plot/plot.h"

namespace {

// The seven confidences of n = 50, r = 0, s = 50, computed once.
const double* chart_confidences() {
  static double c[content_level_count];
  // The lambda runs on the first call only, since a static is initialised once, so both benchmarks
  // share one computation. It must fill c before the return below hands out the array.
  static bool done = [] {
    interval_state.sizsam = 50;
    interval_state.lower = 0;
    interval_state.upper = 50;
    interval_state.order_gap = 50;
    for (int16_t i = 0; i < content_level_count; ++i) {
      coverage_confidence(i);
      c[i] = interval_state.current_confidence;
    }
    return true;
  }();
  (void)done;
  return c;
}

// Fetches the confidences before the loop, so the timing covers drawing alone. Each pass starts
// from chart_setup and ends with chart_finish.
void BM_ChartWhole(benchmark::State& state) {
  const double* c = chart_confidences();
  for (auto _ : state) {
    chart_setup();
    for (int16_t i = 0; i < content_level_count; ++i) {
      chart_show_level(i);
      chart_show_result(i, c[i]);
      chart_prompt(i);
    }
    chart_finish();
    benchmark::DoNotOptimize(pc_video.memory[0]);
  }
}
BENCHMARK(BM_ChartWhole)->Unit(benchmark::kMicrosecond);

// chart_setup runs once, outside the timing. Every pass then redraws index 6 over the same chart,
// so from the second pass on it draws over its own earlier result.
void BM_ChartOneLevel(benchmark::State& state) {
  const double* c = chart_confidences();
  chart_setup();
  for (auto _ : state) {
    chart_show_level(6);
    chart_show_result(6, c[6]);
    chart_prompt(5);
    benchmark::DoNotOptimize(pc_video.memory[0]);
  }
}
BENCHMARK(BM_ChartOneLevel)->Unit(benchmark::kMicrosecond);

}  // namespace
