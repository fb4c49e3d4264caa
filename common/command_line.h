// The options both programs take before their results-file argument.
#pragma once

// What --help says about one program.
struct command_line_usage {
  const char* program;   // the program's name, also the base name of its help files
  const char* purpose;   // what the program asks and computes, a few lines
  const char* statuses;  // its exit statuses, a few lines
};

// Handles --help, -h and --version as the first argument (usage or version on
// standard output) and "--", which is taken away so that the next argument is
// the results file whatever it looks like. Returns the exit status when the
// program is to end now, -1 when the run goes on with *argc and *argv.
int command_line_options(int* argc, char*** argv, const command_line_usage& usage);
