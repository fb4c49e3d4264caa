#include "pctlimit/sweep.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/term/term_facts.h"

namespace {
std::string read_all(FILE* f) {
  std::string text;
  rewind(f);
  char chunk[4096];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, got);
  return text;
}

// Runs the sweep with standard output caught in a file; returns the screen
// bytes and the results-file bytes.
struct sweep_output {
  std::string screen, file;
};
sweep_output run_sweep(double level, int16_t n, double threshold) {
  FILE* results = tmpfile();
  FILE* screen = tmpfile();
  fflush(stdout);
  const int saved = dup(1);
  dup2(fileno(screen), 1);
  term_stdout_replaced();
  confidence_sweep(level, n, threshold, results);
  fflush(stdout);
  dup2(saved, 1);
  term_stdout_replaced();
  close(saved);
  sweep_output out{read_all(screen), read_all(results)};
  fclose(screen);
  fclose(results);
  return out;
}

std::string line(int k, const char* shown) {
  char text[80];
  snprintf(text, sizeof text, "\nUpper Order Statistic %4d has Confidence Level = %5s%%.", k, shown);
  return text;
}

// Splits a listing into its lines, each with its leading line feed.
std::vector<std::string> lines_of(const std::string& listing) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < listing.size();) {
    size_t next = listing.find('\n', at + 1);
    if (next == std::string::npos) next = listing.size();
    lines.push_back(listing.substr(at, next - at));
    at = next;
  }
  return lines;
}
}  // namespace

TEST(ConfidenceSweep, ShortListingsExactly) {
  struct {
    double level;
    int16_t n;
    double threshold;
    std::vector<const char*> shown;  // k = n, n - 1, ...
  } const cases[] = {
      {50, 10, 50, {"99.9", "98.9", "94.5", "82.8", "62.3", "37.7"}},
      {95, 59, 90, {"95.2", "80.1"}},
      {90, 20, 50, {"87.8", "60.8", "32.3"}},
      {50, 3, 1, {"87.5", "50.0", "12.5"}},  // ends at k = 1, not at the threshold
      {50, 2, 75, {"75.0", "25.0"}},         // a confidence equal to the threshold goes on
      {99, 1, 50, {"1.0"}},
      {99, 1, 0.5, {"1.0"}},
  };
  for (const auto& c : cases) {
    std::string expected;
    for (size_t j = 0; j < c.shown.size(); ++j) expected += line(c.n - int(j), c.shown[j]);
    const sweep_output out = run_sweep(c.level, c.n, c.threshold);
    EXPECT_EQ(out.file, expected) << "level " << c.level << " n " << c.n;
    EXPECT_EQ(out.screen, expected) << "level " << c.level << " n " << c.n;
  }
}

TEST(ConfidenceSweep, LongListingsAndStopRules) {
  {
    // Level 1: the top terms are too small to show; stops at k = 10 after 991 lines.
    const std::vector<std::string> lines = lines_of(run_sweep(1, 1000, 50).file);
    ASSERT_EQ(lines.size(), 991u);
    for (size_t j = 0; j < 978; ++j) ASSERT_EQ(lines[j], line(1000 - int(j), "100.0")) << j;
    EXPECT_EQ(lines[978], line(22, "99.9"));
    EXPECT_EQ(lines.back(), line(10, "45.7"));
  }
  {
    const sweep_output out = run_sweep(50, 1000, 50);
    const std::vector<std::string> lines = lines_of(out.file);
    ASSERT_EQ(lines.size(), 501u);
    EXPECT_EQ(lines.front(), line(1000, "100.0"));
    EXPECT_EQ(lines[499], line(501, "51.3"));
    EXPECT_EQ(lines[500], line(500, "48.7"));
    EXPECT_EQ(out.screen, out.file);
  }
}

TEST(ConfidenceSweep, ThresholdComparesUnroundedValue) {
  // Level 50, n 10: k = 6 has 62.3046875 %, shown as 62.3. A threshold between
  // the shown and the unrounded value continues; one just above both stops there.
  EXPECT_EQ(lines_of(run_sweep(50, 10, 62.304).file).size(), 6u);
  EXPECT_EQ(lines_of(run_sweep(50, 10, 62.305).file).size(), 5u);
  EXPECT_EQ(lines_of(run_sweep(50, 10, 62.3).file).size(), 6u);
}
