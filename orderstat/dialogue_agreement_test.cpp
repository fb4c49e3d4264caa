// orderstat printed to one decimal equals what the dialogues print, for n <= 1000.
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
// A file that cannot be opened gives an empty string, not an error; the tests notice it because no
// lines are found and their checks on the number of results fail.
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
  // The status is that of cd if it fails, otherwise that of the last command in the pipeline,
  // covercal. It is EXPECT because ASSERT returns without a value and so does not compile in a
  // function that returns one.
  EXPECT_EQ(std::system(command.c_str()), 0);
  std::vector<std::string> printed;
  std::istringstream lines(slurp(dir + "/out.sav"));
  for (std::string line; std::getline(lines, line);) {
    const size_t at = line.find("% is ");
    // The five characters after the mark are kept as text, blanks included. The test prints its
    // own figures with "%5.1f", the same width, so that the two compare as strings.
    if (at != std::string::npos) printed.push_back(line.substr(at + 5, 5));
  }
  return printed;
}

// Whether a one-decimal difference is a rounding tie: the value lies this close to x.x5.
bool near_tie(double percent) {
  // At a tie the fraction of ten times the value is one half: 12.35 gives 123.5 - 123 - 0.5 = 0,
  // while 12.34 gives -0.1. The division by 10 turns the distance back into percentage points,
  // here 0.01.
  return std::fabs(percent * 10.0 - std::floor(percent * 10.0) - 0.5) / 10.0 < 1e-9;
}

// orderstat's seven confidences for (n, r, s) in full precision.
std::vector<double> orderstat_confidences(int n, int r, int s) {
  const std::string command = "'" ORDERSTAT_BIN "' confidence -n " + std::to_string(n) + " -r " +
                              std::to_string(r) + " -s " + std::to_string(s) + " --format csv";
  std::vector<double> values;
  FILE* pipe = popen(command.c_str(), "r");
  char line[512];
  bool header = true;
  // If popen fails, the loop is skipped and the empty result fails the caller's check for seven
  // values.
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

// Runs both programs for each n and interval and compares their seven figures as printed text. A
// pair that differs is looked at again in full precision, and passes only near a rounding tie.
TEST(CovercalAgreement, OneDecimalFiguresAreEqual) {
  char dir_template[] = "/tmp/orderstat_covercal.XXXXXX";
  const std::string dir = mkdtemp(dir_template);
  const int sizes[] = {1,  2,   3,   5,   10,  20,  29,  46,  50,  59,
                       93, 100, 124, 153, 200, 333, 500, 777, 1000};
  // Used only to label a tie in the log. The order must be that of the default contents, since the
  // command gives no --content.
  const double levels[] = {20, 40, 60, 80, 90, 95, 99};
  int compared = 0;
  for (int n : sizes) {
    std::set<std::pair<int, int>> intervals;
    const std::pair<int, int> candidates[] = {{0, n},
                                              {1, n},
                                              {0, n - 1},
                                              {1, n + 1},
                                              {n / 4, 3 * n / 4 + 1},
                                              {n / 3, n / 3 + 1},
                                              {0, n / 2 + 1},
                                              {n / 10, n + 1 - n / 10},
                                              {n - 1, n},
                                              {2, n - 1}};
    // The filter drops pairs that are no interval for a small n, and (0, n + 1), which has no
    // limit on either side. The set drops repeats: for n = 1 just (0, 1) is left, which five of
    // the candidates give.
    for (auto [r, s] : candidates)
      if (r >= 0 && r < s && s <= n + 1 && !(r == 0 && s == n + 1) && r <= n - 1)
        intervals.insert({r, s});
    for (auto [r, s] : intervals) {
      SCOPED_TRACE(testing::Message() << "n=" << n << " r=" << r << " s=" << s);
      const auto printed = covercal_confidences(dir, n, r, s);
      const auto exact = orderstat_confidences(n, r, s);
      ASSERT_EQ(printed.size(), 7u);
      ASSERT_EQ(exact.size(), 7u);
      for (size_t i = 0; i < 7; ++i) {
        char ours[16];
        std::snprintf(ours, sizeof ours, "%5.1f", 100.0 * exact[i]);
        ++compared;
        if (printed[i] == ours) continue;
        // A value this close to a tie of the one-decimal rounding may fall either way.
        const double percent = 100.0 * exact[i];
        std::cout << "rounding tie: n=" << n << " r=" << r << " s=" << s << " content " << levels[i]
                  << "%: covercal " << printed[i] << ", orderstat " << ours << " (" << percent
                  << ")\n";
        EXPECT_TRUE(near_tie(percent)) << "covercal " << printed[i] << " orderstat " << ours;
      }
    }
  }
  std::system(("rm -rf '" + dir + "'").c_str());
  // Each interval gives seven figures, so this asks for more than 100 intervals and fails if the
  // filter ever drops too many.
  EXPECT_GT(compared, 700);
}

// Feeds the same level, n and threshold to both programs and compares the sweeps line by line: the
// rank exactly, the confidence as one-decimal text with the same allowance for ties as above.
TEST(PctlimitAgreement, SweepLinesAreEqual) {
  char dir_template[] = "/tmp/orderstat_pctlimit.XXXXXX";
  const std::string dir = mkdtemp(dir_template);
  struct {
    const char* level;
    int n;
    const char* threshold;
  } cases[] = {
      {"50", 10, "50"},  {"95", 59, "90"},   {"90", 20, "50"},  {"50", 3, "1"},   {"99", 1, "50"},
      {"1", 1000, "50"}, {"50", 1000, "50"}, {"75", 333, "10"}, {"5", 500, "20"}, {"99", 1000, "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.level << " " << c.n << " " << c.threshold);
    const std::string run = "cd '" + dir + "' && printf '" + c.level + "\\n" + std::to_string(c.n) +
                            "\\n" + c.threshold +
                            "\\n' | '" PCTLIMIT_BIN "' out.sav >/dev/null 2>&1";
    ASSERT_EQ(std::system(run.c_str()), 0);
    std::vector<std::pair<int, std::string>> theirs;
    std::istringstream lines(slurp(dir + "/out.sav"));
    for (std::string line; std::getline(lines, line);) {
      int k = 0;
      char value[8] = {};
      // The blank before %5[ skips padding, so " 95.2" is stored as "95.2"; our side is therefore
      // printed below without a width. Lines of other wording match fewer than two fields and are
      // passed over.
      if (std::sscanf(line.c_str(), "Upper Order Statistic %d has Confidence Level = %5[ 0-9.]", &k,
                      value) == 2)
        theirs.push_back({k, value});
    }
    const std::string command = "'" ORDERSTAT_BIN "' percentile -n " + std::to_string(c.n) +
                                " --level " + c.level + "% --threshold " + c.threshold +
                                "% --format csv";
    std::vector<std::pair<int, double>> ours;
    FILE* pipe = popen(command.c_str(), "r");
    char line[512];
    while (pipe && std::fgets(line, sizeof line, pipe)) {
      long long n = 0, k = 0;
      double level = 0, threshold = 0, confidence = 0;
      if (std::sscanf(line, "%lld,%lf,%lf,%lld,%lf", &n, &level, &threshold, &k, &confidence) == 5)
        ours.push_back({int(k), confidence});
    }
    if (pipe) {
      EXPECT_EQ(pclose(pipe), 0);
    }
    // Two empty sweeps would have equal sizes and pass without comparing anything.
    ASSERT_FALSE(theirs.empty());
    ASSERT_EQ(ours.size(), theirs.size());
    for (size_t i = 0; i < ours.size(); ++i) {
      char printed[16];
      std::snprintf(printed, sizeof printed, "%.1f",
                    100.0 * ours[i].second);  // scanned without blanks
      EXPECT_EQ(ours[i].first, theirs[i].first);
      if (printed != theirs[i].second) {
        std::cout << "rounding tie: pctlimit level " << c.level << " n=" << c.n
                  << " k=" << ours[i].first << ": pctlimit " << theirs[i].second << ", orderstat "
                  << printed << "\n";
        EXPECT_TRUE(near_tie(100.0 * ours[i].second)) << theirs[i].second << " vs " << printed;
      }
    }
  }
  std::system(("rm -rf '" + dir + "'").c_str());
}
