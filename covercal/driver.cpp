/*
 * Runs one dialogue from banner to exit status: open the results file, ask for n, r and s, compute
 * the seven confidences beside a chart, then repeat them as a review. The steps share
 * interval_state and depend on their order: the prompts fill in and bound n, r and s, show_summary
 * derives m and the term count from them, compute_levels fills the table and closes the file, and
 * show_review reads the table back. A write error does not stop the dialogue; the first one is
 * kept in results_errno and decides the closing message and the status.
 */
#include "covercal/driver.h"

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "common/answer_scan.h"
#include "common/help_menu.h"
#include "covercal/chart.h"
#include "covercal/chart_file.h"
#include "covercal/coverage.h"
#include "covercal/help_data.h"
#include "platform/files/results_file.h"
#include "platform/kit/console.h"
#include "platform/kit/keyboard.h"

char covercal_answer[answer_size];

namespace {
constexpr char default_name[] = "covercal.sav";

int results_errno = 0;  // first error of a write, flush or close of the results file
const char* chart_name = nullptr;  // the --chart file, nullptr when none is asked for
int chart_error = 0;               // why it could not be written; 0 when it was

// Keeps the first error, since later ones are often just its consequences. A failed call may leave
// errno at 0, so EIO stands in and results_errno still becomes nonzero.
void note_results_error() {
  if (results_errno == 0) results_errno = errno ? errno : EIO;
}

// Writes text to the results file and pushes it out at once, so an interrupt
// or a kill loses nothing already computed.
void file_write(const char* text) {
  // Cleared first, so that a value left by some earlier call is not recorded as the reason for
  // this failure.
  errno = 0;
  if (fputs(text, interval_state.results_file) < 0) note_results_error();
  // fputs may only fill the stream's buffer, so an error such as a full disk can first appear
  // here.
  if (fflush(interval_state.results_file) != 0) note_results_error();
}

__attribute__((format(printf, 1, 2))) void file_printf(const char* format, ...) {
  char text[256];
  va_list ap;
  va_start(ap, format);
  // Text beyond 255 characters is cut off; the terminator takes the last byte.
  vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  file_write(text);
}

// A line that goes first to the screen, then to the results file.
__attribute__((format(printf, 1, 2))) void both_printf(const char* format, ...) {
  char text[256];
  va_list ap;
  va_start(ap, format);
  vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  con_write(text, strlen(text));  // what was kept, never past the buffer
  file_write(text);
}

void show_banner() {
  con_printf("\n\n\t   ***   Confidence in Probability Content of    ***");
  con_printf("\n\t   ***   Distribution-Free Tolerance Intervals   ***");
  con_printf("\n\n\t              COVERCAL.EXE...Version 8905");
  con_printf("\n\n\t           A Quality Assurance Training Tool");
  con_printf("\n\t        Written for the Statistics Training Committee");
  con_printf("\n\n\t              by the pcstats maintainers");
  con_printf("\n\t           Quality Assurance Statistics Group\n\n\n");
}

// Opens the named results file, else the default; returns the name in use,
// or nullptr when not even the default could be opened.
const char* open_results(int argc, char** argv) {
  // A name that cannot be opened is reported, and the run then goes on with the default file
  // instead of ending.
  if (argc > 1) {
    con_printf("\t\tThe output file will be: %s\n\n", argv[1]);
    int error = 0;
    interval_state.results_file = results_file_open(argv[1], &error);
    if (interval_state.results_file) return argv[1];
    con_printf("\t\tCannot open outfile: %s\n", argv[1]);
    results_file_report("covercal", argv[1], error);
  }
  int error = 0;
  interval_state.results_file = results_file_open(default_name, &error);
  if (!interval_state.results_file) {
    con_printf("\t\tCannot open default outfile, covercal.sav\n");
    results_file_report("covercal", default_name, error);
    return nullptr;
  }
  con_printf("\t\tUsing default outfile name, covercal.sav\n\n");
  return default_name;
}

// Leaves n between 1 and 1000, which the bounds on r and s build on: an answer of 0 becomes 50,
// and 5000 becomes 1000.
void read_sample_size() {
  interval_record& s = interval_state;
  con_printf("\n\nEnter Sample Size: ");
  read_answer(covercal_answer);
  answer_scan_int(covercal_answer, &s.sizsam);
  if (s.sizsam < 1) {
    con_printf("Sample Size will be 50, the default.\n");
    s.sizsam = 50;
  }
  if (s.sizsam > 1000) {
    con_printf("Sample Size will be 1000...which is the maximum allowed here.\n");
    s.sizsam = 1000;
  }
}

// Needs the final n. Leaves 0 <= r <= n - 1 and r < s <= n + 1, so m = s - r is at least 1.
void read_order_statistics() {
  interval_record& s = interval_state;
  con_printf("\n\nEnter Order Statistic Number for Lower Tolerance Limit: ");
  read_answer(covercal_answer);
  answer_scan_int(covercal_answer, &s.lower);
  if (s.lower < 0) s.lower = 0;
  // Stopping at n - 1 leaves room for an upper statistic above r that is still within the sample:
  // with n = 50, an answer of 60 becomes 49.
  if (s.lower > s.sizsam - 1) s.lower = int16_t(s.sizsam - 1);

  con_printf("\n\nEnter Order Statistic Number for Upper Tolerance Limit: ");
  read_answer(covercal_answer);
  answer_scan_int(covercal_answer, &s.upper);
  // The three corrections work in this order. With n = 50 and r = 10, an answer of 0 becomes 50, 7
  // becomes 11, and 60 becomes 50, while 51 stays because n + 1 means no upper limit.
  if (s.upper < 1) s.upper = s.sizsam;
  if (s.upper <= s.lower) s.upper = int16_t(s.lower + 1);
  if (s.upper > s.sizsam + 1) s.upper = s.sizsam;
}

// The lower-limit and upper-limit lines, to the screen and, when asked, the file.
void show_limits(bool to_file) {
  const interval_record& s = interval_state;
  char lower_line[64], upper_line[64];
  if (s.lower == 0)
    snprintf(lower_line, sizeof lower_line, "\nOne-Sided Tolerance Interval...no lower limit.");
  else
    snprintf(lower_line, sizeof lower_line, "\nLower Order Statistic Number = %d", s.lower);
  if (s.upper == s.sizsam + 1)
    snprintf(upper_line, sizeof upper_line, "\nOne-Sided Tolerance Interval...no upper limit.");
  else
    snprintf(upper_line, sizeof upper_line, "\nUpper Order Statistic Number = %d", s.upper);
  // The same two lines serve the summary and the review. The review passes false, because by then
  // the file is closed and already holds them.
  for (const char* line : {lower_line, upper_line}) {
    con_write(line, strlen(line));
    if (to_file) file_write(line);
  }
}

// Must run after the prompts and before compute_levels, because it sets the order_gap that the
// confidences are computed from.
void show_summary() {
  interval_record& s = interval_state;
  con_printf("\n\nDistribution-Free Statistical Confidence Calculations for...");
  // Written separately from the screen line because the file copy starts without the blank lines.
  file_write("Distribution-Free Statistical Confidence Calculations for...");
  both_printf("\nSample Size = %d", s.sizsam);
  show_limits(true);

  s.order_gap = int16_t(s.upper - s.lower);
  // The binomial sum can be taken from either end, and the shorter side counts. For n = 100, r =
  // 5, s = 96, m is 91 and n - m + 1 is 10, so 10 terms; for n = 20, r = 5, s = 10, m is 5 against
  // 16, so 5 terms.
  s.term_count = int16_t(s.sizsam - s.order_gap + 1);
  if (s.sizsam - s.order_gap + 1 > s.order_gap) s.term_count = s.order_gap;

  con_printf("\n\nThe Confidence Level calculation for each of the 7 increasing Probability");
  con_printf("\nContent values will require the evaluation of %d Binomial terms.", s.term_count);
  file_write("\nThe Confidence Level calculation for each of the 7 increasing Probability");
  file_printf("\nContent values will require the evaluation of %d Binomial terms.\n", s.term_count);
  if (s.term_count > 50) con_printf("\n\nThese calculations may be time consuming!!!\n");
}

// The seven levels on the chart, each result filed before the key wait.
void compute_levels() {
  interval_record& s = interval_state;
  chart_setup();
  for (int16_t i = 0; i < content_level_count; ++i) {
    chart_show_level(i);
    coverage_confidence(i);
    // The next level overwrites current_confidence, so the value is copied here for show_review.
    s.confidence_table[i] = s.current_confidence;
    chart_show_result(i, s.current_confidence);
    file_printf("Confidence in minimum content %5.1lf%% is %5.1lf%%.\n",
                content_levels[i] * percent_factor, s.current_confidence * percent_factor);
    chart_prompt(i);
    // Six waits happen here, between levels. The wait after the last level comes further down,
    // once the chart is finished and the file closed, so the results are complete on disk before
    // the user is asked for a key.
    if (i < content_level_count - 1) read_key();
  }
  chart_finish();
  // Has to come before fclose, because it passes the descriptor of the results file, and after
  // chart_finish, so that the finished chart is what gets written.
  if (chart_name) chart_error = chart_file_write(chart_name, fileno(s.results_file));
  file_write("\n");
  errno = 0;
  // Closing can still report a failed write, so it counts like any other results error.
  if (fclose(s.results_file) != 0) note_results_error();
  // From here on file_write must not be called; the review goes to the screen alone.
  s.results_file = nullptr;
  read_key();
  chart_close();
}

void show_review() {
  const interval_record& s = interval_state;
  con_printf("\n\nREVIEW of Distribution-Free Tolerance Calculations.");
  con_printf("\n\nSample Size = %d", s.sizsam);
  show_limits(false);
  con_printf("\n\nThe Confidence Level calculation for each of the 7 increasing Probability");
  con_printf("\nContent values required the evaluation of %d Binomial terms.\n\n", s.term_count);
  for (int i = 0; i < content_level_count; ++i)
    con_printf("Confidence in minimum content %5.1lf%% was %5.1lf%%.\n",
               content_levels[i] * percent_factor, s.confidence_table[i] * percent_factor);
}
}  // namespace

int covercal_run(int argc, char** argv, const char* chart) {
  chart_name = chart;
  if (pc_signal(SIGINT, interrupt_prompt) == SIG_ERR) {
    perror("Couldn't set SIGINT...Abort!\n\n");
    abort();
  }
  // Set before the first prompt, so that F1 has its menu from the first answer on.
  help_menu_use(&covercal_help);
  show_banner();

  // The pointer itself matters later: the closing message compares it with default_name by
  // address, so a covercal.sav typed as an argument is shown as typed.
  const char* name = open_results(argc, argv);
  if (!name) return 1;
  con_printf("\nNOTE: Press function key F1 to view the HELP Menu...");

  read_sample_size();
  read_order_statistics();
  const interval_record& s = interval_state;
  // Here m = n + 1, a case in which coverage_confidence leaves its result untouched, so the run
  // ends before the summary and draws no chart.
  if (s.upper == s.sizsam + 1 && s.lower == 0) {
    con_printf("\n\nThe extreme case of a doubly unbounded tolerance interval with");
    con_printf("\nno lower and no upper limit leads to full (100%%) confidence in");
    con_printf("\nfull probability content (1.00.)\n\n");
    return 0;
  }

  show_summary();
  con_printf("\n\nPress a key...");
  read_key();
  compute_levels();
  show_review();

  // A results file that could not be written completely is not claimed as
  // written, and the run does not pass as a success.
  if (results_errno == 0 && name == default_name)
    con_printf("\n\nThe above results were also written to outfile: COVERCAL.SAV\n\n\n");
  else if (results_errno == 0)
    con_printf("\n\nThe above results were also written to outfile: %s\n\n\n", name);

  if (results_errno != 0) {
    // Pushes out the pending screen text first, so that the error message on stderr appears after
    // it.
    fflush(stdout);
    fprintf(stderr, "covercal: the results could not be written to %s: %s\n", name,
            strerror(results_errno));
  }
  if (chart_error != 0) chart_file_report(chart_name, chart_error);
  // Either failure gives status 1, even though the dialogue ran to its end.
  return results_errno != 0 || chart_error != 0 ? 1 : 0;
}
