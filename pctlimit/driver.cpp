#include "pctlimit/driver.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "common/answer_scan.h"
#include "common/help_menu.h"
#include "pctlimit/help_data.h"
#include "pctlimit/sweep.h"
#include "platform/files/results_file.h"
#include "platform/kit/console.h"

char pctlimit_answer[answer_size];

namespace {
constexpr char default_name[] = "pctlimit.sav";

FILE* results = nullptr;  // open from start-up to the end

// Writes text to the results file and pushes it out at once, so that a results
// file that is standard output's own file takes it in order with the screen's lines.
void file_write(const char* text) {
  fputs(text, results);
  fflush(results);
}

// A summary line: first to the screen, then to the results file.
__attribute__((format(printf, 1, 2))) void both_printf(const char* format, ...) {
  char text[128];
  va_list ap;
  va_start(ap, format);
  vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  con_write(text, strlen(text));  // what was kept, never past the buffer
  file_write(text);
}

void show_banner() {
  con_printf("\n\n\t*** Confidence Calculations for Distribution-Free ***");
  con_printf("\n\t***       Upper Bounds on Percentage Points       ***");
  con_printf("\n\n\t             PCTLIMIT.EXE...Version 8905");
  con_printf("\n\n\t          A Quality Assurance Training Tool");
  con_printf("\n\t       Written for the Statistics Training Committee");
  con_printf("\n\n\t             by the pcstats maintainers");
  con_printf("\n\t          Quality Assurance Statistics Group\n\n\n");
}

// Opens the named results file, else the default; false when neither opens.
bool open_results(int argc, char** argv) {
  // A name that fails to open is reported and then the default is tried, so a bad argument alone
  // does not end the run.
  if (argc > 1) {
    con_printf("\t\tThe output file will be: %s\n\n", argv[1]);
    int error = 0;
    results = results_file_open(argv[1], &error);
    if (results) return true;
    con_printf("\t\tCannot open outfile: %s\n", argv[1]);
    results_file_report("pctlimit", argv[1], error);
  }
  int error = 0;
  results = results_file_open(default_name, &error);
  if (!results) {
    con_printf("\t\tCannot open default outfile, pctlimit.sav\n");
    results_file_report("pctlimit", default_name, error);
    return false;
  }
  con_printf("\t\tUsing default outfile name, pctlimit.sav\n\n");
  return true;
}

double read_level() {
  double level = 0.0;
  con_printf("\n\n\nEnter Percentile Level: ");
  read_answer(pctlimit_answer);
  answer_scan_double(pctlimit_answer, &level);
  // Written as a negation so that NaN, which compares false with everything, takes the default
  // along with zero and negative answers.
  if (!(level > 0)) {
    con_printf("\nPercentile Level will be 50%%, the default.\n");
    level = 50;
  }
  // The sweep takes the logarithm of 1 - level / 100, which needs a level below 100: 99.5 becomes
  // 99, and the logarithm is that of 0.01.
  if (level > 99) {
    con_printf("\nPercentile Level will be 99%%, which is the maximum allowed here.\n");
    level = 99;
  }
  return level;
}

int16_t read_sample_size() {
  int16_t n = 0;
  con_printf("\n\nEnter Sample Size: ");
  read_answer(pctlimit_answer);
  answer_scan_int(pctlimit_answer, &n);
  // Zero and negative sizes get the default: the sweep counts k down from n to 1 and would list
  // nothing for them.
  if (n < 1) {
    con_printf("\nSample Size will be 50, the default.\n");
    n = 50;
  }
  if (n > 1000) {
    con_printf("\nSample Size will be 1000...which is the maximum allowed here.\n");
    n = 1000;
  }
  return n;
}

double read_threshold() {
  double threshold = 0.0;
  con_printf("\n\nEnter Lower Confidence Threshold: ");
  read_answer(pctlimit_answer);
  answer_scan_double(pctlimit_answer, &threshold);
  if (!(threshold > 0)) {
    con_printf("\nThe Low-Confidence Threshold will be 50%%, the default.\n");
    threshold = 50;
  }
  // The sweep stops below this value, so an answer of 95 becomes 90 and the listing runs on until
  // the confidence is under 90.
  if (threshold > 90) {
    con_printf("\nThe Low-Confidence Threshold will be 90%%, which is the maximum allowed here.\n");
    threshold = 90;
  }
  return threshold;
}
}  // namespace

int pctlimit_run(int argc, char** argv) {
  help_menu_use(&pctlimit_help);
  show_banner();
  if (!open_results(argc, argv)) return 1;
  con_printf("\nNOTE: Press function key F1 to view the HELP Menu...");

  const double level = read_level();
  const int16_t n = read_sample_size();
  const double threshold = read_threshold();

  con_printf("\n\nDistribution-Free Upper Limit Confidence Calculations for...");
  file_write("Distribution-Free Upper Limit Confidence Calculations for...");
  both_printf("\n\tPercentile Level = %4.1lf", level);
  both_printf("\n\tSample Size = %d", n);
  both_printf("\n\tLow-Confidence Threshold = %4.1lf", threshold);

  confidence_sweep(level, n, threshold, results);
  con_printf("\n\nPCTLIMIT calculations are complete...EXITING");

  // A write that failed earlier fails the run as a failed close would: a
  // flush error leaves nothing for the close itself to report.
  const bool write_failed = ferror(results) != 0;
  const int closed = fclose(results);
  results = nullptr;
  return write_failed ? EOF : closed;
}
