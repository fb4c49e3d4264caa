// orderstat confidence printed to one decimal equals what covercal prints, for n <= 1000.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {
// A file that cannot be opened gives an empty string, which the callers see as a file with no
// lines.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// covercal's seven printed confidences for (n, r, s), read from its results file.
std::vector<std::string> covercal_confidences(const std::string& dir, int n, int r, int s) {
  // Three answers, then a key for each of its eight key waits.
  const std::string command = "cd '" + dir + "' && printf '" + std::to_string(n) + "\\n" +
                              std::to_string(r) + "\\n" + std::to_string(s) +
                              "\\n        ' | '" COVERCAL_BIN "' out.sav >/dev/null 2>&1";
  // The shell returns the status of the last command in the pipeline, so this catches a failed cd
  // or covercal but not a failed printf.
  EXPECT_EQ(std::system(command.c_str()), 0);
  std::vector<std::string> printed;
  // Every run in the directory uses the same out.sav, so it must hold the latest run only:
  // leftover lines would push the count past the seven the test asserts.
  std::istringstream lines(slurp(dir + "/out.sav"));
  for (std::string line; std::getline(lines, line);) {
    const size_t at = line.find("% is ");
    // The marker is five characters long, so the figure starts at at + 5. Its five characters keep
    // the padding, as in " 95.0" or "100.0".
    if (at != std::string::npos) printed.push_back(line.substr(at + 5, 5));
  }
  return printed;
}

// orderstat's seven confidences for (n, r, s) in full precision.
std::vector<double> orderstat_confidences(int n, int r, int s) {
  const std::string command = "'" ORDERSTAT_BIN "' confidence -n " + std::to_string(n) + " -r " +
                              std::to_string(r) + " -s " + std::to_string(s) + " --format csv";
  std::vector<double> values;
  FILE* pipe = popen(command.c_str(), "r");
  char line[512];
  bool header = true;
  // A null pipe skips the loop and leaves the list empty, which the caller's size check reports.
  while (pipe && std::fgets(line, sizeof line, pipe)) {
    if (header) {
      header = false;
      continue;
    }
    const char* last = std::strrchr(line, ',');
    if (last) values.push_back(std::strtod(last + 1, nullptr));
  }
  if (pipe) {
    EXPECT_EQ(pclose(pipe), 0);
  }
  return values;
}
}  // namespace

// Runs both programs on the same (n, r, s) and compares their figures as text, row by row, so both
// must list the content levels in the same order.
TEST(CovercalAgreement, OneDecimalFiguresAreEqual) {
  char dir_template[] = "/tmp/orderstat_covercal.XXXXXX";
  // mkdtemp writes the unique suffix into its argument, so the template has to be a modifiable
  // array.
  const std::string dir = mkdtemp(dir_template);
  const int sizes[] = {1, 2, 3, 5, 10, 20, 29, 46, 50, 59, 93, 100, 124, 153, 200, 333, 500, 777, 1000};
  const double levels[] = {20, 40, 60, 80, 90, 95, 99};
  int compared = 0;
  for (int n : sizes) {
    std::set<std::pair<int, int>> intervals;
    const std::pair<int, int> candidates[] = {
        {0, n}, {1, n}, {0, n - 1}, {1, n + 1}, {n / 4, 3 * n / 4 + 1}, {n / 3, n / 3 + 1},
        {0, n / 2 + 1}, {n / 10, n + 1 - n / 10}, {n - 1, n}, {2, n - 1}};
    // Small n makes candidates coincide or fall out of range; the set and the filter handle both.
    // For n = 1 only (0, 1) remains.
    for (auto [r, s] : candidates)
      if (r >= 0 && r < s && s <= n + 1 && !(r == 0 && s == n + 1) && r <= n - 1) intervals.insert({r, s});
    for (auto [r, s] : intervals) {
      SCOPED_TRACE(testing::Message() << "n=" << n << " r=" << r << " s=" << s);
      const auto printed = covercal_confidences(dir, n, r, s);
      const auto exact = orderstat_confidences(n, r, s);
      // The loop below indexes both lists up to 6, so a wrong count must end the test here.
      ASSERT_EQ(printed.size(), 7u);
      ASSERT_EQ(exact.size(), 7u);
      for (size_t i = 0; i < 7; ++i) {
        char ours[16];
        std::snprintf(ours, sizeof ours, "%5.1f", 100.0 * exact[i]);
        ++compared;
        if (printed[i] == ours) continue;
        // A value this close to a tie of the one-decimal rounding may fall either way.
        const double percent = 100.0 * exact[i];
        // Distance in percentage points from the nearest rounding tie: 94.25 gives 942.5 and so 0,
        // while 94.27 gives 0.02 and fails.
        const double tie_distance = std::fabs(percent * 10.0 - std::floor(percent * 10.0) - 0.5) / 10.0;
        std::cout << "rounding tie: n=" << n << " r=" << r << " s=" << s << " content " << levels[i]
                  << "%: covercal " << printed[i] << ", orderstat " << ours << " (" << percent << ")\n";
        EXPECT_LT(tie_distance, 1e-9) << "covercal " << printed[i] << " orderstat " << ours;
      }
    }
  }
  std::system(("rm -rf '" + dir + "'").c_str());
  // Guards against passing on too few cases: with seven figures an interval, it needs more than
  // 100 intervals.
  EXPECT_GT(compared, 700);
}
