#pragma once
// The files a run leaves for download: its results file, when it holds
// results, and covercal's chart; in its work folder while that is kept, in
// --state's folder after.
#include <string>
#include <vector>

#include "classroom/server_state.h"

// Looks at the run's folder: whether its results file holds results and its chart is there.
void run_files_check(const server_state& server, class_run& run);

// The names served for the run: its results file and chart, as they are there.
std::vector<std::string> run_files_served(const class_run& run);

// Opens the served file name of the run for reading; -1 when it is not served or not there.
int run_files_open(const server_state& server, const class_run& run, const std::string& name);

// The whole of a file opened by run_files_open (closed here), at most limit bytes.
std::string run_files_read(int fd, size_t limit);

// The download path of a file of the run, relative to the page: "results/ID/NAME".
std::string run_files_path(const class_run& run, const std::string& name);

// What a download of a file of the run is called: NAME_PROGRAM_YYYYMMDD-HHMMSS
// (the start in UTC) with ".sav" or "_chart.png", as in the class's zip.
std::string run_files_download_name(const class_run& run, const std::string& name);
