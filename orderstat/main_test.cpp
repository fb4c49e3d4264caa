// The program as scripts use it: exit statuses, one-line errors, formats that parse back,
// limits from fixture files.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace {
// What one run of the program leaves behind. The status is the exit code, or -1 when the shell did
// not exit normally, a value that no table in these tests expects.
struct run_result {
  int status;
  std::string out, err;
};

// Reads in binary so that the bytes, CR LF line ends included, come back unchanged. A file that
// cannot be opened reads as an empty string, so callers tell a failed run by its status and not by
// its text.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs orderstat with the arguments (a shell word list) in the fixtures' folder.
run_result orderstat(const std::string& arguments, const std::string& input = "") {
  // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
  // string literal. Each call gets a folder of its own, which keeps parallel runs apart.
  char dir_template[] = "/tmp/orderstat_test.XXXXXX";
  const std::string dir = mkdtemp(dir_template);
  // The temporary stream is destroyed at the end of this statement, which writes out and closes
  // the file before the shell opens it. With no input the file is still created, so a program that
  // reads standard input meets its end at once and does not wait on the terminal.
  std::ofstream(dir + "/in") << input;
  // The cd comes first so that fixtures go by their bare names, which is how the expected messages
  // quote them. The redirections use absolute paths and are not affected by it. The arguments are
  // pasted in unquoted, so the shell splits them and honours quotes inside them, as in --delimiter
  // ';'. Both macros have to be string literals, since they are joined to their neighbours by the
  // compiler.
  const std::string command = "cd '" ORDERSTAT_TESTDATA "' && '" ORDERSTAT_BIN "' " + arguments +
                              " <'" + dir + "/in' >'" + dir + "/out' 2>'" + dir + "/err'";
  // std::system returns a wait status, not an exit code, so it has to be taken apart with the
  // macros below.
  const int raw = std::system(command.c_str());
  // Both output files are read here, before the next statement removes the folder that holds them.
  run_result r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(dir + "/out"), slurp(dir + "/err")};
  std::system(("rm -rf '" + dir + "'").c_str());
  return r;
}

// Splits at every comma and knows nothing of quotes, so it suits only answers whose fields hold no
// comma. An empty line gives a row with no fields.
std::vector<std::vector<std::string>> csv_rows(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    rows.emplace_back();
    std::string field;
    std::istringstream fields(line);
    while (std::getline(fields, field, ',')) rows.back().push_back(field);
    // getline reports no field after a final comma, so it is added by hand. For "7,," the loop
    // yields "7" and "", and this line adds the third, empty field. Without it a row that ends in
    // an empty cell would be shorter than its header.
    if (!line.empty() && line.back() == ',') rows.back().push_back("");
  }
  return rows;
}

// Counts line breaks, so a last line without one is not counted. A result of 1 therefore also
// shows that the message was ended with a line break.
size_t count_lines(const std::string& text) {
  return size_t(std::count(text.begin(), text.end(), '\n'));
}
}  // namespace

TEST(OrderstatProgram, ExitStatusesAndOneLineErrors) {
  struct {
    const char* args;
    int status;
    const char* err_part;
  } cases[] = {
      {"size --content 95 --confidence 95", 0, ""},
      {"--version", 0, ""},
      {"--help", 0, ""},
      {"", 2, "subcommand"},
      {"sise --content 95 --confidence 95", 2, "'sise' is not a subcommand"},
      {"-n 10 confidence", 2, "the subcommand comes first"},
      {"--format csv size --content 95 --confidence 95", 2, "the subcommand comes first"},
      {"size --content 0.999999999999 --confidence 0.5", 1, "for 99.9999999999% content"},
      {"size --confidence 95", 2, "--content is required"},
      {"size --content 1 --confidence 95", 2, "write 1% or 0.01"},
      {"size --content abc --confidence 95", 2, "not a number"},
      {"size --content 95 --confidence 100%", 2, "strictly between"},
      {"size --content 95 --confidence 95 --outside 2 --above 1", 2, "excludes"},
      {"size --content 95 --confidence 95 --sides upper --below 1", 2, "excludes"},
      {"size --content 95 --confidence 95 --below none --above none", 2, "one side needs"},
      {"size --content --confidence 95", 2, "--content needs a value"},
      {"ranks -n 120 --content 90 --confidence", 2, "--confidence needs a value"},
      {"ranks -n 0 --content 95 --confidence 95", 2, "-n"},
      {"ranks -n 50 --content 95 --confidence 95 --sides both", 2, "--sides"},
      {"ranks -n 50 --content 95 --confidence 95 --upper", 2, "--upper is now --sides upper"},
      {"limits plain.txt --content 50 --confidence 50 --two-sided", 2, "is now --sides two"},
      {"size --content 95 --confidence 95 --upper 1", 2, "--upper is now --above"},
      {"quantile -n 5 --level 50 --confidence 95", 1, "n = 5 is too small"},
      {"quantile plain.txt -n 5 --level 50 --confidence 95", 2, "not both"},
      {"predict -n 10 --future 1", 2, "-r and -s"},
      {"predict -n 10 -r 1 --future 1", 2, "go together"},
      {"predict -n 10 -r 1 -s n --future 1 --confidence 90", 2, "excludes"},
      {"predict -n 10 -r 1 -s n --future 3 --at-least 4", 2, "--at-least"},
      {"predict -n 10 --future 10 --confidence 99", 1, "too small"},
      {"ranks -n 92 --content 95 --confidence 95", 1, "too small"},
      {"confidence -n 10 -r 5 -s 5", 2, "greater than -r"},
      {"confidence -n 10 -s 12", 2, "-s"},
      {"percentile -n 58 --level 95 --confidence 95", 1, "too small"},
      {"size --content 99.99999 --confidence 99.99 --outside 1000", 1, "no sample size"},
      {"limits nosuch.txt --content 50 --confidence 50", 2, "nosuch.txt"},
      // The file may follow --content: one content is taken, not the file as a second.
      {"limits --content 95 plain.txt --confidence 50", 1, "plain.txt: n = 12 is too small"},
      {"limits plain.txt --column 0 --content 50 --confidence 50", 2, "--column"},
      {"ranks -n 50 --content 95 --confidence 95 --format xml", 2, "--format"},
      // An empty value is a missing one, not a request to leave the option out.
      {"size --content 95 --confidence 95 --report ''", 2, "--report needs a file name"},
      {"limits plain.txt --content 50 --confidence 50 --delimiter ''", 2,
       "--delimiter needs one character"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const run_result r = orderstat(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.status == 0) {
      EXPECT_EQ(r.err, "");
      EXPECT_NE(r.out, "");
    } else {
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(count_lines(r.err), 1u) << r.err;
      EXPECT_EQ(r.err.rfind("orderstat: ", 0), 0u) << r.err;
      EXPECT_NE(r.err.find(c.err_part), std::string::npos) << r.err;
    }
  }
}

TEST(OrderstatProgram, AnswerThatCannotBeWrittenFails) {
  // Shows that the request succeeds when its output can be written, so that the status 2 expected
  // below comes from the failed write and not from the request. The size request has its own
  // success case in the test above.
  const run_result ok = orderstat("percentile -n 1000 --level 1% --threshold 1%");
  EXPECT_EQ(ok.status, 0);
  for (const char* request :
       {"size --content 95 --confidence 95", "percentile -n 1000 --level 1% --threshold 1%"}) {
    SCOPED_TRACE(request);
    // On Linux every write to /dev/full fails as if the disk were full. The shell is called
    // directly because orderstat() puts its own redirection after the arguments, and that later
    // one would win.
    const int raw = std::system(
        (std::string("'" ORDERSTAT_BIN "' ") + request + " >/dev/full 2>/dev/null").c_str());
    EXPECT_EQ(WEXITSTATUS(raw), 2);
  }
  // A sweep of a billion rows stops at the first failed write instead of running on.
  const int raw = std::system("timeout 60 '" ORDERSTAT_BIN
                              "' percentile -n 1000000000 --level 50 --threshold 1e-300"
                              " >/dev/full 2>/dev/null");
  // timeout exits with 124 when the time runs out, so a program that kept computing rows would not
  // give the 2 expected here.
  EXPECT_EQ(WEXITSTATUS(raw), 2);
}

TEST(OrderstatProgram, EverySubcommandHasItsOwnHelp) {
  // The list is kept by hand: a new subcommand is covered only once its name is added.
  for (const char* sub :
       {"confidence", "content", "size", "ranks", "quantile", "predict", "percentile", "limits"}) {
    const run_result r = orderstat(std::string(sub) + " --help");
    EXPECT_EQ(r.status, 0) << sub;
    EXPECT_NE(r.out.find(std::string("orderstat ") + sub), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Example"), std::string::npos) << sub;
  }
}

TEST(OrderstatProgram, ProportionsAndPercentagesAgree) {
  const run_result a = orderstat("size --content 0.999 --confidence 0.95 --sides upper --format csv");
  const run_result b = orderstat("size --content 99.9 --confidence 95% --sides upper --format csv");
  const run_result c = orderstat("size --content 99.9% --confidence 95 --sides upper --format csv");
  // The whole outputs are compared byte for byte, so dividing a percentage by 100 has to end in
  // the same printed digits as reading the proportion directly.
  EXPECT_EQ(a.out, b.out);
  EXPECT_EQ(a.out, c.out);
  // The statuses are not checked above, and three failed runs would agree on an empty output. This
  // line demands a real answer that carries the content as a proportion.
  EXPECT_NE(a.out.find("0.999,"), std::string::npos) << a.out;
}

// Turns both formats into one list of records, then walks the CSV header and looks up each key in
// the matching JSON record.
TEST(OrderstatProgram, CsvAndJsonCarryTheSameNumbers) {
  const char* requests[] = {
      "size --content 95 --confidence 95 --outside 3",
      "ranks -n 120 --content 90 --confidence 95 --sides upper",
      "quantile -n 10 --level 50 --confidence 95",
      "predict -n 59 -r 1 -s n --future 10 --at-least 9",
      "predict parts.csv --column width --future 5 --confidence 90 --sides lower",
      "content -n 59 -r 1 -s n --confidence 90",
      "confidence -n 100 -r 5 -s 96 --content 80,90,95",
      "percentile -n 10 --level 50 --threshold 50",
      "limits parts.csv --column width --content 90 --confidence 95",
      "limits digits.txt --content 10 --confidence 50",
  };
  for (const char* request : requests) {
    SCOPED_TRACE(request);
    const run_result csv = orderstat(std::string(request) + " --format csv");
    const run_result json = orderstat(std::string(request) + " --format json");
    // These are ASSERTs because the steps after them need an answer: parsing an empty text as JSON
    // throws.
    ASSERT_EQ(csv.status, 0) << csv.err;
    ASSERT_EQ(json.status, 0) << json.err;
    const auto rows = csv_rows(csv.out);
    ASSERT_GE(rows.size(), 2u);
    const nlohmann::json doc = nlohmann::json::parse(json.out);
    std::vector<nlohmann::json> records;
    // An answer with several records keeps the shared fields at the top level and the differing
    // ones in "rows", while the CSV repeats the shared fields on each line. Merging each row into
    // a copy of the top level gives records of the same shape as the CSV lines.
    if (doc.contains("rows")) {
      for (const auto& row : doc["rows"]) {
        nlohmann::json merged = doc;
        merged.erase("rows");
        merged.update(row);
        records.push_back(merged);
      }
    } else {
      records.push_back(doc);
    }
    // The first CSV row is the header, hence one row more than there are records.
    ASSERT_EQ(records.size(), rows.size() - 1);
    for (size_t i = 0; i < records.size(); ++i) {
      ASSERT_EQ(rows[i + 1].size(), rows[0].size());
      for (size_t k = 0; k < rows[0].size(); ++k) {
        const auto& key = rows[0][k];
        const auto& cell = rows[i + 1][k];
        // This has to come before the lookup: operator[] on a non-const JSON object inserts a null
        // for a missing key, and that null would then match an empty cell.
        ASSERT_TRUE(records[i].contains(key)) << key;
        const auto& value = records[i][key];
        // A value that does not exist is null in JSON and an empty cell in CSV.
        if (value.is_null()) {
          EXPECT_EQ(cell, "") << key;
        } else if (value.is_string()) {
          EXPECT_EQ(cell, value.get<std::string>()) << key;
        } else {
          // Full precision: the text of each number reads back to the same double.
          EXPECT_EQ(std::strtod(cell.c_str(), nullptr), value.get<double>()) << key << " " << cell;
        }
      }
    }
  }
  // The content 0.95 is carried as the double nearest to 0.95, not as a rounded figure.
  const nlohmann::json doc =
      nlohmann::json::parse(orderstat("size --content 95 --confidence 95 --format json").out);
  EXPECT_EQ(doc["content"].get<double>(), 0.95);
  EXPECT_EQ(doc["n"].get<int64_t>(), 93);
  // Measured values of 17 and 16 significant digits come back as the doubles read.
  const run_result csv = orderstat("limits digits.txt --content 10 --confidence 50 --format csv");
  const nlohmann::json values = nlohmann::json::parse(
      orderstat("limits digits.txt --content 10 --confidence 50 --format json").out);
  EXPECT_EQ(values["lower_value"].get<double>(), 1.2345678901234567);
  EXPECT_EQ(values["upper_value"].get<double>(), 2.718281828459045);
  // The commas on both sides pin the complete fields, so digits beyond the shortest form are
  // caught too: printing the second value with 17 digits would give 2.7182818284590451 and not
  // match.
  EXPECT_NE(csv.out.find(",1.2345678901234567,2.718281828459045,"), std::string::npos) << csv.out;
}

namespace {
// The CSV answer as key and value.
std::map<std::string, std::string> csv_answer(const std::string& args) {
  const run_result r = orderstat(args + " --format csv");
  // ASSERT is not possible here, as it returns without a value and this function has one to
  // return. A failed run is recorded and the code goes on.
  EXPECT_EQ(r.status, 0) << args << ": " << r.err;
  const auto rows = csv_rows(r.out);
  std::map<std::string, std::string> answer;
  // Anything other than a header and one record of equal width gives an empty map. In the caller
  // each lookup then yields an empty string, and the check of n fails, since no case expects an
  // empty n.
  if (rows.size() != 2 || rows[0].size() != rows[1].size()) return answer;
  for (size_t k = 0; k < rows[0].size(); ++k) answer[rows[0][k]] = rows[1][k];
  return answer;
}
}  // namespace

// The ranks and counts depend on each other: below is r - 1 and above is n - s. For n = 153, r =
// 2, s = 152 that is 1 and 1. A rank r of 0 stands for no lower limit and s = n + 1 for no upper
// one, and the count on that side is then empty. The sizes can be checked by hand: an upper limit
// at the largest value holds 95% content with confidence 1 - 0.95^n, which is 0.9490 for n = 58
// and 0.9515 for n = 59.
TEST(OrderstatProgram, KnownValuesInObservations) {
  // n, r, s, the observations below and above (empty: no limit on that side) and, where
  // given, the confidence or probability reached.
  struct {
    const char* args;
    const char* n;
    const char* r;
    const char* s;
    const char* below;
    const char* above;
    // Empty where the figure is not checked.
    const char* reached;
  } cases[] = {
      // 95% content at 95% confidence: two-sided 0, 1, 2 outside; upper 0 and 1 outside.
      {"size --content 95 --confidence 95", "93", "1", "93", "0", "0", ""},
      {"size --content 95 --confidence 95 --outside 1", "124", "1", "123", "0", "1", ""},
      {"size --content 95 --confidence 95 --outside 2", "153", "2", "152", "1", "1", ""},
      {"size --content 95 --confidence 95 --sides upper", "59", "0", "59", "", "0", ""},
      {"size --content 95 --confidence 95 --sides upper --outside 1", "93", "0", "92", "", "1",
       ""},
      {"size --content 95 --confidence 95 --below none --above 1", "93", "0", "92", "", "1", ""},
      {"size --content 90 --confidence 95 --sides upper", "29", "0", "29", "", "0", ""},
      {"size --content 90 --confidence 95", "46", "1", "46", "0", "0", ""},
      {"size --content 90 --confidence 95 --sides lower", "29", "1", "30", "0", "", ""},
      // An odd number outside: the odd one above.
      {"size --content 95 --confidence 95 --outside 3", "181", "2", "179", "1", "2", ""},
      {"size --content 95 --confidence 95 --below 2 --above 0", "153", "3", "153", "2", "0", ""},
      {"ranks -n 120 --content 90 --confidence 95", "120", "3", "117", "2", "3", ""},
      {"ranks -n 120 --content 90 --confidence 95 --sides lower", "120", "7", "121", "6", "", ""},
      {"ranks -n 93 --content 95 --confidence 95", "93", "1", "93", "0", "0", ""},
      // The median of ten at 95%: [X(2), X(9)] holds it with 1 - 22/1024.
      {"quantile -n 10 --level 50 --confidence 95", "10", "2", "9", "1", "1", "0.978515625"},
      {"quantile -n 10 --level 50 --confidence 95 --sides upper", "10", "0", "9", "", "1",
       "0.9892578125"},
      // One more observation inside [X(1), X(n)]: (n - 1)/(n + 1).
      {"predict -n 59 -r 1 -s n --future 1", "59", "1", "59", "0", "0", "0.9666666666666667"},
      // All of M = 3 inside [X(1), X(n)]: n (n - 1)/((n + M)(n + M - 1)) = 90/156.
      {"predict -n 10 -r 1 -s n --future 3", "10", "1", "10", "0", "0", "0.5769230769230769"},
      {"predict -n 100 --future 1 --confidence 95", "100", "2", "98", "1", "2", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    auto answer = csv_answer(c.args);
    EXPECT_EQ(answer["n"], c.n);
    EXPECT_EQ(answer["r"], c.r);
    EXPECT_EQ(answer["s"], c.s);
    EXPECT_EQ(answer["below"], c.below);
    EXPECT_EQ(answer["above"], c.above);
    // The figure stands under one of two column names, depending on the request. count() asks
    // whether the first exists without inserting it, as operator[] would.
    const std::string reached = answer.count("reached") ? answer["reached"] : answer["probability"];
    if (*c.reached) {
      // The tolerance leaves room only for rounding in the last digits. In the one-sided median
      // case the limit X(9) fails when at most one of ten values lies above the median, with
      // probability (1 + 10)/1024, which leaves 1013/1024 = 0.9892578125.
      EXPECT_NEAR(std::strtod(reached.c_str(), nullptr), std::strtod(c.reached, nullptr), 1e-15);
    }
  }
  // Text says how many observations lie outside, never gaps.
  const run_result text = orderstat("ranks -n 120 --content 90 --confidence 95");
  EXPECT_NE(text.out.find("\noutside             2 below, 3 above\n"), std::string::npos)
      << text.out;
  // A content that is exact at the printed digits prints as itself.
  const run_result half = orderstat("content -n 1 -r 0 -s 1 --confidence 50");
  // With a single observation as upper limit the confidence for content p is 1 - p, so 50%
  // confidence gives exactly 50%.
  EXPECT_NE(half.out.find("content guaranteed  50.00%\n"), std::string::npos) << half.out;
}

TEST(OrderstatProgram, TextIsAligned) {
  const run_result r = orderstat("confidence -n 50 -r 0 -s 50");
  // The seven lines of the table end in the same column.
  std::istringstream lines(r.out);
  // Only lines with a percent sign count as table lines. Since they end with their last column,
  // equal lengths mean that the columns line up on the right.
  std::vector<size_t> ends;
  for (std::string line; std::getline(lines, line);)
    if (line.find('%') != std::string::npos) ends.push_back(line.size());
  ASSERT_EQ(ends.size(), 7u) << r.out;
  for (size_t e : ends) EXPECT_EQ(e, ends[0]) << r.out;
  // The interval has only an upper limit, the largest of 50, so the confidence is 1 - 0.99^50 =
  // 0.395.
  EXPECT_NE(r.out.find("\n  99.0%        39.5%\n"), std::string::npos) << r.out;
  // A content is shown as given, not rounded to one decimal.
  const run_result fine = orderstat("confidence -n 1000 --content 99.99,99.95");
  // No ranks are given, and the figures are those of the interval from the smallest to the largest
  // value: 1 - p^n - n (1 - p) p^(n-1). For n = 1000 that is 0.0047 at p = 0.9999 and 0.0902 at p
  // = 0.9995. Rounded to one decimal, both contents would lose the digits that tell them apart.
  EXPECT_NE(fine.out.find("\n 99.99%         0.5%\n 99.95%         9.0%\n"), std::string::npos)
      << fine.out;
}

TEST(OrderstatLimits, FixtureFiles) {
  // Each case: file and options, then n, r, s and the two limit values with the other
  // observations equal to each as CSV fields (empty where the interval has no such limit).
  struct {
    const char* args;
    const char* n;
    const char* r;
    const char* s;
    const char* lower;
    const char* upper;
    const char* lower_ties;
    const char* upper_ties;
  } cases[] = {
      // Plain numbers with a comment line and a blank line; sorted: 9.6 9.7 ... 10.5 10.6.
      {"plain.txt --content 50 --confidence 90", "12", "2", "11", "9.7", "10.5", "0", "0"},
      {"plain.txt --content 50 --confidence 90 --sides upper", "12", "0", "9", "", "10.3", "",
       "0"},
      // A header line and a column chosen by number or by name.
      {"parts.csv --column 2 --content 90 --confidence 95", "100", "2", "98", "46", "54", "0", "0"},
      {"parts.csv --column width --content 90 --confidence 95", "100", "2", "98", "46", "54", "0",
       "0"},
      {"parts.csv --column length --content 90 --confidence 95 --sides lower", "100", "5", "101",
       "110.94", "", "0", ""},
      // A whitespace table, from standard input.
      {"- --column 2 --content 80 --confidence 90", "60", "4", "57", "2", "29", "1", "3"},
      // Quoted fields that hold the delimiter, CR LF line ends: 1 2.25 3.5 4.75.
      {"quoted.csv --column reading --content 10 --confidence 50", "4", "2", "3", "2.25", "3.5",
       "0", "0"},
      // Ties do not move the ranks and are counted: 1.5 1.5 2.5 2.5 2.5 2.5 3.5 4 4 4 6 7.5.
      {"ties.txt --content 50 --confidence 80", "12", "2", "10", "1.5", "4", "1", "2"},
      {"ties.txt --content 50 --confidence 80 --delimiter ';'", "12", "2", "10", "1.5", "4", "1",
       "2"},
      // Ties at the lowest value with r = 1: X(1) = 1.5 has one other equal to it.
      {"ties.txt --content 80 --confidence 50", "12", "1", "12", "1.5", "7.5", "1", "0"},
      // A byte order mark before the first number: 9.5 10 10.5 11.
      {"bom.txt --content 10 --confidence 50", "4", "2", "3", "10", "10.5", "0", "0"},
      // Decimal commas read with --decimal-comma: 1.5 2 2.25 3.75; with ';' between fields.
      {"decimal_comma.txt --decimal-comma --content 10 --confidence 50", "4", "2", "3", "2", "2.25",
       "0", "0"},
      {"semicolons.csv --decimal-comma --column reading --content 10 --confidence 50", "4", "2",
       "3", "2.25", "3", "0", "0"},
      // A ';' table's decimal commas are its only reading: read so, asked for or not.
      {"semicolons.csv --column reading --content 10 --confidence 50", "4", "2", "3", "2.25", "3",
       "0", "0"},
      // 60 lines such as 8,05;2 (8 to 10.95 by 0.05): never the digits before the comma.
      {"eu.csv --content 90 --confidence 50", "60", "3", "58", "8.1", "10.85", "0", "0"},
      {"eu.csv --decimal-comma --content 90 --confidence 50", "60", "3", "58", "8.1", "10.85", "0",
       "0"},
      // A European export: ';', decimal commas, a header, a part number (49 to 51.75 by 0.25).
      {"export.csv --column Breite --content 50 --confidence 50", "12", "3", "10", "49.5", "51.25",
       "0", "0"},
      {"widths.csv --column width --content 10 --confidence 50", "4", "2", "3", "9.75", "9.9", "0",
       "0"},
      {"eu_groups.csv --decimal-comma --content 10 --confidence 50", "4", "2", "3", "9.512", "10.047",
       "0", "0"},
      {"part_numbers.csv --column width --content 10 --confidence 50", "10", "4", "6", "49.8",
       "50", "0", "0"},
      // An explicit column reads as told: the digits before each comma, 1 2 2 3.
      {"decimal_comma.txt --column 1 --content 10 --confidence 50", "4", "2", "3", "2", "2", "1",
       "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const bool from_stdin = c.args[0] == '-';
    const run_result r = orderstat(std::string("limits ") + c.args + " --format csv",
                                   from_stdin ? slurp(ORDERSTAT_TESTDATA "/table.txt") : "");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto rows = csv_rows(r.out);
    ASSERT_EQ(rows.size(), 2u);
    auto field = [&](const std::string& key) {
      for (size_t k = 0; k < rows[0].size(); ++k)
        if (rows[0][k] == key) return rows[1][k];
      return std::string("(missing)");
    };
    EXPECT_EQ(field("n"), c.n);
    EXPECT_EQ(field("r"), c.r);
    EXPECT_EQ(field("s"), c.s);
    EXPECT_EQ(field("lower_value"), c.lower);
    EXPECT_EQ(field("upper_value"), c.upper);
    EXPECT_EQ(field("lower_ties"), c.lower_ties);
    EXPECT_EQ(field("upper_ties"), c.upper_ties);
  }
}

TEST(OrderstatLimits, TextTellsWhichFieldWasRead) {
  const run_result r = orderstat("limits parts.csv --column width --content 50 --confidence 50");
  EXPECT_NE(r.out.find("\nValues read from column 2 of comma-separated fields"),
            std::string::npos)
      << r.out;
  // Decimal commas read because they are a ';' table's only reading are said so.
  const run_result eu = orderstat("limits eu.csv --content 50 --confidence 50");
  EXPECT_NE(eu.out.find("\nValues read from column 1 of fields separated by ';' with a decimal "
                        "comma"),
            std::string::npos)
      << eu.out;
  const run_result plain = orderstat("limits plain.txt --content 50 --confidence 50");
  EXPECT_EQ(plain.out.find("Values read"), std::string::npos) << plain.out;
}

TEST(OrderstatLimits, FaultyFiles) {
  struct {
    const char* args;
    int status;
    const char* err;
  } cases[] = {
      {"bad.txt", 2, "orderstat: bad.txt:4: not a number: 'abc'\n"},
      {"nan.txt", 2, "orderstat: nan.txt:3: 'NaN' is not a finite number\n"},
      {"mistyped.txt", 2, "orderstat: mistyped.txt:1: not a number: '12..5'\n"},
      {"gap.csv", 2, "orderstat: gap.csv:1: not a number: ''\n"},
      {"empty.txt", 2, "orderstat: empty.txt: no numbers\n"},
      {"comments.txt", 2, "orderstat: comments.txt: no numbers\n"},
      {"parts.csv --column 5", 2, "orderstat: parts.csv:1: no column 5 (the line has 3)\n"},
      {"parts.csv --column depth", 2,
       "orderstat: parts.csv:1: no column named 'depth' in the header\n"},
      {"plain.txt --confidence 95", 1,
       "orderstat: plain.txt: n = 12 is too small: no two-sided interval"},
      // Files that would be misread, and values that are no doubles.
      {"decimal_comma.txt", 2,
       "orderstat: decimal_comma.txt:2: '1,5' looks like a decimal comma (every line is digits, "
       "a comma and digits): use --decimal-comma to read it as 1.5, or --column 1 to read the "
       "digits before it\n"},
      {"thousands.txt", 2,
       "orderstat: thousands.txt:2: '1 000' looks like digits in groups of three (every line is "
       "a number and groups of three digits): write the numbers without blanks, or use --column "
       "1 to read the first field\n"},
      {"nan_first.txt", 2, "orderstat: nan_first.txt:1: 'nan' is not a finite number\n"},
      {"hex.txt", 2, "orderstat: hex.txt:2: '0x10' is a hexadecimal number: write it in decimal\n"},
      {"overflow.txt", 2, "orderstat: overflow.txt:3: '1e400' is too large for a double\n"},
      {"underflow.txt", 2,
       "orderstat: underflow.txt:2: '-1e-400' is too small for a double: it would read as 0\n"},
      {"text_first.csv", 2,
       "orderstat: text_first.csv:2: not a number: 'bolt'; columns 2 (width) and 3 (length) hold "
       "numbers: choose one with --column\n"},
      // A header over several columns of numbers: which one is meant is asked, not guessed.
      {"semicolons.csv", 2,
       "orderstat: semicolons.csv:2: columns 1 (reading) and 2 (batch) hold numbers: choose one "
       "with --column\n"},
      {"part_numbers.csv", 2,
       "orderstat: part_numbers.csv:2: columns 1 (part) and 2 (width) hold numbers: choose one "
       "with --column\n"},
      // The header's bytes from 0x80 up are not repeated raw.
      {"export.csv", 2,
       "orderstat: export.csv:2: columns 1 (Teil), 2 (Breite) and 3 (L??nge) hold numbers: "
       "choose one with --column\n"},
      {"eu_groups.csv", 2,
       "orderstat: eu_groups.csv:1: '10,047' may be a decimal comma or digits in groups of three "
       "(every number in the column has three digits after its comma): use --decimal-comma to "
       "read it as 10.047, or write the numbers without the comma\n"},
      {"one_column.csv", 2,
       "orderstat: one_column.csv:2: not a number: '9,606': for a decimal comma, use "
       "--decimal-comma to read it as 9.606\n"},
      {"point_first.txt --decimal-comma", 2,
       "orderstat: point_first.txt:1: not a number with a decimal comma: '1.5'\n"},
      {"point_later.txt --decimal-comma", 2,
       "orderstat: point_later.txt:3: not a number with a decimal comma: '1.5'\n"},
      {"plain.txt --decimal-comma --delimiter ,", 2, "orderstat: --decimal-comma: the comma"},
      {"duplicate_header.csv --column a", 2,
       "orderstat: duplicate_header.csv:1: column name 'a' is ambiguous: columns 1 and 2; choose "
       "by number with --column 1\n"},
      {"cr_only.txt", 2,
       "orderstat: cr_only.txt:1: not a number: '1?2?3': the file's lines end in CR alone (old "
       "Mac line ends): convert them to LF, e.g. tr '\\r' '\\n'\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const std::string args = std::string("limits ") + c.args;
    const run_result r = orderstat(
        args + (args.find("--confidence") == std::string::npos ? " --confidence 50" : "") +
        " --content 95");
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
    EXPECT_EQ(count_lines(r.err), 1u);
  }
}

TEST(OrderstatLimits, DelimiterThatCanBePartOfANumberIsRefused) {
  for (const char* d : {".", "5", "e", "E", "+", "-"}) {
    SCOPED_TRACE(d);
    const run_result r = orderstat(std::string("limits - --delimiter '") + d +
                                       "' --content 10 --confidence 50",
                                   "9.5 2.5\n8.5 1.5\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string("orderstat: --delimiter: '") + d +
                         "' can be part of a number: choose another (such as ; or tab) (see "
                         "orderstat limits --help)\n");
  }
}

// Takes the other program's output as the pattern, so the version number is not written here and
// the test needs no change when both move on together.
TEST(OrderstatProgram, VersionAsTheOthersPrintIt) {
  FILE* pipe = popen("'" COVERCAL_BIN "' --version", "r");
  char line[128] = "";
  ASSERT_NE(std::fgets(line, sizeof line, pipe), nullptr);
  pclose(pipe);
  const std::string covercal = line;
  // This has to hold before the substr below, which throws if the text is shorter than 8
  // characters.
  ASSERT_EQ(covercal.rfind("covercal (pcstats) ", 0), 0u) << covercal;
  // Dropping the 8 letters of "covercal" leaves the rest of the line with its line break, which
  // fgets keeps. The output of orderstat therefore has to be that one line and nothing more.
  EXPECT_EQ(orderstat("--version").out, "orderstat" + covercal.substr(8));
}

TEST(OrderstatProgram, EdgesAnsweredAndExactTiesReached) {
  // Each case: the request, its exit status, and for an answer one field and its value.
  // A confidence equal to the one asked, in exact decimals, reaches it in every subcommand.
  struct {
    const char* args;
    const char* input;
    int status;
    const char* key;
    const char* value;
  } cases[] = {
      {"size --content 95 --confidence 95 --outside 1000000000", "", 1, "", ""},
      {"size --content 95 --confidence 95 --below 500000000 --above 500000000", "", 1, "", ""},
      {"content -n 59 -r 1 -s n --confidence 1e-300", "", 0, "content", "0.9999999999999999"},
      {"content -n 1000000000 -r 1 -s n --confidence 1e-300", "", 0, "content",
       "0.9999999999999999"},
      {"quantile -n 1 --level 10 --confidence 90 --sides upper", "", 0, "reached", "0.9"},
      {"quantile -n 1 --level 10 --confidence 90.0000001 --sides upper", "", 1, "", ""},
      {"quantile -n 2 --level 50 --confidence 50", "", 0, "reached", "0.5"},
      {"percentile -n 1 --level 10 --confidence 90", "", 0, "k", "1"},
      {"size --content 10 --confidence 90 --sides upper", "", 0, "n", "1"},
      {"size --content 50 --confidence 75 --sides upper", "", 0, "n", "2"},
      {"ranks -n 1 --content 10 --confidence 90 --sides upper", "", 0, "reached", "0.9"},
      {"limits - --content 10 --confidence 90 --sides upper", "5\n", 0, "upper_value", "5"},
      {"predict -n 9 --future 1 --confidence 80", "", 0, "probability", "0.8"},
      {"predict -n 9 --future 1 --confidence 80.0000001", "", 1, "", ""},
      {"content -n 1 -r 0 -s 1 --confidence 50", "", 0, "content", "0.5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const run_result r = orderstat(std::string(c.args) + " --format json", c.input);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.status != 0) {
      EXPECT_EQ(r.err.find("boost"), std::string::npos) << r.err;
      EXPECT_EQ(count_lines(r.err), 1u) << r.err;
      continue;
    }
    const auto doc = nlohmann::json::parse(r.out);
    EXPECT_EQ(doc[c.key].dump(), c.value);
  }
}

TEST(OrderstatReport, EachKindFilesItsFacts) {
  // A data file whose name is markup: the page must show it as text, never as tags.
  char dir_template[] = "/tmp/orderstat_report.XXXXXX";
  const std::string dir = mkdtemp(dir_template);
  const std::string data = dir + "/<b>&\"x'.csv";
  std::system(("cp '" ORDERSTAT_TESTDATA "/parts.csv' '" + dir + "/<b>&\"x'\\''.csv'").c_str());
  FILE* sum = popen(("sha256sum '" + dir + "/<b>&\"x'\\''.csv'").c_str(), "r");
  char digest[65] = "";
  ASSERT_EQ(std::fread(digest, 1, 64, sum), 64u);
  pclose(sum);
  const std::string quoted = "'" + dir + "/<b>&\"x'\\''.csv'";
  struct {
    std::string args;
    std::vector<std::string> wanted;  // texts the page must hold
  } cases[] = {
      {"size --content 95 --confidence 95", {"<td>93</td>", "Confidence against the sample size"}},
      {"ranks -n 120 --content 90 --confidence 95", {"X(117)", "96.17%"}},
      {"content -n 59 -r 1 -s n --confidence 90", {"Confidence against the content"}},
      {"confidence -n 59 -r 0 -s 59 --content 90,95", {"<th>content</th>"}},
      {"quantile -n 10 --level 50 --confidence 95", {"0.978515625", "X(9)"}},
      {"predict -n 59 -r 1 -s n --future 10 --at-least 9", {"BetaBinomial"}},
      {"percentile -n 59 --level 95 --threshold 90", {"order statistic k"}},
      {"limits " + quoted + " --column width --content 90 --confidence 95",
       {digest, "<td>1709</td>", "&lt;b&gt;&amp;&quot;x&#39;.csv", "The sorted values"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const std::string page = dir + "/page.html";
    const run_result r = orderstat(c.args + " --report '" + page + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out, "");  // the usual answer still goes out
    const std::string html = slurp(page);
    for (const auto& text : c.wanted) EXPECT_NE(html.find(text), std::string::npos) << text;
    for (const char* part : {"<svg", "stroke-dasharray", "(pcstats)", "Formula", "--report"})
      EXPECT_NE(html.find(part), std::string::npos) << part;
    for (const char* never : {"<script", "<b>", "http:", "https:"})
      EXPECT_EQ(html.find(never), std::string::npos) << never;
    // The same facts in JSON.
    const auto doc = nlohmann::json::parse(orderstat(c.args + " --format json").out);
    EXPECT_TRUE(doc.contains("formula"));
    // The percentile sweep streams its rows: its JSON went out before the record's facts.
    if (c.args.find("--threshold") == std::string::npos) {
      EXPECT_TRUE(doc.contains("program") && doc.contains("time") && doc.contains("command"));
    }
    if (c.args.rfind("limits", 0) == 0) {
      EXPECT_EQ(doc["file_sha256"], digest);
      EXPECT_EQ(doc["file_size"], 1709);
      EXPECT_EQ(doc["column"], 2);
      EXPECT_EQ(doc["delimiter"], ",");
    }
  }
  // A page that cannot be written is an error, after the answer.
  const run_result r = orderstat("size --content 95 --confidence 95 --report /nonexistent/x.html");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("/nonexistent/x.html"), std::string::npos);
  std::system(("rm -rf '" + dir + "'").c_str());
  (void)data;
}

namespace {
// A scratch folder for runs whose files are part of the question.
struct scratch {
  std::string dir;
  scratch() {
    char dir_template[] = "/tmp/orderstat_scratch.XXXXXX";
    dir = mkdtemp(dir_template);
  }
  ~scratch() { std::system(("rm -rf '" + dir + "'").c_str()); }
  void write(const std::string& name, const std::string& text) const {
    std::ofstream(dir + "/" + name, std::ios::binary) << text;
  }
  std::string read(const std::string& name) const { return slurp(dir + "/" + name); }
  // Runs orderstat in the folder; `tail` is the rest of the shell line (the arguments and
  // standard input's redirection); standard output goes to "out", standard error to "err".
  run_result run(const std::string& tail) const {
    const int raw = std::system(
        ("cd '" + dir + "' && '" ORDERSTAT_BIN "' " + tail + " >out 2>err").c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read("out"), read("err")};
  }
};
}  // namespace

TEST(OrderstatReport, NeverTakesThePlaceOfWhatTheRunReadsOrAnswersInto) {
  const std::string data = "3\n1\n2\n5\n4\n";
  // Each case: the request and its report path, then the reason named.
  struct {
    const char* tail;
    const char* report;
    const char* reason;
  } cases[] = {
      {"limits d.txt --content 10 --confidence 10", "d.txt", "it is the data file"},
      {"limits d.txt --content 10 --confidence 10", "./d.txt", "it is the data file"},
      {"limits d.txt --content 10 --confidence 10", "link.txt", "it is the data file"},
      {"limits d.txt --content 10 --confidence 10", "hard.txt", "it is the data file"},
      {"limits link.txt --content 10 --confidence 10", "d.txt", "it is the data file"},
      {"limits /dev/stdin --content 10 --confidence 10 <d.txt", "/dev/stdin",
       "it is the data file"},
      {"quantile d.txt --level 50 --confidence 10", "d.txt", "it is the data file"},
      {"predict d.txt --future 1 --confidence 10", "link.txt", "it is the data file"},
      {"limits - --content 10 --confidence 10 <d.txt", "d.txt", "it is standard input"},
      {"size --content 95 --confidence 95 <d.txt", "hard.txt", "it is standard input"},
      // The sweep writes its rows as it goes: the refusal comes before the first.
      {"percentile -n 59 --level 95 --threshold 90 <d.txt", "d.txt", "it is standard input"},
      {"size --content 95 --confidence 95", "out", "it is standard output, where the answer goes"},
      {"size --content 95 --confidence 95", "/dev/stdout",
       "it is standard output, where the answer goes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tail) + " --report " + c.report);
    scratch folder;
    folder.write("d.txt", data);
    ASSERT_EQ(symlink("d.txt", (folder.dir + "/link.txt").c_str()), 0);
    ASSERT_EQ(link((folder.dir + "/d.txt").c_str(), (folder.dir + "/hard.txt").c_str()), 0);
    const std::string tail = c.tail;
    const size_t in = tail.find(" <");
    const std::string request = tail.substr(0, in) + " --report " + c.report +
                                (in == std::string::npos ? " </dev/null" : tail.substr(in));
    const run_result r = folder.run(request);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(folder.read("d.txt"), data);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string("orderstat: cannot write the report to ") + c.report + ": " +
                         c.reason + "\n");
  }
}

TEST(OrderstatReport, ReplacesAnOldPageWholeAndWritesToDevices) {
  scratch folder;
  folder.write("d.txt", "3\n1\n2\n5\n4\n");
  // An old page longer than the new one keeps none of its bytes.
  folder.write("page.html", std::string(100000, 'x'));
  const run_result r = folder.run("limits d.txt --content 10 --confidence 10 --report page.html");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string page = folder.read("page.html");
  EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_EQ(page.find('x' + std::string(10, 'x')), std::string::npos);
  EXPECT_EQ(page.substr(page.size() - 8), "</html>\n");
  // /dev/null as input, answer and page loses and mixes nothing.
  const run_result null =
      folder.run("size --content 95 --confidence 95 --report /dev/null </dev/null");
  EXPECT_EQ(null.status, 0) << null.err;
  EXPECT_NE(null.out, "");
  EXPECT_EQ(std::system(("cd '" + folder.dir + "' && '" ORDERSTAT_BIN
                         "' size --content 95 --confidence 95 --report /dev/null </dev/null "
                         ">/dev/null 2>&1").c_str()),
            0);
}

TEST(OrderstatProgram, FileNamesReachNoTerminalRaw) {
  scratch folder;
  // ESC ] 0 ; T BEL sets a terminal's title; ESC [ 1 m, DEL and a stray 0xFF; é stays.
  const std::string name = "x\x1b]0;T\a\x7f\xff\xc3\xa9.txt";
  const std::string shown = "x?]0;T???\xc3\xa9.txt";
  folder.write(name, "3\n1\n2\n5\n4\n");
  const std::string quoted = "\"$(printf 'x\\033]0;T\\007\\177\\377\\303\\251.txt')\"";
  const std::string ask = " --content 10 --confidence 10";
  struct {
    std::string tail;
    int status;
    std::string where;  // "out" or "err": the stream that names the file
    std::string wanted;
  } cases[] = {
      {"limits " + quoted + ask, 0, "out", "file                 " + shown + "\n"},
      {"limits " + quoted + ask + " --format csv", 0, "out",
       "\nx?]0;T??\xff\xc3\xa9.txt,0.1,"},
      {"limits missing" + quoted + ask, 2, "err",
       "orderstat: missing" + shown + ": No such file or directory\n"},
      {"limits " + quoted + " --content 99 --confidence 99", 1, "err",
       "orderstat: " + shown + ": n = 5 is too small"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tail);
    const run_result r = folder.run(c.tail + " </dev/null");
    EXPECT_EQ(r.status, c.status) << r.err;
    const std::string& text = c.where == "out" ? r.out : r.err;
    EXPECT_NE(text.find(c.wanted), std::string::npos) << text;
    for (const std::string& stream : {r.out, r.err})
      for (char ch : stream) EXPECT_FALSE((ch >= 0 && ch < 0x20 && ch != '\n') || ch == 0x7f);
  }
  // JSON carries the name exactly, its stray byte as U+FFFD; the page marks every odd byte
  // with U+FFFD, as it marks them everywhere.
  const run_result json = folder.run("limits " + quoted + ask + " --format json");
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(nlohmann::json::parse(json.out)["file"], "x\x1b]0;T\a\x7f\xef\xbf\xbd\xc3\xa9.txt");
  ASSERT_EQ(folder.run("limits " + quoted + ask + " --report page.html").status, 0);
  const std::string page = folder.read("page.html");
  const std::string marked = "x\xef\xbf\xbd]0;T\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xc3\xa9.txt";
  EXPECT_NE(page.find("<td>" + marked + "</td>"), std::string::npos);
  EXPECT_NE(page.find("values of " + marked), std::string::npos);
  EXPECT_EQ(page.find('\x1b'), std::string::npos);
}
