/*
 * Accepts connections, answers plain HTTP requests and turns WebSocket upgrades into sessions, all
 * on one event loop. A connection circles between read_request and answer until it closes or
 * upgrade hands its socket to session_start. Ended programs come back through SIGCHLD and
 * reap_children, which reports them to the sessions. A stop signal closes the acceptor, hangs up
 * the sessions and polls until server.running is empty or the grace is over. Handlers refer to
 * objects on server_run's stack, so that function must not return while the loop runs.
 */
#include "classroom/server.h"

#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "classroom/folders.h"
#include "classroom/locate.h"
#include "classroom/replies.h"
#include "classroom/session.h"
#include "classroom/token.h"
#include "classroom/url.h"

namespace {
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

// Set in read_request and not renewed before the answer is written, so it covers the wait for a
// request, its reading and the reply together.
constexpr auto request_time = std::chrono::seconds(30);  // to send one request
// Longer than the 1000 ms a session leaves between SIGHUP and SIGKILL, so the session's own kill
// normally comes first.
constexpr auto stop_grace = std::chrono::milliseconds(3500);  // programs' end at shutdown, at most

// Copies nothing: the result points at s's characters and is valid only as long as they are.
std::string_view view(beast::string_view s) { return {s.data(), s.size()}; }

// One HTTP connection, until it is upgraded or closed.
struct http_connection {
  explicit http_connection(tcp::socket socket) : stream(std::move(socket)) {}
  beast::tcp_stream stream;
  beast::flat_buffer buffer;
  // Optional so that read_request can build a new one in place for each request; a Beast parser
  // takes in one message.
  std::optional<http::request_parser<http::string_body>> parser;
  // A member because async_write needs the response to stay in place until its handler runs.
  http_response response;
};
using connection_ptr = std::shared_ptr<http_connection>;

void read_request(server_state& server, const connection_ptr& c);

bool known_program(const std::string& name) { return name == "covercal" || name == "pctlimit"; }

// Why GET /ws?program=P&token=T is refused, if it is.
std::optional<http_response> upgrade_refusal(const server_state& server, const http_request& request,
                                             const std::string& program) {
  // The first check that fails gives the reply: path 404, token 403, origin 403, program 400.
  const auto token = reply_token(request);
  const auto origin = request.find(http::field::origin);
  if (url_split(view(request.target())).path != "/ws")
    return reply_line(request, http::status::not_found, "No such page.");
  if (!token || !token_matches(*token, server.token))
    return reply_line(request, http::status::forbidden, "Wrong or missing token.");
  // A browser may send the page's cookie even when another site opens the WebSocket, so the token
  // alone does not tell which page asks. A request without an Origin header passes this check.
  if (origin != request.end() && !url_same_origin(view(origin->value()), view(request[http::field::host])))
    return reply_line(request, http::status::forbidden, "This page may not be used from another site.");
  if (!known_program(program))
    return reply_line(request, http::status::bad_request, "program must be covercal or pctlimit.");
  return std::nullopt;
}

// The WebSocket's limits: frames of at most 64 KiB; pings keep a live client,
// and one that has vanished without a word is dropped after 30 s.
void websocket_limits(websocket_stream& ws) {
  ws.read_message_max(session_max_frame);
  ws.auto_fragment(false);
  websocket::stream_base::timeout timeout{};
  timeout.handshake_timeout = std::chrono::seconds(30);
  timeout.idle_timeout = std::chrono::seconds(30);
  // With 30 s of idle time Beast pings after about 15 s of silence, and the pong counts as
  // activity.
  timeout.keep_alive_pings = true;
  ws.set_option(timeout);
  ws.set_option(websocket::stream_base::decorator(
      [](websocket::response_type& r) { r.set(http::field::server, "pcstats-classroom"); }));
}

// GET /ws: refused with an HTTP status, or accepted as a session.
void upgrade(server_state& server, const connection_ptr& c, http_request request) {
  const std::string program = url_param(url_split(view(request.target())).query, "program").value_or("");
  if (auto refusal = upgrade_refusal(server, request, program)) {
    c->response = std::move(*refusal);
    c->response.keep_alive(false);
    http::async_write(c->stream, c->response, [c](error_code, size_t) {
      error_code ignored;
      c->stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
    });
    return;
  }
  // The WebSocket stream keeps its own timeouts; the deadline left from the HTTP request would
  // otherwise cut the session off.
  c->stream.expires_never();
  // A fixed send buffer: what a client that stops reading holds up in the
  // kernel stays small, and its program soon waits for it (a whole run is 30 KB).
  error_code ignored;
  c->stream.socket().set_option(asio::socket_base::send_buffer_size(128 * 1024), ignored);
  auto ws = std::make_shared<websocket_stream>(std::move(c->stream));
  websocket_limits(*ws);
  auto held = std::make_shared<http_request>(std::move(request));
  // The captured ws keeps the stream alive during the handshake. On success it is moved into the
  // session; on failure the last pointer goes and the socket closes with it.
  ws->async_accept(*held, [&server, ws, held, program](error_code ec) {
    if (!ec) session_start(server, std::move(*ws), program);
  });
}

void answer(server_state& server, const connection_ptr& c) {
  http_request request = c->parser->release();
  if (websocket::is_upgrade(request)) return upgrade(server, c, std::move(request));
  c->response = reply_to(server, request);
  http::async_write(c->stream, c->response, [&server, c](error_code ec, size_t) {
    if (ec || !c->response.keep_alive()) {
      error_code ignored;
      c->stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
      return;
    }
    // Keep-alive: the same connection, with its buffer, goes round for another request.
    read_request(server, c);
  });
}

void read_request(server_state& server, const connection_ptr& c) {
  c->parser.emplace();
  // A header or body over its 16 KiB limit fails the read, and the connection is shut without a
  // reply.
  c->parser->header_limit(16 * 1024);
  c->parser->body_limit(16 * 1024);
  c->stream.expires_after(request_time);
  http::async_read(c->stream, c->buffer, *c->parser, [&server, c](error_code ec, size_t) {
    if (ec) {
      error_code ignored;
      c->stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
      return;
    }
    answer(server, c);
  });
}

void accept_next(server_state& server, tcp::acceptor& acceptor) {
  acceptor.async_accept([&server, &acceptor](error_code ec, tcp::socket socket) {
    // stop closes the acceptor, which completes the pending accept with operation_aborted;
    // returning here ends the accept chain.
    if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
    if (ec) {  // out of descriptors, say: try again a little later instead of spinning
      // The handler holds the timer too, since destroying it at the end of this block would cancel
      // the wait.
      auto pause = std::make_shared<asio::steady_timer>(server.io, std::chrono::milliseconds(100));
      pause->async_wait([&server, &acceptor, pause](error_code) { accept_next(server, acceptor); });
      return;
    }
    error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);  // typed keys and their echo are tiny frames
    read_request(server, std::make_shared<http_connection>(std::move(socket)));
    accept_next(server, acceptor);
  });
}

// Every ended program is reaped here, whichever session it belongs to.
void reap_children(server_state& server, asio::signal_set& children) {
  children.async_wait([&server, &children](error_code ec, int) {
    if (ec) return;
    // Signals of one kind merge while pending, so one SIGCHLD may stand for several ended
    // programs; waitpid is repeated until it has no more to report.
    int status = 0;
    pid_t pid;
    while ((pid = waitpid(-1, &status, WNOHANG)) > 0) session_reaped(server, pid, status);
    reap_children(server, children);
  });
}

// Waits for the programs to go, removes the work folder and stops the loop.
void finish_stop(server_state& server, std::shared_ptr<asio::steady_timer> timer,
                 std::chrono::steady_clock::time_point deadline) {
  // Polls through the loop instead of blocking, because reap_children needs the loop to take ended
  // programs out of server.running.
  if (!server.running.empty() && std::chrono::steady_clock::now() < deadline) {
    timer->expires_after(std::chrono::milliseconds(20));
    timer->async_wait([&server, timer, deadline](error_code) { finish_stop(server, timer, deadline); });
    return;
  }
  // Only programs that outlast the grace are left here. The negative pid signals the whole process
  // group.
  for (auto& [pid, s] : server.running) kill(-pid, SIGKILL);
  for (auto& [pid, s] : server.running) waitpid(pid, nullptr, 0);
  close(server.work_fd);
  folder_remove(AT_FDCWD, server.work_path);
  server.io.stop();
}

void stop(server_state& server, tcp::acceptor& acceptor) {
  // session_start reads this flag too and refuses clients whose handshake finishes after the stop
  // began.
  if (server.stopping) return;
  server.stopping = true;
  error_code ignored;
  acceptor.close(ignored);
  session_hang_up_all(server);
  finish_stop(server, std::make_shared<asio::steady_timer>(server.io),
              std::chrono::steady_clock::now() + stop_grace);
}

// The work folder is made last, so a failure on the way leaves nothing to remove.
bool prepare(server_state& server) {
  const std::string self = locate_self_dir();
  server.program_dir = self;
  for (const char* program : {"covercal", "pctlimit"}) {
    if (access((self + "/" + program).c_str(), X_OK) != 0) {
      std::fprintf(stderr, "pcstats-classroom: %s/%s: %s\n", self.c_str(), program, std::strerror(errno));
      return false;
    }
  }
  const std::string page = locate_page_dir(self);
  std::string missing = self + "/../share/pcstats/classroom/index.html";
  if (page.empty() || !assets_load(page, &server.assets, &missing)) {
    std::fprintf(stderr, "pcstats-classroom: the page's files are missing: %s\n", missing.c_str());
    return false;
  }
  std::string parent = server.options.work_parent;
  if (parent.empty()) parent = std::getenv("TMPDIR") && *std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
  server.work_fd = folder_make_work(parent, &server.work_path);
  if (server.work_fd < 0) {
    std::fprintf(stderr, "pcstats-classroom: cannot make a work folder in %s: %s\n", parent.c_str(),
                 std::strerror(errno));
    return false;
  }
  server.limit_as = CLASSROOM_LIMIT_AS;
  return true;
}

// HOST:PORT as the instructor gave the host, with the port really taken.
std::string address_text(const std::string& host, const tcp::endpoint& endpoint) {
  // A colon in the host means IPv6, which needs brackets before a port: "::1" with port 8080 gives
  // "[::1]:8080".
  const bool v6 = host.find(':') != std::string::npos;
  return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(endpoint.port());
}
}  // namespace

int server_run(const classroom_options& options) {
  // A write to a closed socket or pipe then returns an error instead of ending the process.
  signal(SIGPIPE, SIG_IGN);
  server_state server;
  server.options = options;
  server.token = options.token.empty() ? token_random() : options.token;
  if (!prepare(server)) return 1;

  tcp::acceptor acceptor(server.io);
  error_code ec;
  tcp::resolver resolver(server.io);
  const auto found = resolver.resolve(options.host, std::to_string(options.port),
                                      tcp::resolver::passive | tcp::resolver::numeric_service, ec);
  if (!ec) {
    // Listens on the first address found. Each later step runs only while ec is clear, so the
    // message below reports the first failure.
    const tcp::endpoint endpoint = found.begin()->endpoint();
    acceptor.open(endpoint.protocol(), ec);
    if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  }
  if (ec) {
    std::fprintf(stderr, "pcstats-classroom: cannot listen on %s:%u: %s\n", options.host.c_str(),
                 unsigned(options.port), ec.message().c_str());
    // prepare has already made the work folder, so this early exit has to remove it.
    close(server.work_fd);
    folder_remove(AT_FDCWD, server.work_path);
    return 1;
  }
  asio::signal_set children(server.io, SIGCHLD);
  // Set up before the first accept, so the handler is waiting before any program can start.
  reap_children(server, children);
  asio::signal_set enders(server.io, SIGTERM, SIGINT, SIGHUP);
  enders.async_wait([&server, &acceptor](error_code e, int) {
    if (!e) stop(server, acceptor);
  });
  accept_next(server, acceptor);

  std::printf("pcstats-classroom: open http://%s/?token=%s\n", address_text(options.host, acceptor.local_endpoint()).c_str(),
              server.token.c_str());
  // Stdout is fully buffered when it is a pipe; without the flush a parent waiting for the address
  // would see nothing.
  std::fflush(stdout);
  server.io.run();
  return 0;
}
