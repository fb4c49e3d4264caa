// covercal's whole run, from the interrupt prompt to the closing message.
#pragma once
#include "common/line_input.h"

// The answer buffer of the three prompts (the chart formats its texts here too).
extern char covercal_answer[answer_size];

// Runs the dialogue, the seven computations and the review, and writes the
// chart to chart_name when given; returns the exit status.
int covercal_run(int argc, char** argv, const char* chart_name = nullptr);
