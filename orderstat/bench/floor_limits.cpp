// The floor program on its own, to time by hand beside orderstat and numpy (taskset for
// fewer cores): floor_limits FILE [COLUMN].
#include "floor_limits.h"

#include <chrono>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const auto start = std::chrono::steady_clock::now();
  size_t n = 0;
  const auto [lower, upper] = floor_limits(argv[1], argc > 2 ? std::atoi(argv[2]) : 1, n);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%zu values, %g and %g, %.3f s\n", n, lower, upper, seconds);
  return n > 0 ? 0 : 1;
}
