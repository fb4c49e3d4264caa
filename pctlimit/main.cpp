/*
 * Prepares the descriptors and the console name, lets the command line end the run early, and
 * otherwise passes the dialogue's status through con_finish.
 */
#include "common/command_line.h"
#include "pctlimit/driver.h"
#include "platform/files/std_descriptors.h"
#include "platform/kit/console.h"

namespace {
const command_line_usage pctlimit_usage = {
    "pctlimit",
    "Asks for a percentile level (in %), the sample size n and a low-confidence\n"
    "threshold (in %) and lists, for k = n, n - 1, ..., the confidence that the\n"
    "k-th order statistic lies above that percentile, until the confidence falls\n"
    "below the threshold.\n",
    "Exit status: 0 after a run; 1 when no results file can be opened or when\n"
    "standard output cannot be written; 255 when the results file could not be\n"
    "written or closed properly.\n"};
}  // namespace

int main(int argc, char** argv) {
  std_descriptors_open();  // before anything is opened
  con_name("pctlimit");
  const int status = command_line_options(&argc, &argv, pctlimit_usage);
  // Zero or more ends the program before any results file is touched; a negative status goes on to
  // the dialogue, with argc and argv as the option step left them.
  if (status >= 0) return status;
  return con_finish(pctlimit_run(argc, argv));
}
