#pragma once
// What the classroom's tests and benchmark need: a server started as a child
// process, a WebSocket and HTTP client with deadlines, and a driver that
// answers the programs' terminal questions and types a run.
#include <sys/types.h>

#include <boost/asio/io_context.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "classroom/web_stream.h"

using namespace std::chrono_literals;
using ms = std::chrono::milliseconds;

// A pcstats-classroom started with --listen 127.0.0.1:0 and --work in a
// scratch folder of its own; stopped with SIGTERM and the folder removed.
struct classroom_server {
  // descriptors: when above 0, the server's soft and hard RLIMIT_NOFILE.
  // errors: when not empty, the file its standard error goes to.
  explicit classroom_server(std::vector<std::string> extra_args = {}, std::string token = "test-token",
                            unsigned long descriptors = 0, const std::string& errors = "");
  ~classroom_server();
  classroom_server(const classroom_server&) = delete;

  // Sends SIGTERM and waits up to limit; the wait status, or nothing if it is still there.
  std::optional<int> terminate(ms limit);

  pid_t pid = -1;
  unsigned short port = 0;
  std::string token;
  std::string scratch;  // the --work folder
  std::string first_line;
  std::string second_line;  // the instructor's address
  std::string key;          // the instructor's key, from the second line
};

// How a client reaches the server: from which local address, and over TLS or not.
struct client_route {
  std::string source;  // local address to connect from (127.0.0.2, say); empty: the kernel's choice
  tls_context_ptr tls;  // set: TLS, the server's certificate checked with it for 127.0.0.1
};

// The client's side of TLS: the certificates in ca_file trusted, versions up to max_version.
tls_context_ptr tls_client_context(const std::string& ca_file, int max_version = 0);

// The SHA-256 of a certificate, in hex; "" for none.
std::string tls_fingerprint(X509* certificate);

// tls_fingerprint of the certificate the server showed on the TLS connection ssl.
std::string tls_peer_fingerprint(SSL* ssl);

// An HTTP answer.
struct http_answer {
  int status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::string certificate;  // over TLS, tls_peer_fingerprint of the server's
};

// GET target with extra headers; status 0 when the server did not answer.
http_answer http_get(unsigned short port, const std::string& target,
                     const std::map<std::string, std::string>& headers = {}, const client_route& route = {});

// The same with another method (POST, say) and no body.
http_answer http_send(unsigned short port, const std::string& method, const std::string& target,
                      const std::map<std::string, std::string>& headers = {}, const client_route& route = {});

// One frame from the server.
struct ws_frame {
  bool text = false;
  std::string data;
};

// A WebSocket client whose every wait has a deadline.
struct ws_client {
  // receive_buffer: the socket's receive buffer in bytes; 0 leaves it to the kernel.
  explicit ws_client(int receive_buffer = 0);
  // Opens target; the HTTP status of the handshake's answer (101 when upgraded).
  int open(unsigned short port, const std::string& target, const std::string& origin = "",
           const std::string& cookie = "");
  // The next frame, or nothing when the connection ended or limit passed (then closed() tells which).
  // Frames are read as they come whenever the client waits for anything.
  std::optional<ws_frame> read(ms limit);
  // Sends one frame; false if it is not written within limit (the connection is then dropped).
  bool send(const std::string& bytes, bool text = false, ms limit = 5s);
  // Pings and waits for the pong: the server has handled every frame sent before.
  bool barrier(ms limit = 5s);
  void drop();  // closes the TCP connection without a close frame
  // From now on reads nothing more, like a client that has stopped reading.
  void stop_reading() { paused = true; }
  void start_read();
  bool closed() const { return ended; }
  boost::beast::websocket::close_reason close_reason() {
    return ws.with([](auto& s) { return s.reason(); });
  }

  boost::asio::io_context io;
  websocket_stream ws;
  boost::beast::flat_buffer buffer;
  std::deque<ws_frame> inbox;  // frames read, not yet taken
  bool reading = false;
  bool paused = false;
  bool ended = false;
  int pongs = 0;
  boost::system::error_code last_error;
  int receive_buffer = 0;
  std::string source;  // local address to connect from (127.0.0.2, say); empty: the kernel's choice
  tls_context_ptr tls;  // set before open: WSS, as client_route's
  std::map<std::string, std::string> headers;  // more headers for the handshake (X-Forwarded-For, say)
  std::string certificate;  // over TLS, tls_peer_fingerprint of the server's
};

// How a driver answers the programs' terminal questions.
struct terminal_answers {
  std::string device_attributes = "\x1b[?62;22c";  // DA1; with ";4" a sixel terminal
  std::string window_pixels;                        // answer to CSI 14 t; empty: none
};

// What a driven run saw.
struct run_record {
  std::string output;         // every byte the program sent
  std::optional<int> status;  // from the exit frame
  std::string results;        // its "results" path, if any (relative: "results/ID/covercal.sav")
  std::string chart;          // its "chart" path, if any
  std::string state;          // the exit frame's "state"
  std::string message;        // the exit frame's "message"
  std::string error;          // an error frame's text
  std::string key;            // the session's key, from its first frame
  size_t bytes = 0;           // bytes of all frames received
  size_t sent = 0;            // bytes typed and answered, all sent as binary frames
};

// What a reattach's first frames hold.
struct reattach_record {
  nlohmann::json header;  // {"session":KEY,"replay":true,"received":N}, or the one frame of a refusal
  std::string replay;     // the replayed bytes
  bool ended = false;     // {"replay":false} came
};

// Reads a reattach's header and replay from a just-opened client, up to {"replay":false}.
reattach_record read_reattach(ws_client& client, ms limit = 10s);

// Like drive, but stops once the steps are sent and the output is quiet, leaving the session running.
run_record drive_steps(ws_client& client, const std::vector<std::string>& steps, const terminal_answers& answers,
                       ms quiet = 300ms, ms limit = 30s);

// Runs the session to its end: answers the terminal's questions as they come,
// sends each of steps when the output has been quiet for `quiet`, and reads to
// the exit frame or until limit.
run_record drive(ws_client& client, const std::vector<std::string>& steps, const terminal_answers& answers,
                 ms quiet = 150ms, ms limit = 30s);

// covercal 59 / 0 / 59 with its 8 key waits, as typed keys.
std::vector<std::string> covercal_59_steps();

// The results file that `printf '59\n0\n59\n        ' | covercal` writes in a fresh folder.
std::string covercal_59_piped_results(const std::string& covercal);

// Processes whose current folder lies inside folder (the session programs).
std::vector<pid_t> processes_in(const std::string& folder);

// Entries of a folder (without . and ..); empty when it is missing.
std::vector<std::string> folder_entries(const std::string& folder);

// Waits until check() holds or limit passes; whether it held.
bool wait_for(const std::function<bool()>& check, ms limit);
