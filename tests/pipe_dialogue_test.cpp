// Both programs run unattended through pipes: for each answer script, the
// exact screen text after the banner, the results file and the exit status.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/expected_results.h"
#include "support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

// A default-constructed value means the program was not started: both texts are empty and status
// is -1, which none of the tests expects.
struct run_result {
  std::string out;  // standard output
  std::string err;  // standard error
  int status = -1;  // exit code, or 128 + signal number
};

// Runs program with args in dir, input on a pipe as standard input.
run_result run_piped(const char* program, const std::vector<std::string>& args,
                     const std::string& input, const fs::path& dir) {
  // Each pipe has its read end at index 0 and its write end at index 1. The program gets in[0],
  // out[1] and err[1], and the test keeps the other three.
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    // An ignored signal stays ignored across fork and exec. The test process ignores SIGPIPE from
    // its first run_piped call on, so without this reset later programs would start with it
    // ignored too.
    signal(SIGPIPE, SIG_DFL);
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // The copies on 0, 1 and 2 are all the program needs. Above all in[1] must go: while the
    // program itself held a write end of its own input, it would never see that input end. This
    // counts on the test having its own three standard streams open, so that all six numbers lie
    // above 2.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    // The change of directory comes before execv, so results files land in dir. It also means a
    // relative program path would be looked up from dir.
    if (chdir(dir.c_str()) != 0) _exit(127);
    // execv wants pointers to non-const char but does not change the strings. They belong to
    // program and args, which stay alive until the new program replaces this process.
    std::vector<char*> argv{const_cast<char*>(program)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program, argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and the buffered output that
    // the child copied from the test process, which would otherwise run or appear twice.
    _exit(127);
  }
  // The test must drop the program's ends. With out[1] or err[1] still open here, the read loop
  // below would never see end of file, and with in[0] open a write to a finished program would not
  // fail with EPIPE.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // The answers are small: write them all, then end the input. A program that
  // ends before reading them all gives EPIPE here, not a SIGPIPE to the test.
  signal(SIGPIPE, SIG_IGN);
  // write may take only part of the text, so the loop goes on from where it stopped. Nothing reads
  // the program's output during this loop and no time limit applies yet, so scripts must stay
  // small enough to fit in the pipe.
  for (size_t at = 0; at < input.size();) {
    const ssize_t n = write(in[1], input.data() + at, input.size() - at);
    if (n <= 0) break;  // the program ended without reading everything
    at += size_t(n);
  }
  // Closing the last write end is what the program sees as end of input. The cases whose answers
  // run out early depend on it.
  close(in[1]);

  run_result r;
  // Both streams are watched together. Reading one to its end before the other could leave the
  // program blocked on a full pipe that nobody empties.
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&r.out, &r.err};
  int open_count = 2;
  while (open_count > 0) {
    // The limit is 30 seconds without output or hang-up, not 30 seconds for the whole run. A
    // program killed here reports 128 + 9 = 137, which none of the tests expects.
    if (poll(fds, 2, 30000) <= 0) {  // a hung program fails the test, not the suite
      kill(pid, SIGKILL);
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // POLLHUP has to count as readable: once the program closes a stream that holds no more
      // data, poll may report the hang-up alone, and only the read of 0 bytes that follows takes
      // the stream out of the loop.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char chunk[4096];
      const ssize_t n = read(fds[i].fd, chunk, sizeof chunk);
      if (n > 0) {
        sinks[i]->append(chunk, size_t(n));
      } else {
        close(fds[i].fd);
        // poll skips entries with a negative descriptor, and the same mark keeps the clean-up loop
        // from closing this one a second time.
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  // After a normal end both entries are already -1. Something is left to close only when the loop
  // was cut short by the time limit.
  for (const pollfd& p : fds)
    if (p.fd >= 0) close(p.fd);
  int status = 0;
  // A killed program is waited for as well, so it leaves no zombie and its status tells of the
  // kill.
  waitpid(pid, &status, 0);
  // Without WUNTRACED, waitpid returns only for a program that has ended, so one that did not exit
  // was ended by a signal. An exit code keeps just its low 8 bits: exit(-1) would arrive as 255.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

// Splits off the banner: its fixed lines, then three credit lines of our own
// wording (after "\n\t", "\n\n\t" and "\n\t") and three line feeds.
std::string after_banner(const std::string& out, const std::string& fixed) {
  // Output shorter than the fixed lines also compares unequal. The failure is recorded without
  // ending the test, and the unsplit text goes back to the caller, whose own comparison then shows
  // what was printed.
  if (out.compare(0, fixed.size(), fixed) != 0) {
    ADD_FAILURE() << "banner does not start with its fixed lines:\n" << out.substr(0, 400);
    return out;
  }
  // The wording of the credits is left open, but not their layout: each line needs a tab, at least
  // one space and some text. Exactly three line feeds are taken at the end, so any further ones
  // stay in the returned text and must appear in the expected dialogue.
  static const std::regex credits("^\\n\\t +[^\\n]+\\n\\n\\t +[^\\n]+\\n\\t +[^\\n]+\\n\\n\\n");
  const std::string rest = out.substr(fixed.size());
  std::smatch m;
  if (!std::regex_search(rest, m, credits)) {
    ADD_FAILURE() << "credit lines out of layout:\n" << rest.substr(0, 300);
    return rest;
  }
  // The pattern is anchored at the start of rest, so the length of the match is also the position
  // where the dialogue begins.
  return rest.substr(size_t(m.length(0)));
}

// ---------------------------------------------------------------- covercal

const std::string covercal_banner =
    "\n\n\t   ***   Confidence in Probability Content of    ***"
    "\n\t   ***   Distribution-Free Tolerance Intervals   ***"
    "\n\n\t              COVERCAL.EXE...Version 8905"
    "\n\n\t           A Quality Assurance Training Tool";

const std::string cov_default_file = "\t\tUsing default outfile name, covercal.sav\n\n";
// The note begins with a line feed and ends without one. The blank line before the first question
// comes from the line feeds that open each prompt.
const std::string cov_note = "\nNOTE: Press function key F1 to view the HELP Menu...";
const std::string cov_ask_n = "\n\nEnter Sample Size: ";
const std::string cov_ask_r = "\n\nEnter Order Statistic Number for Lower Tolerance Limit: ";
const std::string cov_ask_s = "\n\nEnter Order Statistic Number for Upper Tolerance Limit: ";
// No line feed in front: on a pipe the Enter is not echoed, so the notice stands on the prompt's
// own line, or right after the echoed first key.
const std::string cov_default_n = "Sample Size will be 50, the default.\n";
const std::string cov_max_n = "Sample Size will be 1000...which is the maximum allowed here.\n";
// The four limit texts each open with a line feed and end without one, so a lower and an upper
// text can be joined and put straight after the sample size.
const std::string no_lower = "\nOne-Sided Tolerance Interval...no lower limit.";
const std::string no_upper = "\nOne-Sided Tolerance Interval...no upper limit.";
std::string lower_is(int r) { return "\nLower Order Statistic Number = " + std::to_string(r); }
std::string upper_is(int s) { return "\nUpper Order Statistic Number = " + std::to_string(s); }
// Padded to five characters like the confidences, and in the same order: levels_shown[i] is the
// content level that shown[i] of a case belongs to.
const std::array<const char*, 7> levels_shown = {" 20.0", " 40.0", " 60.0", " 80.0",
                                                 " 90.0", " 95.0", " 99.0"};

// One answer script with all that it must lead to. The screen and the results file are both built
// from the same fields, so a case cannot expect different numbers in the two. Rows are filled in
// by position, so a new field must keep this order or every row has to change.
struct covercal_case {
  const char* name;
  std::vector<std::string> args;
  std::string input;
  // On a pipe only the first key of an answer is echoed, so the answer 1001 appears here as "1"
  // and -4 as "-". An Enter alone adds nothing.
  std::string dialogue;  // screen text from after the banner to the third answer
  int n;
  std::string limits;  // the lower-limit and upper-limit lines
  // In every row this is the smaller of s - r and n - s + r + 1, with r = 0 for no lower limit and
  // s = n + 1 for no upper one. For n = 101, r = 25, s = 76 both give 51; for n = 100, r = 25, s =
  // 75 they give 50 and 51, so 50.
  int terms;
  // True from 51 terms on; two rows pin the boundary at 50 and 51.
  bool warning;
  std::array<const char*, 7> shown;  // confidences in percent, "%5.1lf"
  std::string results_name;          // the file that receives the results
  // Kept apart from results_name because the default file is created as covercal.sav while the
  // message says COVERCAL.SAV. A name given as an argument is repeated as typed.
  std::string closing_name;          // the name the closing message gives
  std::string err = "";              // standard error: the reason a named file failed
};

// Builds the full expected results file. It differs from the review on the screen in small ways
// that the tests hold fixed: "will require" and "is" in place of "required" and "was", fewer blank
// lines, and one empty line at the end.
std::string covercal_summary_file(const covercal_case& c) {
  std::string f = "Distribution-Free Statistical Confidence Calculations for...";
  f += "\nSample Size = " + std::to_string(c.n) + c.limits;
  f += "\nThe Confidence Level calculation for each of the 7 increasing Probability";
  f += "\nContent values will require the evaluation of " + std::to_string(c.terms) +
       " Binomial terms.\n";
  for (int i = 0; i < 7; ++i)
    f += std::string("Confidence in minimum content ") + levels_shown[i] + "% is " + c.shown[i] +
         "%.\n";
  return f + "\n";
}

// Builds all the text expected after the banner: the dialogue, the announcement, the key prompt,
// the review and the closing message. The review follows the key prompt directly, so any other
// output between the two on a pipe fails the comparison.
std::string covercal_screen(const covercal_case& c) {
  std::string s = c.dialogue;
  s += "\n\nDistribution-Free Statistical Confidence Calculations for...";
  s += "\nSample Size = " + std::to_string(c.n) + c.limits;
  s += "\n\nThe Confidence Level calculation for each of the 7 increasing Probability";
  s += "\nContent values will require the evaluation of " + std::to_string(c.terms) +
       " Binomial terms.";
  // The warning brings its own closing line feed, so with it the key prompt stands one line lower
  // than without.
  if (c.warning) s += "\n\nThese calculations may be time consuming!!!\n";
  s += "\n\nPress a key...";
  s += "\n\nREVIEW of Distribution-Free Tolerance Calculations.";
  s += "\n\nSample Size = " + std::to_string(c.n) + c.limits;
  s += "\n\nThe Confidence Level calculation for each of the 7 increasing Probability";
  s += "\nContent values required the evaluation of " + std::to_string(c.terms) +
       " Binomial terms.\n\n";
  for (int i = 0; i < 7; ++i)
    s += std::string("Confidence in minimum content ") + levels_shown[i] + "% was " + c.shown[i] +
         "%.\n";
  // The test for an unwritable file cuts the expected text at the start of this message by
  // searching for its words, so a change of wording here has to be made there as well.
  s += "\n\nThe above results were also written to outfile: " + c.closing_name + "\n\n\n";
  return s;
}

const std::string keys = "        ";  // the eight key waits of a full run
const std::string named = "\t\tThe output file will be: out.sav\n\n";

// With no lower limit and s = n the confidence is 1 - p^n. For n = 50, 0.90^50 is about 0.0052,
// which gives 99.5, and 0.99^50 is about 0.605, which gives 39.5. The run from 1 with no upper
// limit shares these values.
const std::array<const char*, 7> n50_r0_s50 = {"100.0", "100.0", "100.0", "100.0",
                                               " 99.5", " 92.3", " 39.5"};
// The same formula at n = 1000: even 0.99^1000 is only about 0.00004, so each level rounds to
// 100.0.
const std::array<const char*, 7> all_full = {"100.0", "100.0", "100.0", "100.0",
                                             "100.0", "100.0", "100.0"};
// For neighbouring order statistics the confidence is (1 - p)^n. At n = 50 and p = 0.20 that is
// about 0.00001, which already rounds to 0.0.
const std::array<const char*, 7> all_none = {"  0.0", "  0.0", "  0.0", "  0.0",
                                             "  0.0", "  0.0", "  0.0"};

// The rows fix how answers are brought into range. A size of 0 or less becomes 50, and one above
// 1000 becomes 1000. A negative lower number becomes 0, and one at or above n becomes n - 1, so 50
// gives 49. An upper number of 0 or less becomes n, one not above the lower becomes lower + 1, so
// 5 and 5 give 5 and 6, n + 1 means no upper limit, and anything beyond that falls back to n, so
// 55 gives 50.
const covercal_case covercal_cases[] = {
    {"EnterEverywhere", {}, "\n\n\n" + keys,
     cov_default_file + cov_note + cov_ask_n + cov_default_n + cov_ask_r + cov_ask_s, 50,
     no_lower + upper_is(50), 1, false, n50_r0_s50, "covercal.sav", "COVERCAL.SAV"},
    {"NoInputAtAll", {}, "",
     cov_default_file + cov_note + cov_ask_n + cov_default_n + cov_ask_r + cov_ask_s, 50,
     no_lower + upper_is(50), 1, false, n50_r0_s50, "covercal.sav", "COVERCAL.SAV"},
    {"MaximumSizeNegativeLowerZeroUpper", {"out.sav"}, "1001\n-4\n0\n" + keys,
     named + cov_note + cov_ask_n + "1" + cov_max_n + cov_ask_r + "-" + cov_ask_s + "0", 1000,
     no_lower + upper_is(1000), 1, false, all_full, "out.sav", "out.sav"},
    {"SizeAtMaximumLowerAtSize", {"out.sav"}, "1000\n1000\n1000\n" + keys,
     named + cov_note + cov_ask_n + "1" + cov_ask_r + "1" + cov_ask_s + "1", 1000,
     lower_is(999) + upper_is(1000), 1, false, all_none, "out.sav", "out.sav"},
    {"LowerAtSizeUpperZero", {"out.sav"}, "50\n50\n0\n" + keys,
     named + cov_note + cov_ask_n + "5" + cov_ask_r + "5" + cov_ask_s + "0", 50,
     lower_is(49) + upper_is(50), 1, false, all_none, "out.sav", "out.sav"},
    {"ZeroSizeTakesDefault", {"out.sav"}, "0\n1\n50\n" + keys,
     named + cov_note + cov_ask_n + "0" + cov_default_n + cov_ask_r + "1" + cov_ask_s + "5", 50,
     lower_is(1) + upper_is(50), 2, false,
     {"100.0", "100.0", "100.0", "100.0", " 96.6", " 72.1", "  8.9"}, "out.sav", "out.sav"},
    {"UpperEqualToLower", {"out.sav"}, "20\n5\n5\n" + keys,
     named + cov_note + cov_ask_n + "2" + cov_ask_r + "5" + cov_ask_s + "5", 20,
     lower_is(5) + upper_is(6), 1, false,
     {"  1.2", "  0.0", "  0.0", "  0.0", "  0.0", "  0.0", "  0.0"}, "out.sav", "out.sav"},
    {"NoUpperLimit", {"out.sav"}, "50\n1\n51\n" + keys,
     named + cov_note + cov_ask_n + "5" + cov_ask_r + "1" + cov_ask_s + "5", 50,
     lower_is(1) + no_upper, 1, false, n50_r0_s50, "out.sav", "out.sav"},
    {"UpperBeyondSizePlusOne", {"out.sav"}, "50\n0\n55\n" + keys,
     named + cov_note + cov_ask_n + "5" + cov_ask_r + "0" + cov_ask_s + "5", 50,
     no_lower + upper_is(50), 1, false, n50_r0_s50, "out.sav", "out.sav"},
    {"MoreThanFiftyTermsWarns", {"out.sav"}, "101\n25\n76\n" + keys,
     named + cov_note + cov_ask_n + "1" + cov_ask_r + "2" + cov_ask_s + "7", 101,
     lower_is(25) + upper_is(76), 51, true,
     {"100.0", " 97.9", "  2.1", "  0.0", "  0.0", "  0.0", "  0.0"}, "out.sav", "out.sav"},
    {"FiftyTermsDoNotWarn", {"out.sav"}, "100\n25\n75\n" + keys,
     named + cov_note + cov_ask_n + "1" + cov_ask_r + "2" + cov_ask_s + "7", 100,
     lower_is(25) + upper_is(75), 50, false,
     {"100.0", " 97.3", "  1.7", "  0.0", "  0.0", "  0.0", "  0.0"}, "out.sav", "out.sav"},
    {"SampleOfOne", {"out.sav"}, "1\n7\n9\n" + keys,
     named + cov_note + cov_ask_n + "1" + cov_ask_r + "7" + cov_ask_s + "9", 1,
     no_lower + upper_is(1), 1, false,
     {" 80.0", " 60.0", " 40.0", " 20.0", " 10.0", "  5.0", "  1.0"}, "out.sav", "out.sav"},
    {"NonNumericAnswers", {"out.sav"}, "abc\nx1\n?\n" + keys,
     named + cov_note + cov_ask_n + "a" + cov_default_n + cov_ask_r + "x" + cov_ask_s + "?", 50,
     no_lower + upper_is(50), 1, false, n50_r0_s50, "out.sav", "out.sav"},
    {"BeyondSixteenBits", {"out.sav"}, "70000\n-70000\n-70000\n" + keys,
     named + cov_note + cov_ask_n + "7" + cov_max_n + cov_ask_r + "-" + cov_ask_s + "-", 1000,
     no_lower + upper_is(1000), 1, false, all_full, "out.sav", "out.sav"},
    {"NegativeBeyondSixteenBitsTakesDefault", {"out.sav"}, "-70000\n0\n0\n" + keys,
     named + cov_note + cov_ask_n + "-" + cov_default_n + cov_ask_r + "0" + cov_ask_s + "0", 50,
     no_lower + upper_is(50), 1, false, n50_r0_s50, "out.sav", "out.sav"},
    // 99 characters are taken after the first key; the other 21 zeros and the
    // line feed wait for the next line read, after the next prompt's first key.
    {"OverLongAnswer", {"out.sav"}, "1" + std::string(120, '0') + "\n0" + "1000\n" + keys,
     named + cov_note + cov_ask_n + "1" + cov_max_n + cov_ask_r + "0" + cov_ask_s + "1", 1000,
     no_lower + upper_is(1000), 1, false, all_full, "out.sav", "out.sav"},
    // Ended input answers as Enter would, and lets the key waits pass.
    {"InputEndsEarly", {"out.sav"}, "20\n",
     named + cov_note + cov_ask_n + "2" + cov_ask_r + cov_ask_s, 20, no_lower + upper_is(20), 1,
     false, {"100.0", "100.0", "100.0", " 98.8", " 87.8", " 64.2", " 18.2"}, "out.sav",
     "out.sav"},
    {"NamedFileInMissingDirectory", {"nodir/out.sav"}, "\n\n\n" + keys,
     "\t\tThe output file will be: nodir/out.sav\n\n\t\tCannot open outfile: nodir/out.sav\n" +
         cov_default_file + cov_note + cov_ask_n + cov_default_n + cov_ask_r + cov_ask_s,
     50, no_lower + upper_is(50), 1, false, n50_r0_s50, "covercal.sav", "COVERCAL.SAV",
     "covercal: cannot open nodir/out.sav: No such file or directory\n"},
};

// Test listings name a case by its name, not its bytes.
void PrintTo(const covercal_case& c, std::ostream* os) { *os << c.name; }

class CovercalPipe : public testing::TestWithParam<covercal_case> {};

// Screen, file, standard error and status are checked without stopping at the first difference, so
// one failing case shows all that went wrong.
TEST_P(CovercalPipe, ScreenResultsFileAndStatus) {
  const covercal_case& c = GetParam();
  scratch_dir dir;
  const run_result r = run_piped(COVERCAL_BIN, c.args, c.input, dir.path);
  EXPECT_EQ(after_banner(r.out, covercal_banner), covercal_screen(c));
  EXPECT_EQ(dir.read(c.results_name), covercal_summary_file(c));
  EXPECT_EQ(r.err, c.err);
  // Status 0 holds for the missing-directory row too: there the program reports the named file and
  // goes on with the default one.
  EXPECT_EQ(r.status, 0);
  // The program must not create the directory that a named file lacks. For the rows that never
  // mention it the check holds trivially.
  EXPECT_FALSE(fs::exists(dir.path / "nodir"));
}

// The case name becomes part of the test name, so it must be unique within the table and made of
// letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Scripts, CovercalPipe, testing::ValuesIn(covercal_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The whole Enter-everywhere run spelled out once, line by line.
TEST(CovercalPipeText, EnterEverywhereInFull) {
  scratch_dir dir;
  const run_result r = run_piped(COVERCAL_BIN, {}, "\n\n\n" + keys, dir.path);
  // Written out without the shared strings and builders, so a mistake made in those cannot hide by
  // being on both sides of the comparison.
  EXPECT_EQ(after_banner(r.out, covercal_banner),
            "\t\tUsing default outfile name, covercal.sav\n\n"
            "\nNOTE: Press function key F1 to view the HELP Menu..."
            "\n\nEnter Sample Size: Sample Size will be 50, the default.\n"
            "\n\nEnter Order Statistic Number for Lower Tolerance Limit: "
            "\n\nEnter Order Statistic Number for Upper Tolerance Limit: "
            "\n\nDistribution-Free Statistical Confidence Calculations for..."
            "\nSample Size = 50"
            "\nOne-Sided Tolerance Interval...no lower limit."
            "\nUpper Order Statistic Number = 50"
            "\n\nThe Confidence Level calculation for each of the 7 increasing Probability"
            "\nContent values will require the evaluation of 1 Binomial terms."
            "\n\nPress a key..."
            "\n\nREVIEW of Distribution-Free Tolerance Calculations."
            "\n\nSample Size = 50"
            "\nOne-Sided Tolerance Interval...no lower limit."
            "\nUpper Order Statistic Number = 50"
            "\n\nThe Confidence Level calculation for each of the 7 increasing Probability"
            "\nContent values required the evaluation of 1 Binomial terms.\n\n"
            "Confidence in minimum content  20.0% was 100.0%.\n"
            "Confidence in minimum content  40.0% was 100.0%.\n"
            "Confidence in minimum content  60.0% was 100.0%.\n"
            "Confidence in minimum content  80.0% was 100.0%.\n"
            "Confidence in minimum content  90.0% was  99.5%.\n"
            "Confidence in minimum content  95.0% was  92.3%.\n"
            "Confidence in minimum content  99.0% was  39.5%.\n"
            "\n\nThe above results were also written to outfile: COVERCAL.SAV\n\n\n");
  EXPECT_EQ(dir.read("covercal.sav"), covercal_default_results);
  EXPECT_EQ(r.status, 0);
}

// With n = 50, a lower number of 0 and an upper one of 51 = n + 1 leave no limit on either side.
// The program then explains the case and ends with status 0 before any calculation.
TEST(CovercalPipeText, DoublyUnboundedEndsWithEmptyFile) {
  scratch_dir dir;
  const run_result r = run_piped(COVERCAL_BIN, {"out.sav"}, "50\n0\n51\n" + keys, dir.path);
  EXPECT_EQ(after_banner(r.out, covercal_banner),
            named + cov_note + cov_ask_n + "5" + cov_ask_r + "0" + cov_ask_s + "5" +
                "\n\nThe extreme case of a doubly unbounded tolerance interval with"
                "\nno lower and no upper limit leads to full (100%) confidence in"
                "\nfull probability content (1.00.)\n\n");
  // The file was opened before the questions, so it exists although nothing was written to it.
  EXPECT_TRUE(fs::exists(dir.path / "out.sav"));
  EXPECT_EQ(dir.read("out.sav"), "");
  EXPECT_EQ(r.status, 0);
}

// Both names must fail for this path: the named file lacks its directory, and the default name is
// taken by a directory. The expected text stops before the help note, and the waiting answers go
// unread.
TEST(CovercalPipeText, NoResultsFileEndsBeforeThePrompts) {
  scratch_dir dir;
  fs::create_directory(dir.path / "covercal.sav");  // the default name cannot be opened
  const run_result r = run_piped(COVERCAL_BIN, {"nodir/out.sav"}, "\n\n\n" + keys, dir.path);
  EXPECT_EQ(after_banner(r.out, covercal_banner),
            "\t\tThe output file will be: nodir/out.sav\n\n"
            "\t\tCannot open outfile: nodir/out.sav\n"
            "\t\tCannot open default outfile, covercal.sav\n");
  EXPECT_EQ(r.status, 1);
}

// /dev/full opens like any file but refuses written data with a "no space" error, so the failure
// shows up only once results are written out.
TEST(CovercalPipeText, UnwritableResultsFileFailsAfterTheReview) {
  // The dialogue and review stay as usual; the closing message, which would
  // claim the results were written, is left out; one plain line on standard
  // error names the file, and the run ends with status 1.
  const covercal_case c = {"DevFull", {"/dev/full"}, "\n\n\n" + keys,
                           "\t\tThe output file will be: /dev/full\n\n" + cov_note + cov_ask_n +
                               cov_default_n + cov_ask_r + cov_ask_s,
                           50, no_lower + upper_is(50), 1, false, n50_r0_s50, "", "/dev/full"};
  scratch_dir dir;
  const run_result r = run_piped(COVERCAL_BIN, c.args, c.input, dir.path);
  // The builder gives the screen of a successful run, and the cut at the closing message leaves
  // what must still be shown when the file fails.
  std::string screen = covercal_screen(c);
  screen.erase(screen.rfind("\n\nThe above results were also written"));
  EXPECT_EQ(after_banner(r.out, covercal_banner), screen);
  EXPECT_NE(r.err.find("/dev/full"), std::string::npos) << r.err;
  // Needed before the next check: for an empty text, size() - 1 wraps round to npos, which is also
  // what find returns, and the two would compare equal.
  ASSERT_FALSE(r.err.empty());
  // The first line feed is the last character, so the message is exactly one complete line.
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  EXPECT_EQ(r.status, 1);
}

// ---------------------------------------------------------------- pctlimit

const std::string pctlimit_banner =
    "\n\n\t*** Confidence Calculations for Distribution-Free ***"
    "\n\t***       Upper Bounds on Percentage Points       ***"
    "\n\n\t             PCTLIMIT.EXE...Version 8905"
    "\n\n\t          A Quality Assurance Training Tool";

const std::string pct_default_file = "\t\tUsing default outfile name, pctlimit.sav\n\n";
const std::string pct_named = "\t\tThe output file will be: out.sav\n\n";
const std::string pct_note = "\nNOTE: Press function key F1 to view the HELP Menu...";
// Opens with three line feeds, one more than the other prompts of either program.
const std::string pct_ask_level = "\n\n\nEnter Percentile Level: ";
const std::string pct_ask_n = "\n\nEnter Sample Size: ";
const std::string pct_ask_threshold = "\n\nEnter Lower Confidence Threshold: ";
const std::string pct_default_level = "\nPercentile Level will be 50%, the default.\n";
const std::string pct_max_level = "\nPercentile Level will be 99%, which is the maximum allowed here.\n";
// Unlike covercal's notices, these start with a line feed and so stand on a line of their own
// below the prompt.
const std::string pct_default_n = "\nSample Size will be 50, the default.\n";
const std::string pct_max_n = "\nSample Size will be 1000...which is the maximum allowed here.\n";
const std::string pct_default_threshold =
    "\nThe Low-Confidence Threshold will be 50%, the default.\n";
const std::string pct_max_threshold =
    "\nThe Low-Confidence Threshold will be 90%, which is the maximum allowed here.\n";

// The counterpart of covercal_case for pctlimit. It carries an exit status, since the run with an
// unwritable file shares this type and ends with 255.
struct pctlimit_case {
  const char* name;
  std::vector<std::string> args;
  std::string input;
  std::string dialogue;  // screen text from after the banner to the third answer
  std::string summary;   // the three value lines
  // The size after it has been brought into range, because the listing counts down from it: 1000
  // for an answer of 1001.
  int n;
  // The listing ends with the first confidence below the threshold, that value included, or at
  // order statistic 1. For size 59, level 95 and threshold 90 it is 95.2 and 80.1; for size 12 and
  // threshold 5 all 12 values are listed. The length therefore varies, unlike covercal's seven.
  std::vector<const char*> shown;  // confidences for k = n, n - 1, ...
  std::string results_name;
  int status;
  std::string err = "";  // standard error: the reason a named file failed
};

// Each line begins with its line feed rather than ending with one, so the file stops right after
// the last "%." with no line feed.
std::string pctlimit_file(const pctlimit_case& c) {
  std::string f = "Distribution-Free Upper Limit Confidence Calculations for..." + c.summary;
  for (size_t j = 0; j < c.shown.size(); ++j) {
    // The longest line, with a four-digit number and 100.0, takes 58 characters. A longer text
    // would be cut by snprintf without notice.
    char line[80];
    // Entry j belongs to order statistic n - j, padded to four characters: for n = 10 the first
    // two lines show "  10" and "   9".
    snprintf(line, sizeof line, "\nUpper Order Statistic %4d has Confidence Level = %s%%.",
             c.n - int(j), c.shown[j]);
    f += line;
  }
  return f;
}

std::string pctlimit_screen(const pctlimit_case& c) {
  // The screen repeats the results file byte for byte, and the closing message leaves its line
  // open.
  return c.dialogue + "\n\n" + pctlimit_file(c) + "\n\nPCTLIMIT calculations are complete...EXITING";
}

const std::string summary_50_50_50 =
    "\n\tPercentile Level = 50.0\n\tSample Size = 50\n\tLow-Confidence Threshold = 50.0";
// 26 values for k = 50 down to 25. Each is the chance that at most k - 1 of 50 observations lie
// below the median: 55.6 for k = 26 is still above the threshold of 50, and 44.4 for k = 25 ends
// the list.
const std::vector<const char*> listing_50_50_50 = {
    "100.0", "100.0", "100.0", "100.0", "100.0", "100.0", "100.0", "100.0", "100.0",
    "100.0", "100.0", "100.0", "100.0", "100.0", " 99.9", " 99.7", " 99.2", " 98.4",
    " 96.8", " 94.1", " 89.9", " 83.9", " 76.0", " 66.4", " 55.6", " 44.4"};
const std::string summary_99_1000_90 =
    "\n\tPercentile Level = 99.0\n\tSample Size = 1000\n\tLow-Confidence Threshold = 90.0";
// Seven values for k = 1000 down to 994. The listing passes 93.4 at 995 and stops at 87.1, the
// first value under 90.
const std::vector<const char*> listing_99_1000_90 = {"100.0", "100.0", " 99.7", " 99.0",
                                                      " 97.1", " 93.4", " 87.1"};

// pctlimit waits for no keys after its answers, so the scripts hold just the three lines. The rows
// fix the ranges: level 99.5 becomes 99, size 1001 becomes 1000 and threshold 95 becomes 90, while
// zero, negative and non-numeric answers become 50. A level of 12.34 is shown as 12.3, and a size
// of 12.7 is cut to 12, not rounded.
const pctlimit_case pctlimit_cases[] = {
    {"DefaultFile", {}, "95\n59\n90\n",
     pct_default_file + pct_note + pct_ask_level + "9" + pct_ask_n + "5" + pct_ask_threshold + "9",
     "\n\tPercentile Level = 95.0\n\tSample Size = 59\n\tLow-Confidence Threshold = 90.0", 59,
     {" 95.2", " 80.1"}, "pctlimit.sav", 0},
    {"EnterEverywhere", {"out.sav"}, "\n\n\n",
     pct_named + pct_note + pct_ask_level + pct_default_level + pct_ask_n + pct_default_n +
         pct_ask_threshold + pct_default_threshold,
     summary_50_50_50, 50, listing_50_50_50, "out.sav", 0},
    {"NoInputAtAll", {"out.sav"}, "",
     pct_named + pct_note + pct_ask_level + pct_default_level + pct_ask_n + pct_default_n +
         pct_ask_threshold + pct_default_threshold,
     summary_50_50_50, 50, listing_50_50_50, "out.sav", 0},
    {"BeyondTheMaxima", {"out.sav"}, "99.5\n1001\n95\n",
     pct_named + pct_note + pct_ask_level + "9" + pct_max_level + pct_ask_n + "1" + pct_max_n +
         pct_ask_threshold + "9" + pct_max_threshold,
     summary_99_1000_90, 1000, listing_99_1000_90, "out.sav", 0},
    {"AtTheMaxima", {"out.sav"}, "99\n1000\n90\n",
     pct_named + pct_note + pct_ask_level + "9" + pct_ask_n + "1" + pct_ask_threshold + "9",
     summary_99_1000_90, 1000, listing_99_1000_90, "out.sav", 0},
    {"NegativeZeroAndNonNumericTakeDefaults", {"out.sav"}, "-5\n-3\nabc\n",
     pct_named + pct_note + pct_ask_level + "-" + pct_default_level + pct_ask_n + "-" +
         pct_default_n + pct_ask_threshold + "a" + pct_default_threshold,
     summary_50_50_50, 50, listing_50_50_50, "out.sav", 0},
    {"FieldWidthsAndFractionalSize", {"out.sav"}, "12.34\n12.7\n5\n",
     pct_named + pct_note + pct_ask_level + "1" + pct_ask_n + "1" + pct_ask_threshold + "5",
     "\n\tPercentile Level = 12.3\n\tSample Size = 12\n\tLow-Confidence Threshold =  5.0", 12,
     {"100.0", "100.0", "100.0", "100.0", "100.0", "100.0", " 99.8", " 98.9", " 94.9", " 82.3",
      " 55.4", " 20.6"},
     "out.sav", 0},
    {"SampleOfOne", {"out.sav"}, "99\n1\n50\n",
     pct_named + pct_note + pct_ask_level + "9" + pct_ask_n + "1" + pct_ask_threshold + "5",
     "\n\tPercentile Level = 99.0\n\tSample Size = 1\n\tLow-Confidence Threshold = 50.0", 1,
     {"  1.0"}, "out.sav", 0},
    {"SizeBeyondSixteenBits", {"out.sav"}, "99\n70000\n90\n",
     pct_named + pct_note + pct_ask_level + "9" + pct_ask_n + "7" + pct_max_n +
         pct_ask_threshold + "9",
     summary_99_1000_90, 1000, listing_99_1000_90, "out.sav", 0},
    {"NegativeSizeBeyondSixteenBits", {"out.sav"}, "50\n-70000\n50\n",
     pct_named + pct_note + pct_ask_level + "5" + pct_ask_n + "-" + pct_default_n +
         pct_ask_threshold + "5",
     summary_50_50_50, 50, listing_50_50_50, "out.sav", 0},
    // The level takes its first key and 99 more nines; the other 21 nines wait
    // for the sample size's line read, after its first key.
    {"OverLongAnswer", {"out.sav"}, "9" + std::string(120, '9') + "\n9" + "90\n",
     pct_named + pct_note + pct_ask_level + "9" + pct_max_level + pct_ask_n + "9" + pct_max_n +
         pct_ask_threshold + "9",
     summary_99_1000_90, 1000, listing_99_1000_90, "out.sav", 0},
    {"InputEndsEarly", {"out.sav"}, "95\n",
     pct_named + pct_note + pct_ask_level + "9" + pct_ask_n + pct_default_n + pct_ask_threshold +
         pct_default_threshold,
     "\n\tPercentile Level = 95.0\n\tSample Size = 50\n\tLow-Confidence Threshold = 50.0", 50,
     {" 92.3", " 72.1", " 45.9"}, "out.sav", 0},
    {"NamedFileInMissingDirectory", {"nodir/out.sav"}, "50\n10\n50\n",
     "\t\tThe output file will be: nodir/out.sav\n\n\t\tCannot open outfile: nodir/out.sav\n" +
         pct_default_file + pct_note + pct_ask_level + "5" + pct_ask_n + "1" +
         pct_ask_threshold + "5",
     "\n\tPercentile Level = 50.0\n\tSample Size = 10\n\tLow-Confidence Threshold = 50.0", 10,
     {" 99.9", " 98.9", " 94.5", " 82.8", " 62.3", " 37.7"}, "pctlimit.sav", 0,
     "pctlimit: cannot open nodir/out.sav: No such file or directory\n"},
};

// GoogleTest finds this overload through the namespace of the argument, so it has to stay in the
// same namespace as the struct.
void PrintTo(const pctlimit_case& c, std::ostream* os) { *os << c.name; }

class PctlimitPipe : public testing::TestWithParam<pctlimit_case> {};

// The same checks as for covercal, except that the expected status comes from the case.
TEST_P(PctlimitPipe, ScreenResultsFileAndStatus) {
  const pctlimit_case& c = GetParam();
  scratch_dir dir;
  const run_result r = run_piped(PCTLIMIT_BIN, c.args, c.input, dir.path);
  EXPECT_EQ(after_banner(r.out, pctlimit_banner), pctlimit_screen(c));
  EXPECT_EQ(dir.read(c.results_name), pctlimit_file(c));
  EXPECT_EQ(r.err, c.err);
  EXPECT_EQ(r.status, c.status);
  EXPECT_FALSE(fs::exists(dir.path / "nodir"));
}

INSTANTIATE_TEST_SUITE_P(Scripts, PctlimitPipe, testing::ValuesIn(pctlimit_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The ten-line example file, spelled out.
TEST(PctlimitPipeText, ResultsFileExample) {
  scratch_dir dir;
  const run_result r = run_piped(PCTLIMIT_BIN, {}, "50\n10\n50\n", dir.path);
  // At the median with n = 10 the values are easy to check by hand: 1 - 1/1024 gives 99.9 for k =
  // 10, and 386/1024 gives 37.7 for k = 5, the first below 50 and so the last line.
  EXPECT_EQ(dir.read("pctlimit.sav"),
            "Distribution-Free Upper Limit Confidence Calculations for...\n"
            "\tPercentile Level = 50.0\n"
            "\tSample Size = 10\n"
            "\tLow-Confidence Threshold = 50.0\n"
            "Upper Order Statistic   10 has Confidence Level =  99.9%.\n"
            "Upper Order Statistic    9 has Confidence Level =  98.9%.\n"
            "Upper Order Statistic    8 has Confidence Level =  94.5%.\n"
            "Upper Order Statistic    7 has Confidence Level =  82.8%.\n"
            "Upper Order Statistic    6 has Confidence Level =  62.3%.\n"
            "Upper Order Statistic    5 has Confidence Level =  37.7%.");
  EXPECT_EQ(r.status, 0);
}

// An answer line that never ends (no line feed, ever): each answer takes its
// share and the program runs to its end instead of waiting for the line's end.
TEST(PctlimitPipeText, EndlessLineStillEnds) {
  scratch_dir dir;
  // The shell reports the status of the last command in the pipeline, which is pctlimit. Once that
  // has ended, tr and then yes are stopped by SIGPIPE, which works because run_piped gives the
  // shell the default action for it. The path goes into the command unquoted, so it must hold no
  // spaces.
  const std::string endless = std::string("yes 7 | tr -d '\\n' | exec ") + PCTLIMIT_BIN;
  const run_result r = run_piped("/bin/sh", {"-c", endless}, "", dir.path);
  EXPECT_EQ(r.status, 0);
  const std::string file = dir.read("pctlimit.sav");
  // Only the part before the listing is compared. It shows that each run of sevens was taken as a
  // number above its maximum: 99, 1000 and 90. If there were no listing, find would give npos and
  // the whole file would be compared.
  EXPECT_EQ(file.substr(0, file.find("\nUpper")),
            "Distribution-Free Upper Limit Confidence Calculations for...\n"
            "\tPercentile Level = 99.0\n\tSample Size = 1000\n\tLow-Confidence Threshold = 90.0");
}

// No file is named here, so the default is the only candidate, and a directory of that name makes
// it fail. The answers stay unread and the status is 1.
TEST(PctlimitPipeText, NoResultsFileEndsBeforeThePrompts) {
  scratch_dir dir;
  fs::create_directory(dir.path / "pctlimit.sav");
  const run_result r = run_piped(PCTLIMIT_BIN, {}, "95\n59\n90\n", dir.path);
  EXPECT_EQ(after_banner(r.out, pctlimit_banner),
            "\t\tCannot open default outfile, pctlimit.sav\n");
  EXPECT_EQ(r.status, 1);
}

// This differs from covercal on the same device: the closing message still appears, standard error
// stays empty, and only the status of 255 tells of the failure. results_name is empty because no
// file is read back.
TEST(PctlimitPipeText, UnwritableResultsFileEndsWithFailedClose) {
  const pctlimit_case c = {
      "DevFull", {"/dev/full"}, "95\n59\n90\n",
      "\t\tThe output file will be: /dev/full\n\n" + pct_note + pct_ask_level + "9" + pct_ask_n +
          "5" + pct_ask_threshold + "9",
      "\n\tPercentile Level = 95.0\n\tSample Size = 59\n\tLow-Confidence Threshold = 90.0", 59,
      {" 95.2", " 80.1"}, "", 255};
  scratch_dir dir;
  const run_result r = run_piped(PCTLIMIT_BIN, c.args, c.input, dir.path);
  EXPECT_EQ(after_banner(r.out, pctlimit_banner), pctlimit_screen(c));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, c.status);
}

}  // namespace
