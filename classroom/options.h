#pragma once
// The command line of pcstats-classroom.
#include <cstdint>
#include <string>

// What the instructor asked for; defaults as in --help.
struct classroom_options {
  std::string host = "127.0.0.1";  // address to listen on
  uint16_t port = 8080;            // 0: any free port
  std::string token;               // empty: a random one is made at start
  int max_sessions = 40;           // programs running at once
  int idle_seconds = 1800;         // a session nobody types in ends after this
  std::string work_parent;         // the work folder is made in here; empty: $TMPDIR or /tmp
};

// Outcome of reading the command line.
enum class options_outcome { run, done, usage_error };

// Reads argv into options; prints --help/--version on stdout (done) or one
// line on stderr for a bad command line (usage_error).
options_outcome options_parse(int argc, char** argv, classroom_options* options);

// True for a token that can stand in a URL unquoted: 1 to 128 of A-Z a-z 0-9 - . _ ~
bool options_token_ok(const std::string& token);
