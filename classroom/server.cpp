#include "classroom/server.h"

#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <array>
#include <optional>

#include "classroom/addresses.h"
#include "classroom/class_state.h"
#include "classroom/connection.h"
#include "classroom/forwarded.h"
#include "classroom/folders.h"
#include "classroom/instructor.h"
#include "classroom/locate.h"
#include "classroom/replies.h"
#include "classroom/session.h"
#include "classroom/slots.h"
#include "classroom/tls.h"
#include "classroom/token.h"

namespace {
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

constexpr auto stop_grace = std::chrono::milliseconds(3500);  // programs' end at shutdown, at most
constexpr auto close_grace = std::chrono::milliseconds(1000);  // clients' answers to "going away", at most
constexpr int base_descriptors = 16;  // standard streams, the loop's own, the acceptor, the work folder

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
    const std::string address = ignored ? std::string() : forwarded_address(peer.address().to_string());
    // A trusted proxy speaks for many clients: each is counted by its own
    // address once its request names it.
    const auto& proxies = server.options.trusted_proxies;
    const bool proxy = std::find(proxies.begin(), proxies.end(), address) != proxies.end();
    connection_slot slot = slot_take(server, int(socket.native_handle()), address, !proxy);
    if (!slot) socket.close(ignored);  // over a cap: closed at once, holding nothing
    else connection_serve(server, std::move(socket), address, std::move(slot));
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

// With --tls-cert, the certificate and key, or one line saying why not.
bool take_certificate(server_state& server) {
  if (server.options.tls_cert.empty()) return true;
  std::string error;
  server.tls = tls_load(server.options.tls_cert, server.options.tls_key, &error);
  if (!server.tls) std::fprintf(stderr, "pcstats-classroom: %s\n", error.c_str());
  return server.tls != nullptr;
}

// SIGHUP with TLS: the certificate and key read again for new connections
// (those open keep theirs); a reload that fails keeps the ones in use.
void reload_at_hangup(server_state& server, asio::signal_set& hangups) {
  hangups.async_wait([&server, &hangups](error_code ec, int) {
    if (ec) return;
    std::string error;
    if (auto context = tls_load(server.options.tls_cert, server.options.tls_key, &error)) {
      server.tls = std::move(context);
      std::printf("pcstats-classroom: certificate reloaded from %s\n", server.options.tls_cert.c_str());
      std::fflush(stdout);
    } else {
      std::fprintf(stderr, "pcstats-classroom: not reloaded, still serving the certificate before: %s\n",
                   error.c_str());
    }
    reload_at_hangup(server, hangups);
  });
}

bool prepare(server_state& server) {
  if (!take_certificate(server) || !find_user(server) || !take_secrets(server)) return false;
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
  const std::string scheme = server.tls ? "https://" : "http://";
  const auto url = [&scheme, port](const std::string& host) { return scheme + host + ":" + std::to_string(port); };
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
  // With TLS, SIGHUP reloads the certificate instead.
  asio::signal_set enders(server.io), hangups(server.io);
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
                  SIGXFSZ, SIGPWR, SIGSTKFLT, SIGIO})
    if (sig != SIGHUP || !server.tls) enders.add(sig);
  if (server.tls) {
    hangups.add(SIGHUP);
    reload_at_hangup(server, hangups);
  }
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
