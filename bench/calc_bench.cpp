// The slowest calculations of both programs.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "covercal/coverage.h"
#include "pctlimit/sweep.h"

namespace {
// Sends standard output to /dev/null for the life of a benchmark, so screen
// text costs the console's work but no terminal time.
struct quiet_stdout {
  int saved;
  quiet_stdout() {
    fflush(stdout);
    saved = dup(1);
    const int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, 1);
    close(null_fd);
  }
  ~quiet_stdout() {
    fflush(stdout);
    dup2(saved, 1);
    close(saved);
  }
};

// All seven levels of n = 1000, r = 300, s = 700: up to 400 upward terms each.
void covercal_seven_levels_n1000(benchmark::State& state) {
  interval_state.sizsam = 1000;
  interval_state.lower = 300;
  interval_state.upper = 700;
  interval_state.order_gap = 400;
  for (auto _ : state) {
    for (int16_t i = 0; i < content_level_count; ++i) {
      coverage_confidence(i);
      benchmark::DoNotOptimize(interval_state.current_confidence);
    }
  }
}
BENCHMARK(covercal_seven_levels_n1000)->Unit(benchmark::kMillisecond);

// Level 1 %, n = 1000, threshold 50 %: 991 lines to the screen and the file.
void pctlimit_sweep_level1_n1000(benchmark::State& state) {
  quiet_stdout quiet;
  FILE* results = fopen("/dev/null", "w");
  for (auto _ : state) confidence_sweep(1.0, 1000, 50.0, results);
  fclose(results);
}
BENCHMARK(pctlimit_sweep_level1_n1000)->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
