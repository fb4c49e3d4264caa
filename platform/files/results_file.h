// Opening a results file so that two runs never write into one file.
#pragma once
#include <cstdio>

// The error of a results file that another run holds (no errno value).
constexpr int results_file_in_use = -1;
// The error of a results file that is the program's standard input: writing
// it would destroy the answers still to be read.
constexpr int results_file_is_input = -2;

// Opens name for writing as mode "w" does, but truncates it only once it is
// locked (flock, exclusive, without waiting); the lock lasts until the file is
// closed. nullptr on failure, *error then errno or results_file_in_use.
FILE* results_file_open(const char* name, int* error);

// The reason an open failed, in words: strerror, or what the own codes mean.
const char* results_file_reason(int error);

// The line on standard error after a failed open:
// "PROGRAM: cannot open NAME: REASON".
void results_file_report(const char* program, const char* name, int error);
