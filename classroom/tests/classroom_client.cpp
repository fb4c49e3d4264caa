/*
 * Starts the classroom server as a child process and talks to it over HTTP and WebSocket, plain or
 * with TLS. The constructor of classroom_server reads two lines of the child's output to learn the
 * port and key that clients need. HTTP requests and ws_client share connect_from and
 * tls_handshake, and each runs its io_context on the caller's thread. A ws_client's frames
 * therefore move into its inbox while one of its methods waits, whichever method that is. On top
 * of it, drive_until turns silence into the cue to type the next step, and answers terminal
 * questions as output arrives.
 */
#include "classroom_client.h"

#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <cstdio>
#include <fcntl.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <nlohmann/json.hpp>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

extern char** environ;

namespace {
std::string make_scratch() {
  // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
  // pointer to a literal.
  char pattern[] = "/tmp/classroom-test.XXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp");
  return pattern;
}

// Runs an async operation started by start until it completes or limit passes.
template <class Start>
error_code run_until(asio::io_context& io, beast::tcp_stream& stream, ms limit, Start start) {
  // Stays empty until the handler runs, which tells "not finished" apart from "finished without
  // error". The handler ignores whatever follows the error code, such as a byte count, so one
  // helper serves connects, handshakes, reads and writes.
  std::optional<error_code> result;
  start([&result](error_code ec, auto&&...) { result = ec; });
  // A context that ran out of work stays stopped until restarted, and run_for would return at
  // once. Since run_for ends early when no work is left, other operations pending on io would make
  // even a finished one wait out the limit.
  io.restart();
  io.run_for(limit);
  if (result) return *result;
  // Cancelling only queues the handler with an error. The second run lets it finish while result,
  // which it holds by reference, still exists.
  stream.socket().cancel();
  io.restart();
  io.run();
  return asio::error::timed_out;
}
}  // namespace

// Returns once the child has printed two lines or closed its output. A child that exits early
// leaves the lines short, and without a colon in the first one port stays 0.
classroom_server::classroom_server(std::vector<std::string> extra_args, std::string token_,
                                   unsigned long descriptors, const std::string& errors)
    : token(std::move(token_)), scratch(make_scratch()) {
  std::vector<std::string> args = {CLASSROOM_BIN, "--listen", "127.0.0.1:0", "--token", token, "--work", scratch};
  args.insert(args.end(), extra_args.begin(), extra_args.end());
  // These pointers lead into the strings of args, so args must not change until the child has
  // started. The null pointer marks the end of the list for exec.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe");
  if (descriptors > 0) {  // a limit of its own: forked, limited, then started
    pid = fork();
    if (pid < 0) throw std::runtime_error("fork");
    // The child leaves through _exit, so the exit handlers and unflushed buffers copied from the
    // parent do not run twice. Status 126 means the limit could not be set, 127 that the exec
    // failed.
    if (pid == 0) {
      const rlimit limit{descriptors, descriptors};
      if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(126);
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      execve(CLASSROOM_BIN, argv.data(), environ);
      _exit(127);
    }
  } else {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    if (!errors.empty())
      posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (posix_spawn(&pid, CLASSROOM_BIN, &actions, nullptr, argv.data(), environ) != 0)
      throw std::runtime_error("cannot start " CLASSROOM_BIN);
    posix_spawn_file_actions_destroy(&actions);
  }
  // While the parent held this end open, the reads below would never see end of file if the child
  // died.
  close(out[1]);
  char c;
  while (read(out[0], &c, 1) == 1 && c != '\n') first_line += c;
  while (read(out[0], &c, 1) == 1 && c != '\n') second_line += c;
  // Nobody reads the child's standard output from here on, so a later write to it fails.
  close(out[0]);
  // The key is taken up to the end of the line, so it has to come last there: "?key=abc" gives
  // "abc".
  const size_t key_at = second_line.find("key=");
  if (key_at != std::string::npos) key = second_line.substr(key_at + 4);
  const size_t colon = first_line.rfind(':');
  if (colon != std::string::npos) port = static_cast<unsigned short>(std::atoi(first_line.c_str() + colon + 1));
}

// waitpid has no timeout of its own, hence the polling every 10 ms. When the limit passes, pid is
// kept, so the caller can try again or kill the process.
std::optional<int> classroom_server::terminate(ms limit) {
  if (pid <= 0) return std::nullopt;
  kill(pid, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    if (waitpid(pid, &status, WNOHANG) == pid) {
      // Once reaped, the number may be given to another process; -1 keeps later calls and the
      // destructor from signalling it.
      pid = -1;
      return status;
    }
    std::this_thread::sleep_for(10ms);
  }
  return std::nullopt;
}

// The process is gone before its folder is removed, so it cannot write there during the removal.
// After SIGKILL the blocking waitpid reaps it.
classroom_server::~classroom_server() {
  if (pid > 0 && !terminate(10s)) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  // With an error code to fill, remove_all reports a file system error there instead of throwing
  // out of a destructor.
  std::error_code ignored;
  std::filesystem::remove_all(scratch, ignored);
}

http_answer http_get(unsigned short port, const std::string& target,
                     const std::map<std::string, std::string>& headers, const client_route& route) {
  return http_send(port, "GET", target, headers, route);
}

tls_context_ptr tls_client_context(const std::string& ca_file, int max_version) {
  auto context = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
  context->load_verify_file(ca_file);
  context->set_verify_mode(asio::ssl::verify_peer);
  if (max_version) {  // an old client: its versions, with the ciphers they need
    // Zero stands for the lowest version the library supports, lifting any floor set before, so
    // that max_version cannot fall below the minimum.
    SSL_CTX_set_min_proto_version(context->native_handle(), 0);
    SSL_CTX_set_max_proto_version(context->native_handle(), max_version);
    SSL_CTX_set_cipher_list(context->native_handle(), "DEFAULT:@SECLEVEL=0");
  }
  return context;
}

std::string tls_fingerprint(X509* certificate) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  if (!certificate || X509_digest(certificate, EVP_sha256(), digest, &size) != 1) return {};
  std::string hex;
  char pair[3];
  for (unsigned i = 0; i < size; ++i) {
    // Two digits and the terminator fill pair exactly. The leading zero matters: byte 10 becomes
    // "0a", and a SHA-256 digest always gives 64 characters.
    std::snprintf(pair, sizeof pair, "%02x", digest[i]);
    hex += pair;
  }
  return hex;
}

std::string tls_peer_fingerprint(SSL* ssl) {
  // get1 hands over a reference of its own, which X509_free below gives back. Without a
  // certificate both calls cope with null and the result is "".
  X509* certificate = SSL_get1_peer_certificate(ssl);
  std::string hex = tls_fingerprint(certificate);
  X509_free(certificate);
  return hex;
}

namespace {
// Connects stream's socket (opened here unless it is) from route's source to the server on 127.0.0.1.
bool connect_from(asio::io_context& io, beast::tcp_stream& stream, unsigned short port, const client_route& route) {
  error_code ec;
  // ws_client::open has already opened its socket to set options on it; opening it again would be
  // an error.
  if (!stream.socket().is_open()) stream.socket().open(tcp::v4(), ec);
  // Port 0 lets the kernel pick the local port, so only the address is fixed.
  if (!route.source.empty()) stream.socket().bind(tcp::endpoint(asio::ip::make_address(route.source), 0), ec);
  if (ec) return false;
  return !run_until(io, stream, 5s, [&](auto done) {
    stream.async_connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), done);
  });
}

// The TLS handshake of a client, the server's certificate checked for 127.0.0.1.
bool tls_handshake(asio::io_context& io, tls_stream& stream) {
  // verify_peer alone checks the chain of the certificate, not whom it was issued to. The address
  // has to be set before the handshake, which does the checking.
  X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(stream.native_handle()), "127.0.0.1");
  return !run_until(io, beast::get_lowest_layer(stream), 5s,
                    [&](auto done) { stream.async_handshake(asio::ssl::stream_base::client, done); });
}

template <class Stream>
http_answer exchange(asio::io_context& io, Stream& stream, const http::request<http::empty_body>& request) {
  http_answer answer;
  auto& lowest = beast::get_lowest_layer(stream);
  // An error code is true when it holds an error, so a failed or late write returns the empty
  // answer with status 0. The read below does the same.
  if (run_until(io, lowest, 5s, [&](auto done) { http::async_write(stream, request, done); })) return answer;
  beast::flat_buffer buffer;
  http::response<http::string_body> response;
  if (run_until(io, lowest, 5s, [&](auto done) { http::async_read(stream, buffer, response, done); }))
    return answer;
  answer.status = response.result_int();
  for (auto& field : response) {
    std::string name(field.name_string());
    for (char& ch : name) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    // When a header comes more than once, the last value replaces the earlier ones.
    answer.headers[name] = std::string(field.value());
  }
  answer.body = response.body();
  return answer;
}
}  // namespace

http_answer http_send(unsigned short port, const std::string& method, const std::string& target,
                      const std::map<std::string, std::string>& headers, const client_route& route) {
  asio::io_context io;
  http::request<http::empty_body> request{http::string_to_verb(method), target, 11};
  request.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  // set replaces a field of the same name, so a caller can override even the Host set above.
  for (auto& [name, value] : headers) request.set(name, value);
  if (!route.tls) {
    beast::tcp_stream stream(io);
    return connect_from(io, stream, port, route) ? exchange(io, stream, request) : http_answer{};
  }
  tls_stream stream(io, *route.tls);
  if (!connect_from(io, beast::get_lowest_layer(stream), port, route) || !tls_handshake(io, stream)) return {};
  http_answer answer = exchange(io, stream, request);
  // Recorded after the exchange whether or not it succeeded, so status 0 can come with a
  // certificate when the handshake passed.
  answer.certificate = tls_peer_fingerprint(stream.native_handle());
  return answer;
}

ws_client::ws_client(int receive_buffer_) : ws(websocket_stream::plain(io)), receive_buffer(receive_buffer_) {}

int ws_client::open(unsigned short port, const std::string& target, const std::string& origin,
                    const std::string& cookie) {
  // The stream starts out plain and is replaced here. This must come before lowest() is called, as
  // the reference it gives would otherwise point into the destroyed stream.
  if (tls) ws.any.emplace<websocket_stream::secure>(io, *tls);
  auto& stream = ws.lowest();
  stream.socket().open(tcp::v4());
  // Set before connecting, because TCP settles its window scaling in the first packets. This is
  // why the socket is opened here and not in connect_from.
  if (receive_buffer) stream.socket().set_option(asio::socket_base::receive_buffer_size(receive_buffer));
  if (!connect_from(io, stream, port, {source, nullptr})) return 0;
  if (auto* secure = std::get_if<websocket_stream::secure>(&ws.any)) {
    if (!tls_handshake(io, secure->next_layer())) return 0;
    certificate = tls_peer_fingerprint(secure->next_layer().native_handle());
  }
  // Keystrokes are tiny frames; without this the kernel may hold one back until earlier data is
  // acknowledged.
  stream.socket().set_option(tcp::no_delay(true));
  websocket::response_type response;
  const error_code ec = ws.with([&](auto& s) {
    s.set_option(websocket::stream_base::decorator([this, origin, cookie](websocket::request_type& r) {
      if (!origin.empty()) r.set(http::field::origin, origin);
      if (!cookie.empty()) r.set(http::field::cookie, cookie);
      for (auto& [name, value] : headers) r.set(name, value);
    }));
    // Beast calls this only while a read is running, so pongs are counted just when start_read has
    // one pending.
    s.control_callback([this](websocket::frame_type kind, beast::string_view) {
      if (kind == websocket::frame_type::pong) ++pongs;
    });
    return run_until(io, stream, 5s, [&](auto done) {
      s.async_handshake(response, "127.0.0.1:" + std::to_string(port), target, done);
    });
  });
  // Keeps start_read below from reading on a stream that was never upgraded. When the server
  // refuses, response still holds its status, which is returned.
  if (ec) ended = true;
  ws.binary(true);
  start_read();
  return response.result_int();
}

void ws_client::start_read() {
  // A WebSocket stream allows one pending read at a time, and reading guards that. Pausing does
  // not cancel a read already pending: it still delivers one message to the inbox, and then no new
  // one starts.
  if (reading || ended || paused) return;
  reading = true;
  ws.async_read(buffer, [this](error_code ec, size_t) {
    reading = false;
    if (ec) {
      last_error = ec;
      ended = true;
      return;
    }
    inbox.push_back({ws.got_text(), beast::buffers_to_string(buffer.data())});
    // async_read appends to the buffer, so it must be emptied or the next message would begin with
    // this one.
    buffer.consume(buffer.size());
    start_read();
  });
}

std::optional<ws_frame> ws_client::read(ms limit) {
  start_read();
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // Messages already in the inbox are handed out first, even after the connection ended.
  // run_one_for runs at most one handler, which need not be a message's, so the conditions are
  // checked again each time.
  while (inbox.empty() && !ended && std::chrono::steady_clock::now() < deadline) {
    io.restart();
    io.run_one_for(deadline - std::chrono::steady_clock::now());
  }
  if (inbox.empty()) return std::nullopt;
  ws_frame frame = std::move(inbox.front());
  inbox.pop_front();
  return frame;
}

bool ws_client::send(const std::string& bytes, bool text, ms limit) {
  if (ended) return false;
  ws.text(text);
  std::optional<error_code> result;
  ws.async_write(asio::buffer(bytes), [&result](error_code ec, size_t) { result = ec; });
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The pending read goes on filling the inbox here, so a server that is itself busy sending can
  // still get to this frame.
  while (!result && std::chrono::steady_clock::now() < deadline) {
    io.restart();
    io.run_one_for(deadline - std::chrono::steady_clock::now());
  }
  if (!result) {  // still waiting to be written: the connection is of no more use
    drop();
    // Closing the socket aborts the write. Its handler runs now, while result and the caller's
    // bytes, both used by reference, still exist.
    io.restart();
    io.poll();
  }
  return result && !*result;
}

bool ws_client::barrier(ms limit) {
  if (ended) return false;
  // pongs counts over the whole connection, so only a rise above this value answers the ping sent
  // here.
  const int before = pongs;
  bool sent = false;
  ws.with([&sent](auto& s) { s.async_ping({}, [&sent](error_code ec) { sent = !ec; }); });
  // Without a running read the pong would go unseen, so after stop_reading the barrier can fail
  // although the server answered.
  start_read();
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (pongs == before && !ended && std::chrono::steady_clock::now() < deadline) {
    io.restart();
    io.run_one_for(deadline - std::chrono::steady_clock::now());
  }
  return sent && pongs > before;
}

void ws_client::drop() {
  error_code ignored;
  ws.lowest().socket().close(ignored);
  ended = true;
}

namespace {
// The terminal's questions and how the driver answers each.
size_t answer_questions(ws_client& client, const std::string& output, const terminal_answers& answers,
                        std::map<std::string, size_t>& searched) {
  size_t sent = 0;
  // The first question asks for the cursor position and is told row 1, column 1. Replies go out in
  // the order of this table, not in the order the questions appear in the output.
  const std::pair<std::string, std::string> questions[] = {
      {"\x1b[6n", "\x1b[1;1R"},
      {"\x1b[c", answers.device_attributes},
      {"\x1b[14t", answers.window_pixels},
  };
  for (const auto& [question, reply] : questions) {
    // Where to search next, just behind the last match. The caller passes the whole output each
    // time, so a question split over two frames is still found, while an answered one is not found
    // again: a match of 4 bytes at 10 moves this to 14. An empty reply sends nothing but still
    // moves on.
    size_t& from = searched[question];
    for (size_t at; (at = output.find(question, from)) != std::string::npos; from = at + question.size())
      if (!reply.empty() && client.send(reply)) sent += reply.size();
  }
  return sent;
}
}  // namespace

namespace {
void take_text(run_record& record, const std::string& text) {
  // Without exceptions, bad JSON gives a discarded value that contains no names, so such a frame
  // leaves the record as it was.
  const auto message = nlohmann::json::parse(text, nullptr, false);
  const auto string_of = [&message](const char* name) {
    return message.contains(name) && message[name].is_string() ? message[name].get<std::string>() : std::string();
  };
  if (message.contains("exit")) record.status = message["exit"].get<int>();
  if (message.contains("session")) record.key = string_of("session");
  // Names absent from this frame keep what earlier frames set; one that is present but no string
  // becomes "".
  for (auto [name, field] : {std::pair{"results", &record.results}, {"chart", &record.chart}, {"state", &record.state},
                             {"message", &record.message}, {"error", &record.error}})
    if (message.contains(name)) *field = string_of(name);
}

run_record drive_until(ws_client& client, const std::vector<std::string>& steps, const terminal_answers& answers,
                       ms quiet, ms limit, bool to_end) {
  run_record record;
  std::map<std::string, size_t> searched;
  size_t next = 0;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // Checked between reads only, so a run can pass limit by the length of one wait.
  while (std::chrono::steady_clock::now() < deadline) {
    const auto frame = client.read(quiet);
    // No frame means either the end of the connection or a silence of length quiet. Each silence
    // types one step: with two steps, the first two silences type them, and the third ends the run
    // unless to_end is set. With to_end the loop goes on until the connection closes or limit
    // passes.
    if (!frame) {
      if (client.closed()) break;
      if (next < steps.size() && client.send(steps[next])) record.sent += steps[next].size();
      if (next < steps.size()) ++next;
      else if (!to_end) break;
      continue;
    }
    record.bytes += frame->data.size();
    if (!frame->text) {
      record.output += frame->data;
      record.sent += answer_questions(client, record.output, answers, searched);
      continue;
    }
    take_text(record, frame->data);
  }
  return record;
}
}  // namespace

run_record drive(ws_client& client, const std::vector<std::string>& steps, const terminal_answers& answers,
                 ms quiet, ms limit) {
  return drive_until(client, steps, answers, quiet, limit, true);
}

run_record drive_steps(ws_client& client, const std::vector<std::string>& steps, const terminal_answers& answers,
                       ms quiet, ms limit) {
  return drive_until(client, steps, answers, quiet, limit, false);
}

reattach_record read_reattach(ws_client& client, ms limit) {
  reattach_record record;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    const auto frame = client.read(std::chrono::duration_cast<ms>(deadline - std::chrono::steady_clock::now()));
    if (!frame) break;
    if (!frame->text) {
      record.replay += frame->data;
      continue;
    }
    const auto message = nlohmann::json::parse(frame->data, nullptr, false);
    // Has to come before the header is stored: the closing frame also contains "replay" and would
    // overwrite the header.
    if (message.contains("replay") && message["replay"] == false) {
      record.ended = true;
      break;
    }
    record.header = message;
    if (!message.contains("replay")) break;  // a refusal or an exit frame
  }
  return record;
}

std::vector<std::string> covercal_59_steps() {
  std::vector<std::string> steps = {"59\r", "0\r", "59\r"};
  // Each space is a step of its own, so drive waits for a silence before every key. That makes 11
  // steps in all.
  steps.insert(steps.end(), 8, " ");
  return steps;
}

std::string covercal_59_piped_results(const std::string& covercal) {
  const std::string dir = make_scratch();
  // After the cd, a relative covercal path would be looked up in the new folder, so it should be
  // absolute. Neither path may contain a single quote. The status is that of the last program in
  // the pipe, so a failing covercal gives "".
  const std::string command = "cd '" + dir + "' && printf '59\\n0\\n59\\n        ' | '" + covercal + "' >/dev/null 2>&1";
  std::string results;
  if (std::system(command.c_str()) == 0) {
    std::ifstream in(dir + "/covercal.sav", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    results = text.str();
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return results;
}

std::vector<pid_t> processes_in(const std::string& folder) {
  std::vector<pid_t> found;
  for (const std::string& entry : folder_entries("/proc")) {
    if (entry.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code ec;
    const std::string cwd = std::filesystem::read_symlink("/proc/" + entry + "/cwd", ec).string();
    // The slash keeps "/tmp/ab" from matching "/tmp/a", and also leaves out a process sitting in
    // folder itself. Links in /proc show resolved paths, so folder must hold no symbolic links and
    // no slash at its end. Processes that have gone or may not be inspected set ec and are passed
    // over.
    if (!ec && cwd.rfind(folder + "/", 0) == 0) found.push_back(pid_t(std::stoi(entry)));
  }
  return found;
}

std::vector<std::string> folder_entries(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      // Copied, since the next readdir may overwrite the entry. The names come in the directory's
      // own order, unsorted.
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  return names;
}

bool wait_for(const std::function<bool()>& check, ms limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // check runs at least once, even with a limit of 0, and the clock is looked at only after it
  // fails, so a late success still counts.
  while (!check()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}
