#pragma once
// The one record of a running server, shared by the HTTP side and the sessions.
#include <sys/types.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <memory>
#include <string>
#include <unordered_map>

#include "classroom/assets.h"
#include "classroom/options.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
using websocket_stream = beast::websocket::stream<beast::tcp_stream>;

struct session;

// A session's folder, kept for the download until its timer ends it.
struct kept_folder {
  std::unique_ptr<asio::steady_timer> expiry;  // set when the program has ended
};

struct server_state {
  asio::io_context io;
  classroom_options options;
  std::string token;        // the secret in the address
  std::string program_dir;  // folder holding covercal and pctlimit
  asset_table assets;       // the page's files
  int work_fd = -1;         // the private work folder
  std::string work_path;
  unsigned long limit_as = 0;  // address-space limit of a program; 0: none
  std::unordered_map<pid_t, std::shared_ptr<session>> running;  // until reaped
  std::unordered_map<std::string, kept_folder> folders;          // by session ID
  bool stopping = false;                                         // SIGTERM came
};
