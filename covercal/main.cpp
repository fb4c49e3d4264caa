/*
 * Prepares the process, takes the options off the command line and hands the rest to covercal_run,
 * whose status becomes the exit status by way of con_finish. The --chart option is handled before
 * the general ones, and what remains as argv[1] is the results file name.
 */
#include "common/command_line.h"
#include "covercal/chart_file.h"
#include "covercal/driver.h"
#include "platform/files/std_descriptors.h"
#include "platform/kit/console.h"

namespace {
const command_line_usage covercal_usage = {
    "covercal",
    "Asks for the sample size n and the numbers r and s of the order statistics\n"
    "that bound a distribution-free tolerance interval (r = 0: no lower limit,\n"
    "s = n + 1: no upper limit) and computes the confidence that the interval\n"
    "covers at least 20, 40, 60, 80, 90, 95 and 99 % of the population, with a\n"
    "content-versus-confidence chart (one key press for each of its 8 waits).\n"
    "\n"
    "Option, before RESULTS-FILE:\n"
    "  --chart FILE.png, --chart=FILE.png\n"
    "      also writes the chart as it stands at the end of the run, all seven\n"
    "      levels drawn, to FILE.png: the exact 320 x 200 picture with each pixel\n"
    "      as 2 x 2, 640 x 400, in its four colours. The case without any limit\n"
    "      (r = 0, s = n + 1) draws no chart and writes no file.\n",
    "Exit status: 0 after a run; 1 when no results file can be opened, when the\n"
    "run is quit at the Ctrl-C prompt, when the results file or the chart could\n"
    "not be written completely, or when standard output cannot be written;\n"
    "2 when --chart is given no file name.\n"};
}  // namespace

int main(int argc, char** argv) {
  std_descriptors_open();  // before anything is opened
  con_name("covercal");
  const char* chart = nullptr;
  int status = chart_file_option(&argc, &argv, &chart);
  // A negative status means go on; zero or more is an exit status that ends the program before any
  // dialogue, such as 2 for --chart without a file name.
  if (status >= 0) return status;
  status = command_line_options(&argc, &argv, covercal_usage);
  if (status >= 0) return status;
  // con_finish gets the run's status and returns the final one, so trouble with standard output
  // can still turn a good run into status 1.
  return con_finish(covercal_run(argc, argv, chart));
}
