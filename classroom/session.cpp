#include "classroom/session.h"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstring>
#include <deque>
#include <nlohmann/json.hpp>
#include <optional>

#include "classroom/folders.h"
#include "classroom/program.h"
#include "classroom/token.h"

namespace {
namespace websocket = beast::websocket;
using std::chrono::steady_clock;
using error_code = boost::system::error_code;

constexpr size_t pty_chunk = 16 * 1024;         // one read of the program's output
constexpr size_t queue_limit = 64 * 1024;       // output waiting for the client before the pty rests
constexpr auto hang_up_grace = std::chrono::milliseconds(1000);  // SIGHUP, then SIGKILL
constexpr auto drain_limit = std::chrono::seconds(2);   // output after the exit, at most
constexpr int max_pty_side = 1000;                       // largest cols or rows taken

// A frame on its way to the client.
struct frame {
  bool text;
  std::string data;
};
}  // namespace

struct session : std::enable_shared_from_this<session> {
  session(server_state& s, websocket_stream w)
      : server(s), ws(std::move(w)), pty(s.io), kill_timer(s.io), idle_timer(s.io), drain_timer(s.io) {}

  server_state& server;
  websocket_stream ws;
  asio::posix::stream_descriptor pty;  // master side of the program's pty
  asio::steady_timer kill_timer;       // SIGKILL after the hang-up's grace
  asio::steady_timer idle_timer;       // ends a session nobody types in
  asio::steady_timer drain_timer;      // stops waiting for output after the exit
  std::string id;                      // folder name and download ID
  std::string program;                 // "covercal" or "pctlimit"
  std::string address;                 // the client's, for the per-address caps
  connection_slot slot;                // its place among the connections, until it is closed
  bool counted = false;                // in server.sessions_by_address
  pid_t pid = -1;
  int wait_status = 0;
  beast::flat_buffer input;               // one frame from the client
  std::array<char, pty_chunk> output{};   // one read from the pty
  std::deque<frame> queue;                // frames not yet written
  size_t queued = 0;                      // bytes in queue
  steady_clock::time_point last_input;    // last typed bytes
  bool pty_open = false;
  bool pty_reading = false;
  bool writing = false;
  bool reaped = false;
  bool hung_up = false;      // SIGHUP sent
  bool client_gone = false;  // connection dropped or closed by us
  bool exit_queued = false;
  bool closing = false;
  bool going_away = false;  // the server is stopping: a close frame, then the connection goes
};

namespace {
using session_ptr = std::shared_ptr<session>;

void write_next(const session_ptr& s);
void read_pty(const session_ptr& s);

void enqueue(const session_ptr& s, bool text, std::string data) {
  s->queued += data.size();
  s->queue.push_back({text, std::move(data)});
  write_next(s);
}

void close_pty(const session_ptr& s) {
  if (!s->pty_open) return;
  s->pty_open = false;
  error_code ignored;
  s->pty.close(ignored);
}

// SIGHUP to the program's group now, SIGKILL after the grace if it is still there.
void hang_up(const session_ptr& s) {
  if (s->reaped || s->hung_up) return;
  s->hung_up = true;
  program_signal(s->pid, SIGHUP);
  s->kill_timer.expires_after(hang_up_grace);
  s->kill_timer.async_wait([s](error_code ec) {
    if (!ec && !s->reaped) program_signal(s->pid, SIGKILL);
  });
}

// The connection is over: end the program and let every pending operation finish.
void drop_client(const session_ptr& s) {
  if (s->client_gone) return;
  s->client_gone = true;
  hang_up(s);
  close_pty(s);
  s->idle_timer.cancel();
  s->drain_timer.cancel();
  error_code ignored;
  beast::get_lowest_layer(s->ws).socket().close(ignored);
  s->slot.reset();
  if (s->going_away) --s->server.closing;
}

// The exit frame, once the program is reaped and its output has all been read.
void send_exit(const session_ptr& s) {
  if (!s->reaped || s->pty_open || s->exit_queued || s->client_gone) return;
  s->exit_queued = true;
  s->drain_timer.cancel();
  nlohmann::json exit_frame = {{"exit", program_status(s->wait_status)}};
  // Looked up without a descriptor, so it is there even when every one is taken.
  const std::string results = s->program + ".sav";
  if (s->server.folders.count(s->id) && folder_has_result(s->server.work_fd, s->id, results))
    exit_frame["results"] = "/results/" + s->id + "/" + results;
  enqueue(s, true, exit_frame.dump());
}

void write_next(const session_ptr& s) {
  if (s->writing || s->client_gone || s->going_away) return;
  if (s->queue.empty()) {
    if (s->exit_queued && !s->closing) {
      s->closing = true;
      s->ws.async_close(websocket::close_code::normal, [s](error_code) { drop_client(s); });
    }
    return;
  }
  s->writing = true;
  s->ws.text(s->queue.front().text);
  s->ws.async_write(asio::buffer(s->queue.front().data), [s](error_code ec, size_t) {
    s->writing = false;
    s->queued -= s->queue.front().data.size();
    s->queue.pop_front();
    if (ec) return drop_client(s);
    read_pty(s);
    write_next(s);
  });
}

// Reads the program's output while the client keeps up with it; a full queue
// leaves the bytes in the pty, so a program writing to a client that reads
// nothing simply waits.
void read_pty(const session_ptr& s) {
  if (!s->pty_open || s->pty_reading || s->queued >= queue_limit || s->client_gone) return;
  s->pty_reading = true;
  s->pty.async_read_some(asio::buffer(s->output), [s](error_code ec, size_t n) {
    s->pty_reading = false;
    if (ec) {  // EIO: the program and everything holding its pty are gone
      close_pty(s);
      return send_exit(s);
    }
    enqueue(s, false, std::string(s->output.data(), n));
    read_pty(s);
  });
}

// {"resize":{"cols":C,"rows":R}}; anything else is ignored.
void take_control(const session_ptr& s, const std::string& text) {
  const nlohmann::json message = nlohmann::json::parse(text, nullptr, false);
  if (!message.is_object() || !message.contains("resize")) return;
  const nlohmann::json& size = message["resize"];
  if (!size.is_object() || !size.contains("cols") || !size.contains("rows")) return;
  if (!size["cols"].is_number_integer() || !size["rows"].is_number_integer()) return;
  const long cols = size["cols"], rows = size["rows"];
  if (cols < 1 || rows < 1 || cols > max_pty_side || rows > max_pty_side || !s->pty_open) return;
  program_resize(s->pty.native_handle(), int(cols), int(rows));
}

void read_client(const session_ptr& s) {
  s->ws.async_read(s->input, [s](error_code ec, size_t) {
    if (ec) return drop_client(s);
    std::string data = beast::buffers_to_string(s->input.data());
    s->input.consume(s->input.size());
    if (s->ws.got_text()) {
      take_control(s, data);
      return read_client(s);
    }
    if (!s->pty_open || s->reaped || data.empty()) return read_client(s);
    s->last_input = steady_clock::now();
    // The next frame is read only when these bytes are in the pty.
    auto bytes = std::make_shared<std::string>(std::move(data));
    asio::async_write(s->pty, asio::buffer(*bytes), [s, bytes](error_code, size_t) { read_client(s); });
  });
}

void watch_idle(const session_ptr& s) {
  s->idle_timer.expires_at(s->last_input + std::chrono::seconds(s->server.options.idle_seconds));
  s->idle_timer.async_wait([s](error_code ec) {
    if (ec || s->reaped || s->client_gone) return;
    if (steady_clock::now() - s->last_input >= std::chrono::seconds(s->server.options.idle_seconds))
      return hang_up(s);
    watch_idle(s);
  });
}

void forget_folder(server_state& server, const std::string& id) {
  auto found = server.folders.find(id);
  if (found == server.folders.end()) return;
  if (found->second.expiry) --server.kept;
  folder_remove(server.work_fd, id);
  server.folders.erase(found);
}

// Keeps the folder of a session that wrote its results for the download,
// --keep seconds and among at most --max-kept, then removes it; any other goes now.
void expire_folder(server_state& server, const std::string& id) {
  auto found = server.folders.find(id);
  if (found == server.folders.end()) return;
  const classroom_options& o = server.options;
  if (o.keep_seconds == 0 || o.max_kept == 0 || !folder_has_result(server.work_fd, id, found->second.results))
    return forget_folder(server, id);
  while (server.kept >= size_t(o.max_kept) && !server.kept_order.empty()) {
    const std::string oldest = server.kept_order.front();
    server.kept_order.pop_front();
    auto old = server.folders.find(oldest);
    if (old != server.folders.end() && old->second.expiry) forget_folder(server, oldest);
  }
  auto& timer = found->second.expiry;
  timer = std::make_unique<asio::steady_timer>(server.io, std::chrono::seconds(o.keep_seconds));
  ++server.kept;
  server.kept_order.push_back(id);
  timer->async_wait([&server, id](error_code ec) {
    if (!ec) forget_folder(server, id);
  });
  // IDs of folders gone by their timer are dropped from the front as they come.
  while (!server.kept_order.empty() && !server.folders.count(server.kept_order.front())) server.kept_order.pop_front();
}

std::string start_failure(const std::string& program) {
  return std::string("could not start ") + program + ": " + std::strerror(errno);
}
}  // namespace

void session_refuse(websocket_stream ws, const std::string& message, connection_slot slot) {
  auto stream = std::make_shared<websocket_stream>(std::move(ws));
  auto text = std::make_shared<std::string>(nlohmann::json{{"error", message}}.dump());
  stream->text(true);
  stream->async_write(asio::buffer(*text), [stream, text, slot](error_code ec, size_t) {
    if (ec) return;
    stream->async_close(websocket::close_code::try_again_later, [stream, slot](error_code) {});
  });
}

namespace {
// Makes the session's folder and starts its program there; the reason in words if not.
std::optional<std::string> session_spawn(server_state& server, const session_ptr& s) {
  const int dir_fd = folder_make_session(server.work_fd, s->id);
  if (dir_fd < 0) return start_failure(s->program);
  const program_user user{server.run_uid, server.run_gid};
  if (server.switch_user && fchown(dir_fd, user.uid, user.gid) != 0) {
    const std::string why = start_failure(s->program);
    close(dir_fd);
    folder_remove(server.work_fd, s->id);
    return why;
  }
  const program_run run = program_start(server.program_dir + "/" + s->program, dir_fd,
                                        server.work_path + "/" + s->id, server.limit_as,
                                        server.switch_user ? &user : nullptr);
  const std::string why = run.pid < 0 ? start_failure(s->program) : std::string();
  close(dir_fd);
  if (run.pid < 0) {
    folder_remove(server.work_fd, s->id);
    return why;
  }
  server.folders.emplace(s->id, kept_folder{s->program + ".sav", nullptr});  // downloads know it from now on
  s->pid = run.pid;
  s->pty.assign(run.master_fd);
  s->pty_open = true;
  server.running[run.pid] = s;
  ++server.sessions_by_address[s->address];
  s->counted = true;
  return std::nullopt;
}

}  // namespace

void session_start(server_state& server, websocket_stream ws, const std::string& program,
                   const std::string& address, connection_slot slot) {
  if (server.stopping) return session_refuse(std::move(ws), "The classroom server is stopping.", slot);
  if (server.running.size() >= size_t(server.options.max_sessions))
    return session_refuse(std::move(ws), "The classroom is full: all " +
                                             std::to_string(server.options.max_sessions) +
                                             " sessions are in use. Try again when one has ended.", slot);
  const int per_address = server.options.per_address;
  const auto mine = server.sessions_by_address.find(address);
  if (per_address > 0 && mine != server.sessions_by_address.end() && mine->second >= per_address)
    return session_refuse(std::move(ws), "This address already has " + std::to_string(per_address) +
                                             " sessions running, as many as it may. End one (or wait "
                                             "for one to end) before starting another.", slot);
  auto s = std::make_shared<session>(server, std::move(ws));
  s->id = token_random();
  s->program = program;
  s->address = address;
  s->slot = std::move(slot);
  if (auto failure = session_spawn(server, s)) return session_refuse(std::move(s->ws), *failure, std::move(s->slot));
  s->last_input = steady_clock::now();
  s->ws.binary(true);
  read_pty(s);
  read_client(s);
  watch_idle(s);
}

void session_reaped(server_state& server, pid_t pid, int wait_status) {
  auto found = server.running.find(pid);
  if (found == server.running.end()) return;
  session_ptr s = found->second;
  server.running.erase(found);
  if (s->counted) {
    s->counted = false;
    auto mine = server.sessions_by_address.find(s->address);
    if (mine != server.sessions_by_address.end() && --mine->second <= 0) server.sessions_by_address.erase(mine);
  }
  s->reaped = true;
  s->wait_status = wait_status;
  s->kill_timer.cancel();
  s->idle_timer.cancel();
  expire_folder(server, s->id);
  if (s->client_gone) return close_pty(s);
  if (!s->pty_open) return send_exit(s);
  // Output still in the pty is sent first; a pty kept open by anything else ends the wait.
  s->drain_timer.expires_after(drain_limit);
  s->drain_timer.async_wait([s](error_code ec) {
    if (ec || !s->pty_open) return;
    close_pty(s);
    send_exit(s);
  });
}

void session_hang_up_all(server_state& server) {
  auto running = server.running;  // drop_client leaves the map as it is; reaping changes it
  for (auto& [pid, s] : running) {
    hang_up(s);
    close_pty(s);
    s->idle_timer.cancel();
    s->drain_timer.cancel();
    if (s->client_gone || s->going_away) continue;
    // "Going away" in a close frame, then the connection goes (the stop waits a little for it).
    s->going_away = true;
    ++server.closing;
    s->ws.async_close(websocket::close_code::going_away, [s](error_code) { drop_client(s); });
  }
}
