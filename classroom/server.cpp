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

#include "classroom/addresses.h"
#include "classroom/class_state.h"
#include "classroom/folders.h"
#include "classroom/instructor.h"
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

// What a WebSocket upgrade asks for: a new run, a reattach, or an instructor's watch.
struct upgrade_ask {
  enum { start, attach, watch } kind = start;
  std::string program, name, key, id;
  bool name_broken = false;
};

upgrade_ask ask_of(const http_request& request) {
  const url_target target = url_split(view(request.target()));
  upgrade_ask ask;
  const auto param = [&](const char* name) { return url_param(target.query, name).value_or(""); };
  if (target.path == "/instructor/watch") {
    ask.kind = upgrade_ask::watch;
    ask.id = param("session");
  } else if (url_param(target.query, "session")) {
    ask.kind = upgrade_ask::attach;
    ask.key = param("session");
  }
  ask.program = param("program");
  ask.name = param("name");
  // A name given that does not decode (a %00, a broken %XX) is refused, not taken as none.
  ask.name_broken = !url_param(target.query, "name") && url_has_param(target.query, "name");
  return ask;
}

std::optional<http_response> origin_refusal(const http_request& request) {
  const auto origin = request.find(http::field::origin);
  if (origin != request.end() && !url_same_origin(view(origin->value()), view(request[http::field::host])))
    return reply_line(request, http::status::forbidden, "This page may not be used from another site.");
  return std::nullopt;
}

// Why an instructor's watch is refused, if it is.
std::optional<http_response> watch_refusal(const server_state& server, const http_request& request) {
  if (!instructor_allowed(server, request))
    return reply_line(request, http::status::forbidden, "Wrong or missing key: open the instructor's address.");
  return origin_refusal(request);
}

// Why GET /ws?program=P&token=T (or ?session=KEY&token=T) is refused, if it is.
std::optional<http_response> upgrade_refusal(const server_state& server, const http_request& request,
                                             const upgrade_ask& ask) {
  const std::string_view path = url_split(view(request.target())).path;
  if (ask.kind == upgrade_ask::watch) return watch_refusal(server, request);
  const auto token = reply_token(request);
  if (path != "/ws") return reply_line(request, http::status::not_found, "No such page.");
  if (!token || !token_matches(*token, server.token))
    return reply_line(request, http::status::forbidden, "Wrong or missing token.");
  if (auto refusal = origin_refusal(request)) return refusal;
  if (ask.kind == upgrade_ask::attach) return std::nullopt;
  if (!known_program(ask.program))
    return reply_line(request, http::status::bad_request, "program must be covercal or pctlimit.");
  if (ask.name_broken || !url_text_ok(ask.name, options_name_max))
    return reply_line(request, http::status::bad_request,
                      "name must be at most " + std::to_string(options_name_max) +
                          " characters of UTF-8 text, with no control characters.");
  return std::nullopt;
}

void upgraded(server_state& server, websocket_stream ws, const upgrade_ask& ask, const std::string& address,
              connection_slot slot) {
  switch (ask.kind) {
    case upgrade_ask::start: return session_start(server, std::move(ws), ask.program, ask.name, address, slot);
    case upgrade_ask::attach: return session_attach(server, std::move(ws), ask.key, slot);
    case upgrade_ask::watch: return session_watch(server, std::move(ws), ask.id, slot);
  }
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

// GET /ws or /instructor/watch: refused with an HTTP status, or accepted.
void upgrade(server_state& server, const connection_ptr& c, http_request request) {
  const upgrade_ask ask = ask_of(request);
  if (auto refusal = upgrade_refusal(server, request, ask)) return write_last(c, std::move(*refusal));
  c->stream.expires_never();
  // A fixed send buffer: what a client that stops reading holds up in the
  // kernel stays small, and its program soon waits for it (a whole run is 30 KB).
  error_code ignored;
  c->stream.socket().set_option(asio::socket_base::send_buffer_size(128 * 1024), ignored);
  auto ws = std::make_shared<websocket_stream>(std::move(c->stream));
  websocket_limits(*ws);
  auto held = std::make_shared<http_request>(std::move(request));
  ws->async_accept(*held, [&server, ws, held, ask, address = c->address, slot = c->slot](error_code ec) {
    if (!ec) upgraded(server, std::move(*ws), ask, address, slot);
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
  if (server.state_fd >= 0) close(server.state_fd);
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

// The token and the instructor's key: kept in --state when it is given, else new (the token as given).
bool take_secrets(server_state& server) {
  const classroom_options& o = server.options;
  if (o.state_dir.empty()) {
    server.token = o.token.empty() ? token_random() : o.token;
    server.key = token_random();
    return true;
  }
  std::string error;
  server.state_fd = state_open(o.state_dir, &error);
  if (server.state_fd >= 0) {
    server.token = state_secret(server.state_fd, "token", o.token);
    server.key = state_secret(server.state_fd, "key", "");
    if (server.token.empty() || server.key.empty()) error = std::strerror(errno);
  }
  if (server.state_fd < 0 || server.token.empty() || server.key.empty()) {
    std::fprintf(stderr, "pcstats-classroom: --state %s: %s\n", o.state_dir.c_str(), error.c_str());
    return false;
  }
  for (class_run& run : state_load_runs(server.state_fd)) {
    server.ended_order.push_back(run.id);
    const std::string id = run.id;  // the right side is moved from before the left is looked up
    server.runs[id] = std::make_shared<class_run>(std::move(run));
  }
  session_forget_old(server);
  return true;
}

bool prepare(server_state& server) {
  if (!find_user(server) || !take_secrets(server)) return false;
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
  instructor_load_page(page, &server.assets);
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

// Ended runs go from the list in their time, whether or not a run ends meanwhile.
void sweep_runs(server_state& server, asio::steady_timer& timer) {
  timer.expires_after(std::chrono::seconds(5));
  timer.async_wait([&server, &timer](error_code ec) {
    if (ec) return;
    session_forget_old(server);
    sweep_runs(server, timer);
  });
}

// The lines on standard output: the trainees' address, the instructor's, the
// machine's other addresses, and the QR code of the first.
void announce(server_state& server, unsigned port) {
  const std::vector<std::string> hosts = addresses_for(server.options.host);
  const auto url = [port](const std::string& host) { return "http://" + host + ":" + std::to_string(port); };
  server.trainee_url = url(hosts.front()) + "/?token=" + server.token;
  std::printf("pcstats-classroom: open %s\n", server.trainee_url.c_str());
  std::printf("pcstats-classroom: instructor %s/instructor?key=%s\n", url(hosts.front()).c_str(), server.key.c_str());
  for (size_t i = 1; i < hosts.size(); ++i) std::printf("pcstats-classroom: also %s/?token=%s\n", url(hosts[i]).c_str(), server.token.c_str());
  std::fputs(instructor_qr_text(server.trainee_url).c_str(), stdout);
  std::fflush(stdout);
}
}  // namespace

int server_run(const classroom_options& options) {
  signal(SIGPIPE, SIG_IGN);
  server_state server;
  server.options = options;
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

  asio::steady_timer sweep(server.io);
  sweep_runs(server, sweep);
  announce(server, acceptor.local_endpoint().port());
  server.io.run();
  return 0;
}
