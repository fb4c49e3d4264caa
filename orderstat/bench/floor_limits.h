// The floor that `orderstat limits` is measured against: one thread that reads the whole
// file, parses one comma-separated field a line with std::from_chars and picks two order
// statistics with std::nth_element. It checks nothing: a line that is no number is left out.
#pragma once
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// X(r) and X(s), 0-based, of column `column` (from 1) of the file; n receives the count.
inline std::pair<double, double> floor_limits(const std::string& path, int column, size_t& n) {
  FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) return {0, 0};
  std::fseek(in, 0, SEEK_END);
  const long size = std::ftell(in);
  std::rewind(in);
  std::vector<char> text(size_t(size) + 1);
  const size_t got = std::fread(text.data(), 1, size_t(size), in);
  std::fclose(in);
  text[got] = '\n';
  std::vector<double> values;
  const char* p = text.data();
  const char* const end = text.data() + got;
  while (p < end) {
    for (int c = 1; c < column; ++c)
      p = static_cast<const char*>(std::memchr(p, ',', size_t(end - p))) + 1;
    double v = 0;
    const auto r = std::from_chars(p, end, v);
    if (r.ec == std::errc()) values.push_back(v);
    p = static_cast<const char*>(std::memchr(r.ptr, '\n', size_t(end + 1 - r.ptr))) + 1;
  }
  n = values.size();
  if (n == 0) return {0, 0};
  // The ranks of a 99% / 95% two-sided interval of ten million: near 0.5% from each end.
  const auto r = long(n / 200), s = long(n - 1 - n / 200);
  std::nth_element(values.begin(), values.begin() + r, values.end());
  std::nth_element(values.begin() + r + 1, values.begin() + s, values.end());
  return {values[size_t(r)], values[size_t(s)]};
}
