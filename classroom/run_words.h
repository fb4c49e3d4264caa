#pragma once
// How the end of a run, and its state, are told in words: to the trainee in
// the exit frame, to the instructor in the list.
#include <string>

#include "classroom/class_run.h"

// Why a program's end came, from its wait status, whether the trainee typed
// Ctrl-C, and what the server had asked for (run_end::none: nothing).
run_end words_end_of(int wait_status, bool ctrl_c_typed, run_end asked);

// The exit frame's "state": ended_normally, stopped_ctrl_c, ended_idle, ...
const char* words_state(run_end end);

// The trainee's sentence: "covercal ended.", "The classroom ended this run: ..."
std::string words_message(const class_run& run, int idle_seconds, int grace_seconds);

// The instructor's words for any phase: "running", "waiting for its trainee", "ended normally", ...
std::string words_list(const class_run& run);

// The instructor's list's "state": "running", "detached" or "ended".
const char* words_phase(run_phase phase);

// A time span as the messages say it: "30 minutes", "1 minute", "90 seconds".
std::string words_span(int seconds);
