/*
 * Runs the real covercal and pctlimit through a shell with answers piped in and checks that
 * results_parse reads back what they wrote. The expected values therefore pin the programs'
 * arithmetic and layout as well as the parser. Cut and spoilt files are made from real ones by
 * text edits, so they depend on the programs' exact wording. The last two tests cover the CSV
 * text, first single cells, then a whole table.
 */
#include "classroom/results_table.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"

namespace {

// The results file a program writes with these answers piped to it.
std::string results_of(const char* program, const std::string& answers) {
  scratch_dir dir;
  // The doubled backslash in the cases reaches printf as \n, which it turns into a line end. The
  // answers are printf's format inside single quotes, so they must hold no single quote and no
  // percent sign.
  const std::string command = "cd '" + dir.str() + "' && printf '" + answers + "' | " + program +
                              " r.sav >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return dir.read("r.sav");
}

std::string covercal_file(const std::string& answers) { return results_of(COVERCAL_BIN, answers + "        "); }
std::string pctlimit_file(const std::string& answers) { return results_of(PCTLIMIT_BIN, answers); }

// The text up to where the mark begins: a run cut short.
std::string cut_before(const std::string& text, const std::string& mark) { return text.substr(0, text.find(mark)); }

using sweep_list = std::vector<std::pair<std::string, std::string>>;

TEST(ResultsTable, ReadsWhatCovercalWrites) {
  // The levels are 20, 40, 60, 80, 90, 95 and 99 %. Each confidence is the chance that a binomial
  // count of n trials at that content is at most s - r - 1. For n = 59, r = 0, s = 59 at 95 % that
  // is 1 - 0.95^59, or 95.2 %.
  struct { std::string answers, n, r, s; std::vector<std::string> confidences; } cases[] = {
      {"59\\n0\\n59\\n", "59", "0", "59", {"100.0", "100.0", "100.0", "100.0", "99.8", "95.2", "44.7"}},
      {"50\\n1\\n50\\n", "50", "1", "50", {"100.0", "100.0", "100.0", "100.0", "96.6", "72.1", "8.9"}},
      {"20\\n5\\n10\\n", "20", "5", "10", {"63.0", "5.1", "0.0", "0.0", "0.0", "0.0", "0.0"}},
      {"1\\n0\\n1\\n", "1", "0", "1", {"80.0", "60.0", "40.0", "20.0", "10.0", "5.0", "1.0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answers);
    const results_record r = results_parse(covercal_file(c.answers));
    EXPECT_EQ(r.program, results_program::covercal);
    EXPECT_EQ(r.n, c.n);
    EXPECT_EQ(r.r, c.r);
    EXPECT_EQ(r.s, c.s);
    EXPECT_EQ(r.confidences, c.confidences);
    EXPECT_TRUE(r.complete);
    EXPECT_TRUE(results_hold_results(r));
  }
  // No upper limit is s = n + 1; the case without any limit leaves the file empty.
  const results_record open_top = results_parse(covercal_file("40\\n3\\n41\\n"));
  EXPECT_EQ(open_top.s, "41");
  EXPECT_EQ(open_top.confidences.size(), 7u);
  const results_record unbounded = results_parse(covercal_file("50\\n0\\n51\\n"));
  EXPECT_EQ(unbounded.program, results_program::unknown);
  EXPECT_FALSE(results_hold_results(unbounded));
}

TEST(ResultsTable, ReadsWhatPctlimitWrites) {
  // The confidence for k is the chance that a binomial count of n trials at the percentile level
  // is at most k - 1: n = 2 at 50 % gives 75.0 for k = 2 and 25.0 for k = 1. The sweep ends after
  // the first confidence below the threshold, or at k = 1; one equal to the threshold, as 75.0
  // here, does not end it.
  struct { std::string answers, level, n, threshold; sweep_list sweep; } cases[] = {
      {"95\\n59\\n90\\n", "95.0", "59", "90.0", {{"59", "95.2"}, {"58", "80.1"}}},
      {"50\\n2\\n75\\n", "50.0", "2", "75.0", {{"2", "75.0"}, {"1", "25.0"}}},
      {"50\\n10\\n50\\n", "50.0", "10", "50.0",
       {{"10", "99.9"}, {"9", "98.9"}, {"8", "94.5"}, {"7", "82.8"}, {"6", "62.3"}, {"5", "37.7"}}},
      {"5\\n3\\n1\\n", "5.0", "3", "1.0", {{"3", "100.0"}, {"2", "99.3"}, {"1", "85.7"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answers);
    const results_record r = results_parse(pctlimit_file(c.answers));
    EXPECT_EQ(r.program, results_program::pctlimit);
    EXPECT_EQ(r.level, c.level);
    EXPECT_EQ(r.n, c.n);
    EXPECT_EQ(r.threshold, c.threshold);
    EXPECT_EQ(r.sweep, c.sweep);
    EXPECT_TRUE(r.complete);
  }
}

// A file cut where a quit or a kill leaves it, or spoilt by hand.
TEST(ResultsTable, CutAndSpoiltFiles) {
  const std::string cov = covercal_file("50\\n1\\n50\\n");
  const std::string pct = pctlimit_file("50\\n10\\n50\\n");
  // Keeps the first n lines with their line ends. The text must have that many: past the last one
  // find gives npos, and npos + 1 is 0, so the count would start again from the top.
  auto lines = [](const std::string& text, int n) {
    size_t at = 0;
    for (int i = 0; i < n; ++i) at = text.find('\n', at) + 1;
    return text.substr(0, at);
  };
  // Changes the first match only, so the CR LF case below alters two line ends. A text that is not
  // found throws out_of_range, so no case can pass on an unchanged file.
  auto replaced = [](std::string text, const std::string& from, const std::string& to) {
    return text.replace(text.find(from), from.size(), to);
  };
  // covercal's file has 6 header lines and then one per level, so 9 lines give 3 results and 13
  // give 7; pctlimit's has 4, so 7 lines give 3. Spoiling 96.6, the fifth level, leaves 4.
  struct { const char* name; std::string text; size_t results; bool complete; } cases[] = {
      {"empty", "", 0, false},
      {"covercal header only", lines(cov, 6), 0, false},
      {"covercal header cut", lines(cov, 4), 0, false},
      {"three levels", lines(cov, 9), 3, false},
      {"fourth level cut", lines(cov, 9) + "Confidence in minimum content  80.0% is 10", 3, false},
      {"no final empty line", lines(cov, 13), 7, false},
      {"whole, with CR LF", replaced(replaced(cov, "\n", "\r\n"), "Binomial terms.\n", "Binomial terms.\r\n"), 7, true},
      {"level out of order", replaced(cov, "content  60.0%", "content  70.0%"), 2, false},
      {"text in a value", replaced(cov, "96.6%", "9x.6%"), 4, false},
      {"pctlimit header only", lines(pct, 3) + "\tLow-Confidence Threshold = 50.0", 0, false},
      {"sweep cut in its first line", lines(pct, 4) + "Upper Order Statistic   10 has Conf", 0, false},
      {"sweep cut before the end", lines(pct, 7), 3, false},
      {"sweep skips a k", replaced(pct, "Statistic    8", "Statistic    7"), 2, false},
      {"another file", "Sample Size = 50\n", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const results_record r = results_parse(c.text);
    EXPECT_EQ(r.confidences.size() + r.sweep.size(), c.results);
    EXPECT_EQ(results_hold_results(r), c.results > 0);
    EXPECT_EQ(r.complete, c.complete);
  }
  EXPECT_EQ(results_parse(replaced(cov, "96.6%", "9x.6%")).confidences.back(), "100.0");
}

TEST(ResultsTable, CsvCells) {
  // The leading ' goes in before the quoting, so it stands inside the quotes when a cell needs
  // both. Leading blanks alone do not call for it, only a formula sign after them. The bytes C2 A0
  // are one no-break space in UTF-8.
  struct { std::string text, cell; } cases[] = {
      {"Ana", "Ana"},
      {"", ""},
      {"Zoë 李", "Zoë 李"},
      {"Smith, Jo", "\"Smith, Jo\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"=cmd|' /C calc'!A0", "'=cmd|' /C calc'!A0"},
      {"+1", "'+1"},
      {"-2", "'-2"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"\tx", "'\tx"},
      {"\rx", "\"'\rx\""},
      {"=a,b", "\"'=a,b\""},
      {"a=b", "a=b"},
      {" =1+1", "' =1+1"},
      {"  +1", "'  +1"},
      {" \t-2", "' \t-2"},
      {"\n@x", "\"'\n@x\""},
      {"\xC2\xA0=1+1", "'\xC2\xA0=1+1"},
      {" \xC2\xA0 =1", "' \xC2\xA0 =1"},
      {" a=b", " a=b"},
      {"\xC2\xA0x", "\xC2\xA0x"},
      {"\nx", "\"\nx\""},
  };
  for (const auto& c : cases) EXPECT_EQ(results_csv_cell(c.text), c.cell) << c.text;
}

TEST(ResultsTable, CsvOfAClass) {
  const std::vector<results_run> runs = {
      {"Zoë \"Z\" Müller, 2b", "2024-05-06T09:00:00Z", "2024-05-06T09:04:10Z",
       results_parse(covercal_file("59\\n0\\n59\\n"))},
      {"=1+1", "2024-05-06T09:01:00Z", "2024-05-06T09:02:00Z", results_parse(pctlimit_file("95\\n59\\n90\\n"))},
      {"李", "2024-05-06T09:03:00Z", "2024-05-06T09:03:30Z",
       results_parse(cut_before(covercal_file("50\\n1\\n50\\n"), "Confidence in minimum content  90.0%"))},
  };
  // Each row has 17 fields whichever program ran. pctlimit leaves r, s and the seven levels empty,
  // hence ten commas between 59 and 95.0. The run cut before its 90 % line has four levels and
  // then six empty fields.
  EXPECT_EQ(results_csv(runs),
            "\xEF\xBB\xBF"
            "name,program,started,ended,n,r,s,conf_20,conf_40,conf_60,conf_80,conf_90,conf_95,conf_99,"
            "level,threshold,sweep\r\n"
            "\"Zoë \"\"Z\"\" Müller, 2b\",covercal,2024-05-06T09:00:00Z,2024-05-06T09:04:10Z,59,0,59,"
            "100.0,100.0,100.0,100.0,99.8,95.2,44.7,,,\r\n"
            "'=1+1,pctlimit,2024-05-06T09:01:00Z,2024-05-06T09:02:00Z,59,,,,,,,,,,95.0,90.0,59:95.2 58:80.1\r\n"
            "李,covercal,2024-05-06T09:03:00Z,2024-05-06T09:03:30Z,50,1,50,100.0,100.0,100.0,100.0,,,,,,\r\n");
  EXPECT_EQ(results_csv({}), "\xEF\xBB\xBF"
                             "name,program,started,ended,n,r,s,conf_20,conf_40,conf_60,conf_80,conf_90,"
                             "conf_95,conf_99,level,threshold,sweep\r\n");
}

}  // namespace
