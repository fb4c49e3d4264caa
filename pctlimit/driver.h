// pctlimit's whole run, from the banner to the closing of the results file.
#pragma once
#include "common/line_input.h"

// The answer buffer of the three prompts.
extern char pctlimit_answer[answer_size];

// Runs the dialogue and the sweep; returns the exit status (-1 when the
// results file could not be written and closed properly).
int pctlimit_run(int argc, char** argv);
