#pragma once
// The command line of pcstats-classroom: every cap and time limit on what a
// client can make the server hold is named here, and in --help.
#include <cstdint>
#include <string>
#include <vector>

// What the instructor asked for; defaults as in --help.
struct classroom_options {
  std::string host = "127.0.0.1";  // address to listen on
  uint16_t port = 8080;            // 0: any free port
  std::string token;               // empty: a random one is made at start
  int max_sessions = 40;           // programs running at once
  int per_address = 4;             // programs running at once for one client address; 0: no limit
  int idle_seconds = 1800;         // a session nobody types in ends after this
  int max_connections = 0;         // connections at once (HTTP and WebSocket); 0: from the descriptor limit
  int per_address_connections = 128;  // connections at once from one client address; 0: no limit
  int request_seconds = 10;        // to send the first whole request on a connection
  int keepalive_seconds = 5;       // to send each later request on a kept-alive connection
  int keep_seconds = 600;          // an ended session's folder is kept this long for the download
  int max_kept = 500;              // ended sessions' folders kept at once; the oldest goes first
  int grace_seconds = 600;         // a session whose trainee's connection dropped waits this long
  int replay_kib = 512;            // each of a session's two screen logs, at most (KiB)
  int watchers = 4;                // instructor's watches of one session at once
  std::string state_dir;           // keeps the secrets and the ended runs across restarts; empty: none
  int max_runs = 2000;             // ended runs kept in --state; the oldest goes first
  std::string user = "nobody";     // started as root: the programs run as this user
  std::string work_parent;         // the work folder is made in here; empty: $TMPDIR or /tmp
  std::string tls_cert;            // PEM certificate chain; with tls_key, HTTPS and WSS; empty: plain HTTP
  std::string tls_key;             // PEM private key of tls_cert
  std::vector<std::string> trusted_proxies;  // peers whose X-Forwarded-For names the client (canonical form)
};

// Longest trainee's name, in characters (code points).
constexpr size_t options_name_max = 40;

// Descriptors kept free whatever clients do: a session's end, a download, a
// new session's pty and a refusal always find one.
constexpr int options_spare_descriptors = 32;

// Outcome of reading the command line.
enum class options_outcome { run, done, usage_error };

// Reads argv into options; prints --help/--version on stdout (done) or one
// line on stderr for a bad command line (usage_error).
options_outcome options_parse(int argc, char** argv, classroom_options* options);

// True for a token that can stand in a URL unquoted: 1 to 128 of A-Z a-z 0-9 - . _ ~
bool options_token_ok(const std::string& token);
