// The slowest questions of orderstat: large sample sizes, ranks of a million, limits of
// ten million values.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "orderstat/data_file.h"
#include "orderstat/rank_choice.h"
#include "orderstat/sample_size.h"
#include "orderstat/selection.h"

namespace {
void size_999_999_one_outside(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(size_search(0.999, 0.999, 0, 1).n);
}
BENCHMARK(size_999_999_one_outside)->Unit(benchmark::kMicrosecond);

void size_999_999_two_sided(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(size_search(0.999, 0.999, 1, 1).n);
}
BENCHMARK(size_999_999_two_sided)->Unit(benchmark::kMicrosecond);

void size_99_99_ten_outside(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(size_search(0.99, 0.99, 5, 5).n);
}
BENCHMARK(size_99_99_ten_outside)->Unit(benchmark::kMicrosecond);

void ranks_million(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(ranks_choose(1000000, 0.99, 0.95, rank_side::two_sided).r);
}
BENCHMARK(ranks_million)->Unit(benchmark::kMicrosecond);

bool file_written = false;

// A file of ten million normal values with six significant digits, written once.
const std::string& ten_million_file() {
  static const std::string path = [] {
    file_written = true;
    std::string name = "/tmp/orderstat_bench_" + std::to_string(getpid()) + ".txt";
    FILE* out = std::fopen(name.c_str(), "w");
    std::mt19937_64 random(1);
    std::normal_distribution<double> normal(100.0, 15.0);
    for (int i = 0; i < 10000000; ++i) std::fprintf(out, "%.6g\n", normal(random));
    std::fclose(out);
    return name;
  }();
  return path;
}

void limits_ten_million(benchmark::State& state) {
  const std::string& path = ten_million_file();
  for (auto _ : state) {
    FILE* in = std::fopen(path.c_str(), "rb");
    value_buffer values;
    std::string error;
    data_read(in, path, data_layout{}, values, error);
    std::fclose(in);
    const rank_answer a = ranks_choose(values.size, 0.99, 0.95, rank_side::two_sided);
    benchmark::DoNotOptimize(select_limits(values.data, values.size, a.r, a.s).lower);
  }
}
BENCHMARK(limits_ten_million)->Unit(benchmark::kMillisecond)->Iterations(3);

void select_ten_million(benchmark::State& state) {
  const std::string& path = ten_million_file();
  FILE* in = std::fopen(path.c_str(), "rb");
  value_buffer values;
  std::string error;
  data_read(in, path, data_layout{}, values, error);
  std::fclose(in);
  const rank_answer a = ranks_choose(values.size, 0.99, 0.95, rank_side::two_sided);
  std::vector<double> original(values.data, values.data + values.size), work;
  for (auto _ : state) {
    state.PauseTiming();
    work = original;  // each selection starts from the file's order
    state.ResumeTiming();
    benchmark::DoNotOptimize(select_limits(work.data(), int64_t(work.size()), a.r, a.s).lower);
  }
}
BENCHMARK(select_ten_million)->Unit(benchmark::kMillisecond)->Iterations(3);
}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  if (file_written) std::remove(ten_million_file().c_str());
}
