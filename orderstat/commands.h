// The subcommands: each answers one question into `out`, or explains in one line why not.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "orderstat/data_file.h"
#include "orderstat/output.h"
#include "orderstat/rank_choice.h"

// Exit statuses: answered, no answer within the limits asked, usage or input error.
constexpr int status_answered = 0, status_no_answer = 1, status_bad_input = 2;

// The seven content levels of the dialogue.
extern const std::vector<double> dialogue_levels;

// What a subcommand writes: the answer on standard output, or the reason on standard error.
struct cmd_result {
  int status;
  std::string out;
  std::string error;
};

cmd_result cmd_confidence(int64_t n, int64_t r, int64_t s, const std::vector<double>& contents,
                          out_format format);
cmd_result cmd_content(int64_t n, int64_t r, int64_t s, double confidence, out_format format);
cmd_result cmd_size(double content, double confidence, int64_t below, int64_t above,
                    bool split_outside, out_format format);
cmd_result cmd_ranks(int64_t n, double content, double confidence, rank_side side,
                     out_format format);
// Without a confidence, the sweep from X(n) down, written to `sink` as it goes, until the
// confidence falls below the threshold.
cmd_result cmd_percentile(int64_t n, double level, double confidence, double threshold,
                          out_format format, FILE* sink);
cmd_result cmd_limits(FILE* in, const std::string& name, const data_layout& layout, double content,
                      double confidence, rank_side side, out_format format);
