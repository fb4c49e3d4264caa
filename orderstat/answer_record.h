// The validation record of an answer: who answered it, when, from which file, and the page
// that files it.
#pragma once
#include <string>

#include "orderstat/commands.h"

// Who answered and when.
struct record_context {
  std::string program;  // name and version
  std::string time;     // UTC, ISO 8601
  std::string command;  // the command line, quoted for a shell
};
// The current time as record_context wants it.
std::string record_time_now();
// The command line with each word quoted where a shell would need it.
std::string record_command(int argc, char** argv);
// Adds program, time, command and the file's facts (size, SHA-256, column, delimiter) to
// the answer's record, shown in JSON and the report.
void record_add_facts(cmd_result& result, const record_context& context);
// The report page of an answer with its facts.
std::string record_html(const cmd_result& result, const std::string& subcommand,
                        const record_context& context);
