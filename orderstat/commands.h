// The subcommands: each answers one question into `out`, or explains in one line why not.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "orderstat/data_file.h"
#include "orderstat/output.h"
#include "orderstat/rank_choice.h"
#include "orderstat/report_svg.h"

// Exit statuses: answered, no answer within the limits asked, usage or input error.
constexpr int status_answered = 0, status_no_answer = 1, status_bad_input = 2;

// The seven content levels of the dialogue.
extern const std::vector<double> dialogue_levels;

// Measurements read from a file, for the subcommands that take one.
struct cmd_data {
  std::string name;     // the file's name as the user gave it, or "(standard input)"
  std::string path;     // the file opened, empty for standard input: its size and SHA-256
  value_buffer values;  // rearranged by the subcommands that pick order statistics
  data_facts used;      // what the reader settled on and found
};

// What a subcommand writes: the answer on standard output, or the reason on standard error;
// with an answer, what its validation record needs.
struct cmd_result {
  int status;
  std::string out;
  std::string error;
  out_report record = {};                        // the answer's values, formula among them
  std::string question = {};                     // the question in words
  std::function<report_picture()> picture = {};  // drawn only for a report
  const cmd_data* data = nullptr;           // the file read, if any
  bool streamed = false;                    // the answer went out row by row already
};
// Reads `in` into `data`; status_answered, or the reason it could not.
cmd_result cmd_read(FILE* in, const data_layout& layout, cmd_data& data);

cmd_result cmd_confidence(int64_t n, int64_t r, int64_t s, const std::vector<double>& contents,
                          out_format format);
cmd_result cmd_content(int64_t n, int64_t r, int64_t s, double confidence, out_format format);
// below and above: observations outside on each side, -1 for no limit there.
cmd_result cmd_size(double content, double confidence, int64_t below, int64_t above,
                    out_format format);
cmd_result cmd_ranks(int64_t n, double content, double confidence, rank_side side,
                     out_format format);
// Without a confidence, the sweep from X(n) down, written to `sink` as it goes, until the
// confidence falls below the threshold.
cmd_result cmd_percentile(int64_t n, double level, double confidence, double threshold,
                          out_format format, FILE* sink);
cmd_result cmd_limits(cmd_data& data, double content, double confidence, rank_side side,
                      out_format format);
// A confidence interval for the level-quantile, of n ranks or of the data's values when
// `data` is given (n is then its size).
cmd_result cmd_quantile(int64_t n, cmd_data* data, double level, double confidence,
                        rank_side side, out_format format);

// What predict asks: how many of the next `future` observations must lie inside, and
// either a given interval (r, s) or a probability to reach with the narrowest one.
struct predict_question {
  int64_t future, at_least;
  int64_t r, s;       // used when confidence is 0
  double confidence;  // 0: the probability of [X(r), X(s)]
  rank_side side;
};
cmd_result cmd_predict(int64_t n, cmd_data* data, const predict_question& q, out_format format);
