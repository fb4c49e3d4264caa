// The chart kept as a PNG file (--chart FILE.png): the picture at the end of the run.
#pragma once

// Each pixel of the 320 x 200 picture becomes a 2 x 2 block: 640 x 400.
constexpr int chart_file_scale = 2;

// The errors of a chart file that is standard output or error, or the
// results file: writing it would spoil the dialogue or the results.
constexpr int chart_file_is_output = -10;
constexpr int chart_file_is_results = -11;

// Takes the --chart FILE and --chart=FILE options off the front of the command
// line, the last one given counting, into *name. Returns -1 when the run goes
// on, else the exit status (2 after a line on standard error: no file name).
int chart_file_option(int* argc, char*** argv, const char** name);

// Writes the adapter's picture as it stands to name, opened as the results
// file is, but never onto results_fd or standard output or error. Returns 0,
// or the error: errno, results_file_in_use, results_file_is_input, or one above.
int chart_file_write(const char* name, int results_fd);

// The line on standard error after a failed write:
// "covercal: the chart could not be written to NAME: REASON".
void chart_file_report(const char* name, int error);
