// Time to encode the chart's picture for the kitty graphics protocol, and the
// bytes each payload format sends for the first picture and for a later level
// (counters first_bytes, later_bytes; changed_rows_bytes: only the rows that
// changed from the level before, as a partial update would send them).
#include <benchmark/benchmark.h>

#include <string>

#include "covercal/chart.h"
#include "covercal/coverage.h"
#include "platform/pc/video.h"
#include "platform/pc/video_picture.h"
#include "platform/show/kitty.h"

namespace {

// The chart as it stands before the first key wait (level 1) and after level last.
video_picture chart_picture(int last) {
  interval_state.sizsam = 50;
  interval_state.lower = 0;
  interval_state.upper = 50;
  interval_state.order_gap = 50;
  chart_setup();
  for (int16_t i = 0; i <= last; ++i) {
    chart_show_level(i);
    coverage_confidence(i);
    chart_show_result(i, interval_state.current_confidence);
    chart_prompt(i);
  }
  video_picture p;
  video_picture_take(pc_video, p);
  return p;
}

size_t encoded_size(const video_picture& p, int scale, kitty_format f) {
  std::string s;
  kitty_encode(s, p, scale, 320200, f);
  return s.size();
}

// The rows that differ between two pictures, as a picture of their own.
video_picture changed_rows(const video_picture& before, const video_picture& now) {
  int top = now.height, bottom = -1;
  for (int y = 0; y < now.height; ++y)
    for (int x = 0; x < now.width; ++x)
      if (before.pixels[size_t(y * now.width + x)] != now.pixels[size_t(y * now.width + x)]) {
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
  video_picture part = now;
  part.height = bottom - top + 1;
  part.pixels.assign(now.pixels.begin() + top * now.width, now.pixels.begin() + (bottom + 1) * now.width);
  return part;
}

void BM_KittyEncode(benchmark::State& state) {
  const kitty_format format = kitty_format(state.range(0));
  const int scale = int(state.range(1));
  video_picture first = chart_picture(0), level4 = chart_picture(3), level5 = chart_picture(4);
  size_t bytes = 0;
  for (auto _ : state) {
    std::string s;
    kitty_encode(s, first, scale, 320200, format);
    bytes = s.size();
    benchmark::DoNotOptimize(s.data());
  }
  state.counters["first_bytes"] = double(bytes);
  state.counters["later_bytes"] = double(encoded_size(level5, scale, format));
  state.counters["changed_rows_bytes"] = double(encoded_size(changed_rows(level4, level5), scale, format));
}
// Formats: 0 PNG, 1 raw RGB, 2 deflated RGB; scales 2 (80 x 25) and 5 (200 x 60 at 10 x 20 pixel cells).
BENCHMARK(BM_KittyEncode)->ArgsProduct({{0, 1, 2}, {2, 5}})->Unit(benchmark::kMicrosecond);

}  // namespace
