#pragma once
// The one record of a running server, shared by the HTTP side and the sessions.
#include <sys/types.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>

#include "classroom/assets.h"
#include "classroom/class_run.h"
#include "classroom/options.h"
#include "classroom/web_stream.h"

struct session;
using run_ptr = std::shared_ptr<class_run>;

// A session's folder, kept for the download until its timer ends it.
struct kept_folder {
  std::unique_ptr<asio::steady_timer> expiry;  // set when the program has ended
};

// One accepted connection, counted for its client address while it is held
// (by the HTTP side, then by its session); the count goes when the last holder does.
struct connection_count;
using connection_slot = std::shared_ptr<connection_count>;

struct server_state {
  asio::io_context io;
  classroom_options options;
  std::string token;        // the secret in the trainees' address
  std::string key;          // the instructor's secret
  std::string trainee_url;  // the address handed out (line 1), for the QR code
  int state_fd = -1;        // --state DIR, open; -1 without it
  std::string program_dir;  // folder holding covercal and pctlimit
  asset_table assets;       // the page's files
  int work_fd = -1;         // the private work folder
  std::string work_path;
  unsigned long limit_as = 0;  // address-space limit of a program; 0: none
  std::unordered_map<pid_t, std::shared_ptr<session>> running;  // until reaped
  std::unordered_map<std::string, std::shared_ptr<session>> live;  // by run ID, until the run has ended
  std::unordered_map<std::string, run_ptr> runs;  // every run listed, live and ended, by ID
  std::deque<std::string> ended_order;            // ended runs' IDs, oldest first
  // Runs that ended with their trainee away: the screen at the end and the bytes taken from the trainee.
  std::unordered_map<std::string, std::pair<std::string, uint64_t>> final_screens;
  std::deque<std::string> final_order;            // their IDs, oldest first (some may be gone)
  std::unordered_map<std::string, kept_folder> folders;          // by session ID
  std::deque<std::string> kept_order;  // ended sessions' IDs, oldest first (some may be gone)
  size_t kept = 0;                     // folders with their expiry set
  size_t connections = 0;              // accepted and not yet closed
  size_t max_connections = 0;          // options.max_connections, or from the descriptor limit
  unsigned long descriptor_limit = 0;  // RLIMIT_NOFILE after raising it
  std::unordered_map<std::string, int> connections_by_address;
  std::unordered_map<std::string, int> sessions_by_address;  // running programs
  size_t closing = 0;                  // WebSockets whose close frame is on its way at shutdown
  bool switch_user = false;            // started as root: programs run as run_uid:run_gid
  uid_t run_uid = 0;
  gid_t run_gid = 0;
  int lock_fd = -1;                    // flock held on work folder/lock while the server runs
  bool stopping = false;                                         // SIGTERM came
  tls_context_ptr tls;                 // the certificate for new connections; null: plain HTTP
};
