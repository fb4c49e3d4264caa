// The floor that `orderstat limits` is measured against: one thread that reads the whole
// file, parses one field a line with std::from_chars and picks two order statistics with
// std::nth_element. It checks nothing; usage: floor_limits FILE [COLUMN] (COLUMN from 1,
// of comma-separated fields; the first line is skipped when it is not a number).
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const auto start = std::chrono::steady_clock::now();
  const int column = argc > 2 ? std::atoi(argv[2]) : 1;
  FILE* in = std::fopen(argv[1], "rb");
  if (!in) return 2;
  std::fseek(in, 0, SEEK_END);
  const long size = std::ftell(in);
  std::rewind(in);
  std::vector<char> text(size_t(size) + 1);
  if (std::fread(text.data(), 1, size_t(size), in) != size_t(size)) return 2;
  std::fclose(in);
  text[size_t(size)] = '\n';
  std::vector<double> values;
  const char* p = text.data();
  const char* const end = text.data() + size;
  while (p < end) {
    for (int c = 1; c < column; ++c) p = static_cast<const char*>(std::memchr(p, ',', end - p)) + 1;
    double v = 0;
    const auto r = std::from_chars(p, end, v);
    if (r.ec == std::errc()) values.push_back(v);
    p = static_cast<const char*>(std::memchr(r.ptr, '\n', end + 1 - r.ptr)) + 1;
  }
  const size_t n = values.size();
  // The ranks of a 99% / 95% two-sided interval of ten million: near 1% from each end.
  const size_t r = n / 200, s = n - n / 200;
  std::nth_element(values.begin(), values.begin() + long(r), values.end());
  std::nth_element(values.begin() + long(r) + 1, values.begin() + long(s), values.end());
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%zu values, X(%zu) = %g, X(%zu) = %g, %.3f s\n", n, r + 1, values[r], s + 1,
              values[s], seconds);
}
