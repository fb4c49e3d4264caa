// The slowest questions of orderstat: large sample sizes, ranks of a million, quantile and
// prediction intervals, and limits of ten million values from a file of one number a line
// and from a 3-column CSV, each beside the floor: one thread, from_chars, two nth_element.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "floor_limits.h"
#include "orderstat/data_file.h"
#include "orderstat/prediction.h"
#include "orderstat/quantile_ranks.h"
#include "orderstat/rank_choice.h"
#include "orderstat/sample_size.h"
#include "orderstat/selection.h"

namespace {
void size_999_999_upper(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(size_search(0.999, 0.999, -1, 0).n);
}
BENCHMARK(size_999_999_upper)->Unit(benchmark::kMicrosecond);

void size_999_999_two_sided(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(size_search(0.999, 0.999, 0, 0).n);
}
BENCHMARK(size_999_999_two_sided)->Unit(benchmark::kMicrosecond);

void size_99_99_eight_outside(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(size_search(0.99, 0.99, 4, 4).n);
}
BENCHMARK(size_99_99_eight_outside)->Unit(benchmark::kMicrosecond);

void ranks_million(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(ranks_choose(1000000, 0.99, 0.95, rank_side::two_sided).r);
}
BENCHMARK(ranks_million)->Unit(benchmark::kMicrosecond);

void quantile_median_billion(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(quantile_choose(1000000000, 0.5, 0.95, rank_side::two_sided).r);
}
BENCHMARK(quantile_median_billion)->Unit(benchmark::kMicrosecond);

void predict_thousand_of_million(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(predict_choose(1000000, 1000, 990, 0.95, rank_side::two_sided).r);
}
BENCHMARK(predict_thousand_of_million)->Unit(benchmark::kMillisecond);

std::vector<std::string> written;

// Ten million normal values with six significant digits, one a line or as the second of
// three comma-separated columns under a header; written once.
const std::string& ten_million_file(bool csv) {
  static std::string paths[2];
  std::string& path = paths[csv];
  if (!path.empty()) return path;
  path = "/tmp/orderstat_bench_" + std::to_string(getpid()) + (csv ? ".csv" : ".txt");
  written.push_back(path);
  FILE* out = std::fopen(path.c_str(), "w");
  std::mt19937_64 random(1);
  std::normal_distribution<double> normal(100.0, 15.0);
  if (csv) std::fputs("id,width,length\n", out);
  for (int i = 0; i < 10000000; ++i) {
    if (csv)
      std::fprintf(out, "%d,%.6g,%.6g\n", i, normal(random), normal(random) / 2);
    else
      std::fprintf(out, "%.6g\n", normal(random));
  }
  std::fclose(out);
  return path;
}

// What `orderstat limits` does after parsing its options: read, choose the ranks, select.
void limits(benchmark::State& state, bool csv) {
  const std::string& path = ten_million_file(csv);
  data_layout layout;  // as the command line gives it: --column 2 for the CSV
  layout.column = csv ? 2 : 1;
  layout.as_told = csv;
  for (auto _ : state) {
    FILE* in = std::fopen(path.c_str(), "rb");
    value_buffer values;
    std::string error;
    data_read(in, path, layout, values, error);
    std::fclose(in);
    const rank_answer a = ranks_choose(values.size, 0.99, 0.95, rank_side::two_sided);
    benchmark::DoNotOptimize(select_limits(values.data, values.size, a.r, a.s).lower);
  }
}

void floor_run(benchmark::State& state, bool csv) {
  const std::string& path = ten_million_file(csv);
  size_t n = 0;
  for (auto _ : state) benchmark::DoNotOptimize(floor_limits(path, csv ? 2 : 1, n).first);
}

void limits_ten_million(benchmark::State& state) { limits(state, false); }
void floor_ten_million(benchmark::State& state) { floor_run(state, false); }
void limits_ten_million_csv(benchmark::State& state) { limits(state, true); }
void floor_ten_million_csv(benchmark::State& state) { floor_run(state, true); }
BENCHMARK(limits_ten_million)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(floor_ten_million)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(limits_ten_million_csv)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(floor_ten_million_csv)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The reader alone, in bytes a second, beside what cat does with the same file from the
// page cache: read it 128 KB at a time and throw it away.
void read_ten_million(benchmark::State& state) {
  const std::string& path = ten_million_file(false);
  int64_t bytes = 0;
  for (auto _ : state) {
    FILE* in = std::fopen(path.c_str(), "rb");
    value_buffer values;
    std::string error;
    data_read(in, path, data_layout{}, values, error);
    std::fseek(in, 0, SEEK_END);
    bytes += std::ftell(in);
    std::fclose(in);
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(read_ten_million)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void cat_ten_million(benchmark::State& state) {
  const std::string& path = ten_million_file(false);
  std::vector<char> buffer(128 << 10);
  int64_t bytes = 0;
  for (auto _ : state) {
    FILE* in = std::fopen(path.c_str(), "rb");
    for (ssize_t got; (got = read(fileno(in), buffer.data(), buffer.size())) > 0;) bytes += got;
    std::fclose(in);
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(cat_ten_million)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void select_ten_million(benchmark::State& state) {
  const std::string& path = ten_million_file(false);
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
BENCHMARK(select_ten_million)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  for (const auto& path : written) std::remove(path.c_str());
}
