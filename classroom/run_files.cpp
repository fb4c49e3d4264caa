/*
 * Decides which files of a run can be downloaded and opens them. run_files_check sets the run's
 * two flags, run_files_served turns them into names, and run_files_open refuses a name outside
 * that list, so the check has to come first. The descriptor that run_files_open returns belongs to
 * the caller until run_files_read closes it.
 */
#include "classroom/run_files.h"

#include <unistd.h>

#include <ctime>

#include "classroom/class_state.h"
#include "classroom/folders.h"
#include <algorithm>

#include "classroom/results_table.h"

namespace {
constexpr size_t max_results = 1024 * 1024;  // far above any results file
}  // namespace

void run_files_check(const server_state& server, class_run& run) {
  const int fd = folder_open_result(server.work_fd, run.id, run_results_name(run.program));
  // A results file that exists but holds no result counts as absent. The chart is checked only for
  // being there.
  run.results = fd >= 0 && results_hold_results(results_parse(run_files_read(fd, max_results)));
  run.chart = run.program == "covercal" && folder_has_result(server.work_fd, run.id, run_chart_name);
}

std::vector<std::string> run_files_served(const class_run& run) {
  std::vector<std::string> names;
  if (run.results) names.push_back(run_results_name(run.program));
  if (run.chart) names.push_back(run_chart_name);
  return names;
}

int run_files_open(const server_state& server, const class_run& run, const std::string& name) {
  const auto served = run_files_served(run);
  if (std::find(served.begin(), served.end(), name) == served.end()) return -1;
  const auto folder = server.folders.find(run.id);
  // When the work folder cannot give the file, the search goes on to the state folder; state_fd is
  // negative without --state.
  if (folder != server.folders.end() && folder->second.expiry) {
    const int fd = folder_open_result(server.work_fd, run.id, name);
    if (fd >= 0) return fd;
  }
  return server.state_fd >= 0 ? state_open_file(server.state_fd, run.id, name) : -1;
}

std::string run_files_read(int fd, size_t limit) {
  std::string body;
  char chunk[8192];
  ssize_t n;
  while (body.size() < limit && (n = read(fd, chunk, sizeof chunk)) > 0) body.append(chunk, size_t(n));
  close(fd);
  return body;
}

std::string run_files_path(const class_run& run, const std::string& name) {
  return "results/" + run.id + "/" + name;
}

std::string run_files_download_name(const class_run& run, const std::string& name) {
  char when[32];
  tm parts{};
  gmtime_r(&run.started, &parts);
  strftime(when, sizeof when, "%Y%m%d-%H%M%S", &parts);
  // A covercal run of Ana started at 09:00:00 UTC on 6 May 2024 gives
  // Ana_covercal_20240506-090000.sav.
  const std::string stem = (run.name.empty() ? "trainee" : run.name) + "_" + run.program + "_" + when;
  return stem + (name == run_chart_name ? "_chart.png" : ".sav");
}
