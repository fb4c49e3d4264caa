#include "classroom/server.h"

#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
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
#include <array>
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

constexpr auto stop_grace = std::chrono::milliseconds(3500);  // programs' end at shutdown, at most
constexpr auto close_grace = std::chrono::milliseconds(1000);  // clients' answers to "going away", at most
constexpr auto refusal_linger = std::chrono::seconds(2);  // a refused request's rest is read and dropped
constexpr int base_descriptors = 16;  // standard streams, the loop's own, the acceptor, the work folder

std::string_view view(beast::string_view s) { return {s.data(), s.size()}; }

// One HTTP connection, until it is upgraded or closed.
struct http_connection {
  http_connection(tcp::socket socket, std::string from, connection_slot held)
      : stream(std::move(socket)), address(std::move(from)), slot(std::move(held)) {}
  beast::tcp_stream stream;
  beast::flat_buffer buffer;
  std::optional<http::request_parser<http::string_body>> parser;
  http_reply reply;
  std::string address;  // the client's
  connection_slot slot;
  bool first = true;  // no request read yet
  std::array<char, 4096> discard{};
};
using connection_ptr = std::shared_ptr<http_connection>;

void read_request(server_state& server, const connection_ptr& c);

bool known_program(const std::string& name) { return name == "covercal" || name == "pctlimit"; }

// Why GET /ws?program=P&token=T is refused, if it is.
std::optional<http_response> upgrade_refusal(const server_state& server, const http_request& request,
                                             const std::string& program) {
  const auto token = reply_token(request);
  const auto origin = request.find(http::field::origin);
  if (url_split(view(request.target())).path != "/ws")
    return reply_line(request, http::status::not_found, "No such page.");
  if (!token || !token_matches(*token, server.token))
    return reply_line(request, http::status::forbidden, "Wrong or missing token.");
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
  timeout.keep_alive_pings = true;
  ws.set_option(timeout);
  ws.set_option(websocket::stream_base::decorator(
      [](websocket::response_type& r) { r.set(http::field::server, "pcstats-classroom"); }));
}

// Closes a connection after a last answer: the sending side first, then
// what the client still sends is read and dropped for a moment, so that the
// answer is not lost to a reset.
void linger_close(const connection_ptr& c) {
  error_code ignored;
  c->stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
  c->stream.expires_after(refusal_linger);
  c->stream.async_read_some(asio::buffer(c->discard), [c](error_code ec, size_t) {
    if (!ec) return linger_close(c);
    error_code ignored;
    c->stream.socket().close(ignored);
  });
}

void write_last(const connection_ptr& c, http_response response) {
  response.keep_alive(false);
  c->reply = std::move(response);
  http::async_write(c->stream, std::get<http_response>(c->reply), [c](error_code ec, size_t) {
    if (ec) {
      error_code ignored;
      c->stream.socket().close(ignored);
      return;
    }
    linger_close(c);
  });
}

// GET /ws: refused with an HTTP status, or accepted as a session.
void upgrade(server_state& server, const connection_ptr& c, http_request request) {
  const std::string program = url_param(url_split(view(request.target())).query, "program").value_or("");
  if (auto refusal = upgrade_refusal(server, request, program)) return write_last(c, std::move(*refusal));
  c->stream.expires_never();
  // A fixed send buffer: what a client that stops reading holds up in the
  // kernel stays small, and its program soon waits for it (a whole run is 30 KB).
  error_code ignored;
  c->stream.socket().set_option(asio::socket_base::send_buffer_size(128 * 1024), ignored);
  auto ws = std::make_shared<websocket_stream>(std::move(c->stream));
  websocket_limits(*ws);
  auto held = std::make_shared<http_request>(std::move(request));
  ws->async_accept(*held, [&server, ws, held, program, address = c->address, slot = c->slot](error_code ec) {
    if (!ec) session_start(server, std::move(*ws), program, address, slot);
  });
  c->slot.reset();  // the WebSocket holds it now
}

void answer(server_state& server, const connection_ptr& c) {
  http_request request = c->parser->release();
  if (websocket::is_upgrade(request)) return upgrade(server, c, std::move(request));
  c->reply = reply_to(server, request);
  std::visit(
      [&server, &c](auto& response) {
        http::async_write(c->stream, response, [&server, c](error_code ec, size_t) {
          if (ec) {
            error_code ignored;
            c->stream.socket().close(ignored);
            return;
          }
          if (!reply_keep_alive(c->reply)) return linger_close(c);
          read_request(server, c);
        });
      },
      c->reply);
}

// The parser's refusals get their status; a client gone, a clean end between
// requests or the time limit close the connection without a word.
std::optional<http::status> refusal_status(error_code ec) {
  if (ec == http::error::header_limit) return http::status::request_header_fields_too_large;
  if (ec == http::error::body_limit) return http::status::payload_too_large;
  if (ec == http::error::end_of_stream || ec == http::error::partial_message) return std::nullopt;
  if (ec.category() == make_error_code(http::error::bad_method).category()) return http::status::bad_request;
  return std::nullopt;
}

void read_request(server_state& server, const connection_ptr& c) {
  c->parser.emplace();
  c->parser->header_limit(16 * 1024);
  c->parser->body_limit(16 * 1024);
  const classroom_options& o = server.options;
  c->stream.expires_after(std::chrono::seconds(c->first ? o.request_seconds : o.keepalive_seconds));
  c->first = false;
  http::async_read(c->stream, c->buffer, *c->parser, [&server, c](error_code ec, size_t) {
    if (ec) {
      if (auto status = refusal_status(ec)) return write_last(c, reply_refused(*status));
      error_code ignored;
      c->stream.socket().close(ignored);
      return;
    }
    answer(server, c);
  });
}

// A place among the connections for a client at address, or nothing when
// the server holds as many as it may, in all or from that address, or when
// fewer descriptors are left than it keeps in reserve.
connection_slot take_slot(server_state& server, tcp::socket& socket, const std::string& address) {
  const int per_address = server.options.per_address_connections;
  int& mine = server.connections_by_address[address];
  const bool full = server.connections >= server.max_connections || (per_address > 0 && mine >= per_address) ||
                    socket.native_handle() >= long(server.descriptor_limit) - options_spare_descriptors;
  if (full) {
    if (mine == 0) server.connections_by_address.erase(address);
    return nullptr;
  }
  ++mine;
  ++server.connections;
  return connection_slot(new char, [&server, address](void* p) {
    delete static_cast<char*>(p);
    --server.connections;
    auto found = server.connections_by_address.find(address);
    if (found != server.connections_by_address.end() && --found->second <= 0)
      server.connections_by_address.erase(found);
  });
}

void accept_next(server_state& server, tcp::acceptor& acceptor) {
  acceptor.async_accept([&server, &acceptor](error_code ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
    if (ec) {  // out of descriptors, say: try again a little later instead of spinning
      auto pause = std::make_shared<asio::steady_timer>(server.io, std::chrono::milliseconds(100));
      pause->async_wait([&server, &acceptor, pause](error_code) { accept_next(server, acceptor); });
      return;
    }
    error_code ignored;
    const auto peer = socket.remote_endpoint(ignored);
    const std::string address = ignored ? std::string() : peer.address().to_string();
    connection_slot slot = take_slot(server, socket, address);
    if (!slot) {
      socket.close(ignored);  // over a cap: closed at once, holding nothing
    } else {
      socket.set_option(tcp::no_delay(true), ignored);  // typed keys and their echo are tiny frames
      read_request(server, std::make_shared<http_connection>(std::move(socket), address, std::move(slot)));
    }
    accept_next(server, acceptor);
  });
}

// Every ended program is reaped here, whichever session it belongs to.
void reap_children(server_state& server, asio::signal_set& children) {
  children.async_wait([&server, &children](error_code ec, int) {
    if (ec) return;
    int status = 0;
    pid_t pid;
    while ((pid = waitpid(-1, &status, WNOHANG)) > 0) session_reaped(server, pid, status);
    reap_children(server, children);
  });
}

// Waits for the programs to go, removes the work folder and stops the loop.
void finish_stop(server_state& server, std::shared_ptr<asio::steady_timer> timer,
                 std::chrono::steady_clock::time_point started) {
  const auto now = std::chrono::steady_clock::now();
  const bool programs = !server.running.empty() && now < started + stop_grace;
  const bool closes = server.closing > 0 && now < started + close_grace;
  if (programs || closes) {
    timer->expires_after(std::chrono::milliseconds(20));
    timer->async_wait([&server, timer, started](error_code) { finish_stop(server, timer, started); });
    return;
  }
  for (auto& [pid, s] : server.running) kill(-pid, SIGKILL);
  for (auto& [pid, s] : server.running) waitpid(pid, nullptr, 0);
  close(server.work_fd);
  folder_remove(AT_FDCWD, server.work_path);
  close(server.lock_fd);
  server.io.stop();
}

void stop(server_state& server, tcp::acceptor& acceptor) {
  if (server.stopping) return;
  server.stopping = true;
  error_code ignored;
  acceptor.close(ignored);
  session_hang_up_all(server);
  finish_stop(server, std::make_shared<asio::steady_timer>(server.io), std::chrono::steady_clock::now());
}

// The soft descriptor limit raised to the hard one; the connections cap from
// it unless --connections gave one: what is left after the server's own
// descriptors, a pty for every session and the reserve.
void take_descriptors(server_state& server) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  server.descriptor_limit = limit.rlim_cur == RLIM_INFINITY ? 1UL << 20 : limit.rlim_cur;
  const long derived = long(server.descriptor_limit) - base_descriptors - options_spare_descriptors -
                       server.options.max_sessions;
  server.max_connections = server.options.max_connections > 0 ? size_t(server.options.max_connections)
                                                               : size_t(std::max(derived, 1L));
}

// Started as root: the user the programs run as, which must exist and not be root.
bool find_user(server_state& server) {
  if (geteuid() != 0) return true;
  passwd entry{}, *found = nullptr;
  std::array<char, 16384> text{};
  const int error = getpwnam_r(server.options.user.c_str(), &entry, text.data(), text.size(), &found);
  if (error != 0 || !found) {
    std::fprintf(stderr, "pcstats-classroom: started as root, the programs run as '%s' (--user), who does not exist\n",
                 server.options.user.c_str());
    return false;
  }
  if (found->pw_uid == 0) {
    std::fprintf(stderr, "pcstats-classroom: --user %s is root: the programs never run as root\n",
                 server.options.user.c_str());
    return false;
  }
  server.switch_user = true;
  server.run_uid = found->pw_uid;
  server.run_gid = found->pw_gid;
  return true;
}

bool prepare(server_state& server) {
  if (!find_user(server)) return false;
  take_descriptors(server);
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
  folder_remove_stale(parent);
  server.work_fd = folder_make_work(parent, &server.work_path, &server.lock_fd);
  if (server.work_fd < 0) {
    std::fprintf(stderr, "pcstats-classroom: cannot make a work folder in %s: %s\n", parent.c_str(),
                 std::strerror(errno));
    return false;
  }
  // The programs' user may pass through to its own session folder (0700, its
  // own), whose random name it cannot list, so HOME is a path it can use.
  if (server.switch_user) fchmod(server.work_fd, 0711);
  server.limit_as = CLASSROOM_LIMIT_AS;
  return true;
}

// HOST:PORT as the instructor gave the host, with the port really taken.
std::string address_text(const std::string& host, const tcp::endpoint& endpoint) {
  const bool v6 = host.find(':') != std::string::npos;
  return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(endpoint.port());
}
}  // namespace

int server_run(const classroom_options& options) {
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
    const tcp::endpoint endpoint = found.begin()->endpoint();
    acceptor.open(endpoint.protocol(), ec);
    if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  }
  if (ec) {
    std::fprintf(stderr, "pcstats-classroom: cannot listen on %s:%u: %s\n", options.host.c_str(),
                 unsigned(options.port), ec.message().c_str());
    close(server.work_fd);
    folder_remove(AT_FDCWD, server.work_path);
    close(server.lock_fd);
    return 1;
  }
  asio::signal_set children(server.io, SIGCHLD);
  reap_children(server, children);
  // Every signal whose default would end the server and that can be caught
  // ends it cleanly; faults (SIGSEGV and the like) are left to their defaults.
  asio::signal_set enders(server.io);
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
                  SIGXFSZ, SIGPWR, SIGSTKFLT, SIGIO})
    enders.add(sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) enders.add(sig);
  enders.async_wait([&server, &acceptor](error_code e, int) {
    if (!e) stop(server, acceptor);
  });
  accept_next(server, acceptor);

  std::printf("pcstats-classroom: open http://%s/?token=%s\n", address_text(options.host, acceptor.local_endpoint()).c_str(),
              server.token.c_str());
  std::fflush(stdout);
  server.io.run();
  return 0;
}
