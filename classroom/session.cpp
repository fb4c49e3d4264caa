#include "classroom/session.h"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "classroom/class_state.h"
#include "classroom/folders.h"
#include "classroom/program.h"
#include "classroom/run_files.h"
#include "classroom/run_words.h"
#include "classroom/session_link.h"
#include "classroom/session_replay.h"
#include "classroom/token.h"

namespace {
namespace websocket = beast::websocket;
using std::chrono::steady_clock;
using error_code = boost::system::error_code;

constexpr size_t pty_chunk = 16 * 1024;         // one read of the program's output
constexpr size_t queue_limit = 64 * 1024;       // output waiting for the trainee before the pty rests
constexpr size_t watch_limit = 256 * 1024;      // live output waiting for a watch before it is dropped
constexpr size_t replay_frame = 16 * 1024;      // the replay goes in frames of this size
constexpr auto hang_up_grace = std::chrono::milliseconds(1000);  // SIGHUP, then SIGKILL
constexpr auto drain_limit = std::chrono::seconds(2);   // output after the exit, at most
constexpr int max_pty_side = 1000;                       // largest cols or rows taken
constexpr int taken_over = 4001;                         // close code for a tab whose run another took
}  // namespace

struct session : std::enable_shared_from_this<session> {
  explicit session(server_state& s)
      : server(s), pty(s.io), kill_timer(s.io), idle_timer(s.io), grace_timer(s.io), drain_timer(s.io) {}

  server_state& server;
  run_ptr run;                         // the record the instructor's list and --state read
  asio::posix::stream_descriptor pty;  // master side of the program's pty
  asio::steady_timer kill_timer;       // SIGKILL after the hang-up's grace
  asio::steady_timer idle_timer;       // ends a session nobody types in
  asio::steady_timer grace_timer;      // ends a session whose trainee does not come back
  asio::steady_timer drain_timer;      // stops waiting for output after the exit
  link_ptr trainee;                    // the attached tab, if any
  std::vector<link_ptr> watchers;      // the instructor's watches
  replay_log replay;                   // what draws the screen again
  uint64_t received = 0;               // bytes taken from the trainee, all connections together
  bool counted = false;                // in server.sessions_by_address
  pid_t pid = -1;
  int wait_status = 0;
  std::array<char, pty_chunk> output{};  // one read from the pty
  steady_clock::time_point last_input;   // last typed bytes
  run_end asked = run_end::none;         // why the server hung up, if it did
  bool ctrl_c = false;                   // the trainee typed Ctrl-C
  bool pty_open = false;
  bool pty_reading = false;
  bool reaped = false;
  bool hung_up = false;  // SIGHUP sent
};

namespace {
using session_ptr = std::shared_ptr<session>;

void read_pty(const session_ptr& s);
void enter(const session_ptr& s, run_phase next);

time_t now_seconds() { return time(nullptr); }

void close_pty(const session_ptr& s) {
  if (!s->pty_open) return;
  s->pty_open = false;
  error_code ignored;
  s->pty.close(ignored);
}

// SIGHUP to the program's group now, SIGKILL after the grace if it is still there.
void hang_up(const session_ptr& s, run_end why) {
  if (s->reaped || s->hung_up) return;
  s->hung_up = true;
  if (s->asked == run_end::none) s->asked = why;
  program_signal(s->pid, SIGHUP);
  s->kill_timer.expires_after(hang_up_grace);
  s->kill_timer.async_wait([s](error_code ec) {
    if (!ec && !s->reaped) program_signal(s->pid, SIGKILL);
  });
}

std::string exit_frame(const server_state& server, const class_run& run) {
  nlohmann::json frame = {{"exit", run.status},
                          {"state", words_state(run.end)},
                          {"message", words_message(run, server.options.idle_seconds, server.options.grace_seconds)}};
  if (run.results) frame["results"] = run_files_path(run, run_results_name(run.program));
  if (run.chart) frame["chart"] = run_files_path(run, run_chart_name);
  return frame.dump();
}

// A connection that is told one thing and closed.
void tell_and_close(websocket_stream ws, connection_slot slot, const std::string& text, int code) {
  auto link = std::make_shared<session_link>(std::move(ws), std::move(slot));
  link_send(link, true, text);
  link_close(link, code);
}

void send_replay(const session_ptr& s, const link_ptr& link) {
  const std::string bytes = replay_bytes(s->replay);
  for (size_t at = 0; at < bytes.size(); at += replay_frame) link_send(link, false, bytes.substr(at, replay_frame));
}

void forget_folder(server_state& server, const std::string& id) {
  auto found = server.folders.find(id);
  if (found == server.folders.end()) return;
  if (found->second.expiry) --server.kept;
  folder_remove(server.work_fd, id);
  server.folders.erase(found);
}

// Keeps the folder of a run that left files to download, --keep seconds and
// among at most --max-kept, then removes it; any other goes now.
void expire_folder(server_state& server, const class_run& run) {
  auto found = server.folders.find(run.id);
  if (found == server.folders.end()) return;
  const classroom_options& o = server.options;
  if (o.keep_seconds == 0 || o.max_kept == 0 || run_files_served(run).empty()) return forget_folder(server, run.id);
  while (server.kept >= size_t(o.max_kept) && !server.kept_order.empty()) {
    const std::string oldest = server.kept_order.front();
    server.kept_order.pop_front();
    auto old = server.folders.find(oldest);
    if (old != server.folders.end() && old->second.expiry) forget_folder(server, oldest);
  }
  auto& timer = found->second.expiry;
  timer = std::make_unique<asio::steady_timer>(server.io, std::chrono::seconds(o.keep_seconds));
  ++server.kept;
  server.kept_order.push_back(run.id);
  timer->async_wait([&server, id = run.id](error_code ec) {
    if (!ec) forget_folder(server, id);
  });
  // IDs of folders gone by their timer are dropped from the front as they come.
  while (!server.kept_order.empty() && !server.folders.count(server.kept_order.front())) server.kept_order.pop_front();
}

// Everything the program's end changes, once it is reaped and its output read.
void finish(const session_ptr& s) {
  class_run& run = *s->run;
  if (run.phase == run_phase::ended) return;
  run.status = program_status(s->wait_status);
  run.end = words_end_of(s->wait_status, s->ctrl_c, s->asked);
  run.ended = now_seconds();
  run_files_check(s->server, run);
  if (s->server.state_fd >= 0) state_copy_files(s->server.state_fd, s->server.work_fd, run);
  expire_folder(s->server, run);
  enter(s, run_phase::ended);
}

void send_output(const session_ptr& s, const std::string& bytes) {
  if (s->trainee) link_send(s->trainee, false, bytes);
  for (const link_ptr& watcher : std::vector<link_ptr>(s->watchers)) {
    if (watcher->queued > watch_limit) link_drop(watcher);  // a watch that does not read holds nothing up
    else link_send(watcher, false, bytes);
  }
}

// Reads the program's output while the trainee keeps up with it; a full
// queue leaves the bytes in the pty, so a program writing to a client that
// reads nothing simply waits. With nobody attached the output goes to the
// replay log alone, which is bounded.
void read_pty(const session_ptr& s) {
  if (!s->pty_open || s->pty_reading || (s->trainee && s->trainee->queued >= queue_limit)) return;
  s->pty_reading = true;
  s->pty.async_read_some(asio::buffer(s->output), [s](error_code ec, size_t n) {
    s->pty_reading = false;
    if (ec) {  // EIO: the program and everything holding its pty are gone
      close_pty(s);
      if (s->reaped) finish(s);
      return;
    }
    std::string bytes(s->output.data(), n);
    replay_take(s->replay, bytes);
    if (s->replay.repaint_wanted) {  // its full-screen view paints itself again on a resize
      s->replay.repaint_wanted = false;
      program_signal(s->pid, SIGWINCH);
    }
    send_output(s, bytes);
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
  s->replay.rows = int(rows);
  program_resize(s->pty.native_handle(), int(cols), int(rows));
}

void take_keys(const session_ptr& s, const link_ptr& link, std::string data);

void read_trainee(const session_ptr& s, const link_ptr& link) {
  link->ws.async_read(link->input, [s, link](error_code ec, size_t) {
    if (ec) return link_drop(link);
    if (link != s->trainee) return;  // taken over by another tab: this one is closing
    std::string data = beast::buffers_to_string(link->input.data());
    link->input.consume(link->input.size());
    if (link->ws.got_text()) {
      take_control(s, data);
      return read_trainee(s, link);
    }
    take_keys(s, link, std::move(data));
  });
}

// Typed bytes, counted whether or not the program is still there to take them.
void take_keys(const session_ptr& s, const link_ptr& link, std::string data) {
  s->received += data.size();
  if (!s->pty_open || s->reaped || data.empty()) return read_trainee(s, link);
  if (data.find('\x03') != std::string::npos) s->ctrl_c = true;
  s->last_input = steady_clock::now();
  s->run->last_key = now_seconds();
  // The next frame is read only when these bytes are in the pty.
  auto bytes = std::make_shared<std::string>(std::move(data));
  asio::async_write(s->pty, asio::buffer(*bytes), [s, link, bytes](error_code, size_t) { read_trainee(s, link); });
}

void watch_idle(const session_ptr& s) {
  const auto limit = std::chrono::seconds(s->server.options.idle_seconds);
  s->idle_timer.expires_at(s->last_input + limit);
  s->idle_timer.async_wait([s, limit](error_code ec) {
    if (ec || s->reaped) return;
    if (steady_clock::now() - s->last_input >= limit) return hang_up(s, run_end::idle);
    watch_idle(s);
  });
}

void watch_grace(const session_ptr& s) {
  s->grace_timer.expires_after(std::chrono::seconds(s->server.options.grace_seconds));
  s->grace_timer.async_wait([s](error_code ec) {
    if (!ec && s->run->phase == run_phase::detached) hang_up(s, run_end::grace);
  });
}

// Tells every connection of an ended run its end and closes them.
void close_links(const session_ptr& s) {
  const std::string text = exit_frame(s->server, *s->run);
  std::vector<link_ptr> links = s->watchers;
  if (s->trainee) links.push_back(s->trainee);
  s->trainee = nullptr;
  s->watchers.clear();
  for (const link_ptr& link : links) {
    link->on_gone = nullptr;
    link_send(link, true, text);
    link_close(link, 1000);
  }
}

// A run that ended with its trainee away keeps the screen it ended on, so
// that a tab coming back within --grace sees it; at most --max-sessions of them.
void keep_final_screen(const session_ptr& s) {
  server_state& server = s->server;
  if (s->run->phase != run_phase::detached || server.options.grace_seconds == 0 || server.stopping) return;
  while (server.final_screens.size() >= size_t(server.options.max_sessions) && !server.final_order.empty()) {
    server.final_screens.erase(server.final_order.front());
    server.final_order.pop_front();
  }
  server.final_screens[s->run->id] = {replay_bytes(s->replay), s->received};
  server.final_order.push_back(s->run->id);
}

// The ended run leaves the live ones: its screen is no longer kept.
void leave_live(const session_ptr& s) {
  s->idle_timer.cancel();
  s->grace_timer.cancel();
  s->drain_timer.cancel();
  s->replay = replay_log{};
  s->server.live.erase(s->run->id);
  s->server.ended_order.push_back(s->run->id);
  session_forget_old(s->server);
}

// The one place where a run changes its state, and what each state starts or stops.
void enter(const session_ptr& s, run_phase next) {
  class_run& run = *s->run;
  if (next == run_phase::ended) keep_final_screen(s);  // as it was left: with or without its trainee
  run.phase = next;
  switch (next) {
    case run_phase::starting: break;
    case run_phase::attached: s->grace_timer.cancel(); break;
    case run_phase::detached:
      if (s->server.options.grace_seconds == 0) hang_up(s, run_end::grace);
      else watch_grace(s);
      break;
    case run_phase::ended:
      close_links(s);
      leave_live(s);
      break;
  }
  // What a restart must know: which runs there were, and how each ended.
  const bool lasting = next == run_phase::starting || next == run_phase::ended;
  if (lasting && s->server.state_fd >= 0) state_save_run(s->server.state_fd, run);
}

// The trainee's tab is s's connection from now on; a reattach draws the screen first.
void attach(const session_ptr& s, const link_ptr& link, bool again) {
  link->on_written = [s] { read_pty(s); };
  link->on_gone = [s, weak = std::weak_ptr<session_link>(link)] {
    if (s->trainee != weak.lock() || s->run->phase == run_phase::ended) return;
    s->trainee = nullptr;
    if (!s->server.stopping) enter(s, run_phase::detached);
    read_pty(s);
  };
  s->trainee = link;
  link->ws.binary(true);
  if (!again) {
    link_send(link, true, nlohmann::json{{"session", s->run->key}}.dump());
  } else {
    link_send(link, true, nlohmann::json{{"session", s->run->key}, {"replay", true}, {"received", s->received}}.dump());
    send_replay(s, link);
    link_send(link, true, R"({"replay":false})");
  }
  enter(s, run_phase::attached);
  read_trainee(s, link);
  read_pty(s);
}

// The run whose secret is key, compared with every run's in constant time.
run_ptr run_by_key(const server_state& server, const std::string& key) {
  run_ptr found;
  for (const auto& [id, run] : server.runs)
    if (token_matches(key, run->key)) found = run;
  return found;
}

void read_watcher(const link_ptr& link) {
  link->ws.async_read(link->input, [link](error_code ec, size_t) {
    if (ec) return link_drop(link);
    link->input.consume(link->input.size());  // what a watch sends goes nowhere
    read_watcher(link);
  });
}

// A tab back at a run that ended while it was away: the screen it ended on
// (when it is still kept), then the exit frame.
void attach_ended(server_state& server, websocket_stream ws, connection_slot slot, const class_run& run) {
  auto link = std::make_shared<session_link>(std::move(ws), std::move(slot));
  const auto screen = server.final_screens.find(run.id);
  if (screen != server.final_screens.end()) {
    const auto& [bytes, received] = screen->second;
    link_send(link, true, nlohmann::json{{"session", run.key}, {"replay", true}, {"received", received}}.dump());
    for (size_t at = 0; at < bytes.size(); at += replay_frame) link_send(link, false, bytes.substr(at, replay_frame));
    link_send(link, true, R"({"replay":false})");
    server.final_screens.erase(screen);
  }
  link_send(link, true, exit_frame(server, run));
  link_close(link, 1000);
}

std::string start_failure(const std::string& program) {
  return std::string("could not start ") + program + ": " + std::strerror(errno);
}

// covercal also draws its chart to a file for the download.
std::vector<std::string> program_args(const std::string& program) {
  if (program == "covercal") return {"--chart", run_chart_name};
  return {};
}

// Makes the session's folder and starts its program there; the reason in words if not.
std::optional<std::string> session_spawn(server_state& server, const session_ptr& s) {
  const std::string& id = s->run->id;
  const int dir_fd = folder_make_session(server.work_fd, id);
  if (dir_fd < 0) return start_failure(s->run->program);
  const program_user user{server.run_uid, server.run_gid};
  if (server.switch_user && fchown(dir_fd, user.uid, user.gid) != 0) {
    const std::string why = start_failure(s->run->program);
    close(dir_fd);
    folder_remove(server.work_fd, id);
    return why;
  }
  const program_run run = program_start(server.program_dir + "/" + s->run->program, dir_fd,
                                        server.work_path + "/" + id, server.limit_as,
                                        server.switch_user ? &user : nullptr, program_args(s->run->program));
  const std::string why = run.pid < 0 ? start_failure(s->run->program) : std::string();
  close(dir_fd);
  if (run.pid < 0) {
    folder_remove(server.work_fd, id);
    return why;
  }
  server.folders.emplace(id, kept_folder{nullptr});  // downloads know it from now on
  s->pid = run.pid;
  s->pty.assign(run.master_fd);
  s->pty_open = true;
  server.running[run.pid] = s;
  ++server.sessions_by_address[s->run->address];
  s->counted = true;
  return std::nullopt;
}

// Why a new run may not start now, if it may not.
std::optional<std::string> start_refusal(const server_state& server, const std::string& address) {
  if (server.stopping) return "The classroom server is stopping.";
  if (server.running.size() >= size_t(server.options.max_sessions))
    return "The classroom is full: all " + std::to_string(server.options.max_sessions) +
           " sessions are in use. Try again when one has ended.";
  const int per_address = server.options.per_address;
  const auto mine = server.sessions_by_address.find(address);
  if (per_address > 0 && mine != server.sessions_by_address.end() && mine->second >= per_address)
    return "This address already has " + std::to_string(per_address) +
           " sessions running, as many as it may. End one (or wait for one to end) before starting another.";
  return std::nullopt;
}

run_ptr new_run(const std::string& program, const std::string& name, const std::string& address) {
  auto run = std::make_shared<class_run>();
  run->id = token_random();
  run->key = token_random();
  run->name = name;
  run->program = program;
  run->address = address;
  run->started = now_seconds();
  return run;
}
}  // namespace

void session_refuse(websocket_stream ws, const std::string& message, connection_slot slot) {
  tell_and_close(std::move(ws), std::move(slot), nlohmann::json{{"error", message}}.dump(), 1013);
}

void session_start(server_state& server, websocket_stream ws, const std::string& program,
                   const std::string& name, const std::string& address, connection_slot slot) {
  if (auto refusal = start_refusal(server, address)) return session_refuse(std::move(ws), *refusal, slot);
  auto s = std::make_shared<session>(server);
  s->run = new_run(program, name, address);
  s->replay.cap = size_t(server.options.replay_kib) * 1024;
  if (auto failure = session_spawn(server, s)) return session_refuse(std::move(ws), *failure, std::move(slot));
  server.runs[s->run->id] = s->run;
  server.live[s->run->id] = s;
  s->last_input = steady_clock::now();
  enter(s, run_phase::starting);
  attach(s, std::make_shared<session_link>(std::move(ws), std::move(slot)), false);
  watch_idle(s);
}

void session_attach(server_state& server, websocket_stream ws, const std::string& key, connection_slot slot) {
  const run_ptr run = run_by_key(server, key);
  if (!run) return session_refuse(std::move(ws), "This run is no longer on the server.", std::move(slot));
  if (run->phase == run_phase::ended) return attach_ended(server, std::move(ws), std::move(slot), *run);
  if (server.stopping) return session_refuse(std::move(ws), "The classroom server is stopping.", std::move(slot));
  const session_ptr s = server.live.at(run->id);
  if (link_ptr before = s->trainee) {
    s->trainee = nullptr;
    before->on_gone = nullptr;
    before->on_written = nullptr;
    link_send(before, true, R"({"error":"opened in another tab"})");
    link_close(before, taken_over);
  }
  attach(s, std::make_shared<session_link>(std::move(ws), std::move(slot)), true);
}

void session_watch(server_state& server, websocket_stream ws, const std::string& id, connection_slot slot) {
  const auto found = server.runs.find(id);
  if (found == server.runs.end()) return session_refuse(std::move(ws), "No such run.", std::move(slot));
  if (found->second->phase == run_phase::ended)
    return tell_and_close(std::move(ws), std::move(slot), exit_frame(server, *found->second), 1000);
  const session_ptr s = server.live.at(id);
  if (s->watchers.size() >= size_t(server.options.watchers))
    return session_refuse(std::move(ws), "This run is watched as many times as it may be.", std::move(slot));
  auto link = std::make_shared<session_link>(std::move(ws), std::move(slot));
  link->ws.binary(true);
  send_replay(s, link);
  link->on_gone = [s, weak = std::weak_ptr<session_link>(link)] {
    const link_ptr gone = weak.lock();
    std::erase_if(s->watchers, [&gone](const link_ptr& w) { return w == gone; });
  };
  s->watchers.push_back(link);
  read_watcher(link);
}

bool session_end(server_state& server, const std::string& id) {
  const auto found = server.live.find(id);
  if (found == server.live.end()) return false;
  hang_up(found->second, run_end::instructor);
  return true;
}

void session_reaped(server_state& server, pid_t pid, int wait_status) {
  auto found = server.running.find(pid);
  if (found == server.running.end()) return;
  session_ptr s = found->second;
  server.running.erase(found);
  if (s->counted) {
    s->counted = false;
    auto mine = server.sessions_by_address.find(s->run->address);
    if (mine != server.sessions_by_address.end() && --mine->second <= 0) server.sessions_by_address.erase(mine);
  }
  s->reaped = true;
  s->wait_status = wait_status;
  s->kill_timer.cancel();
  s->idle_timer.cancel();
  s->grace_timer.cancel();
  if (!s->pty_open) return finish(s);
  // Output still in the pty is sent first; a pty kept open by anything else ends the wait.
  read_pty(s);
  s->drain_timer.expires_after(drain_limit);
  s->drain_timer.async_wait([s](error_code ec) {
    if (ec || !s->pty_open) return;
    close_pty(s);
    finish(s);
  });
}

void session_hang_up_all(server_state& server) {
  auto live = server.live;  // the ends change the map
  for (auto& [id, s] : live) {
    hang_up(s, run_end::server_stopped);
    std::vector<link_ptr> links = s->watchers;
    if (s->trainee) links.push_back(s->trainee);
    for (const link_ptr& link : links) {
      if (link->gone || link->closing) continue;
      // "Going away" in a close frame, then the connection goes (the stop waits a little for it).
      ++server.closing;
      link->on_gone = [&server] { --server.closing; };
      while (link->queue.size() > (link->writing ? 1u : 0u)) {  // a frame being written stays
        link->queued -= link->queue.back().data.size();
        link->queue.pop_back();
      }
      link_close(link, 1001);
    }
  }
}

void session_forget_old(server_state& server) {
  // Final screens last --grace after their run's end.
  const time_t grace_over = now_seconds() - server.options.grace_seconds;
  while (!server.final_order.empty()) {
    const auto run = server.runs.find(server.final_order.front());
    const bool kept = server.final_screens.count(server.final_order.front()) && run != server.runs.end();
    if (kept && run->second->ended > grace_over) break;
    server.final_screens.erase(server.final_order.front());
    server.final_order.pop_front();
  }
  const bool kept_in_state = server.state_fd >= 0;
  const size_t cap = size_t(kept_in_state ? server.options.max_runs : server.options.max_kept);
  const time_t too_old = now_seconds() - server.options.keep_seconds;
  while (!server.ended_order.empty()) {
    const std::string id = server.ended_order.front();
    const auto found = server.runs.find(id);
    const bool over = server.ended_order.size() > cap || (!kept_in_state && found != server.runs.end() &&
                                                          found->second->ended <= too_old);
    if (found != server.runs.end() && !over) break;
    server.ended_order.pop_front();
    if (found == server.runs.end()) continue;
    server.runs.erase(found);
    if (kept_in_state) state_remove_run(server.state_fd, id);
  }
}
