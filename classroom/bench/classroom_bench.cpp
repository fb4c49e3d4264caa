// The classroom under load. First one whole run's bytes and the key-to-echo
// round trip alone; then SESSIONS covercal sessions (argument or environment,
// 40 by default) started in one burst under the usual soft descriptor limit of
// 1,024, a tenth of them typing at a fast typist's pace while the key-to-echo
// time is measured, then every one running 59/0/59 whole, its results file
// compared with a piped run's. Prints the figures, the memory and the limits;
// exits 1 if a run's results differ or something is left behind.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/websocket.hpp>
#include <cstdio>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "classroom_client.h"

namespace {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;
using steady = std::chrono::steady_clock;

constexpr int samples = 400;               // keys of the round trip alone
constexpr int client_threads = 4;          // threads driving the load's sessions
constexpr ms key_interval = 100ms;         // a fast typist: 10 keys a second
constexpr ms typing_time = 10s;            // how long the share types
constexpr ms run_pace = 300ms;             // quiet output before the next answer of a whole run
constexpr auto burst_limit = 120s;         // the burst gives up after this
constexpr auto runs_limit = 300s;          // and the whole runs after this

// What the page answers in a 1000 x 700 browser window: sixel, and its pixel size.
const terminal_answers browser_answers = {"\x1b[?62;4;9;22c", "\x1b[4;475;771t"};

struct latency {
  double median_ms = 0, p99_ms = 0, max_ms = 0;
};

latency summary(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  if (times.empty()) return {};
  return {times[times.size() / 2], times[std::min(times.size() - 1, times.size() * 99 / 100)], times.back()};
}

double since_ms(steady::time_point start) {
  return std::chrono::duration<double, std::milli>(steady::now() - start).count();
}

// Types a key and its erasure, one at a time, timing each key until its echo.
latency echo_round_trips(ws_client& client, int count) {
  std::vector<double> times;
  client.send("1");  // the first key of an answer stays; later ones can be erased
  while (client.read(300ms)) {
  }
  for (int i = 0; i < count; ++i) {
    const auto start = steady::now();
    client.send(i % 2 ? "\x7f" : "2");
    if (!client.read(2s)) break;
    times.push_back(since_ms(start));
    while (client.read(0ms)) {
    }
    std::this_thread::sleep_for(2ms);
  }
  return summary(times);
}

long status_kib(pid_t pid, const std::string& file, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
  return -1;
}

// The server's user and system time so far, in milliseconds.
std::pair<double, double> cpu_ms(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  for (int i = 3; i < 14 && fields >> field; ++i) {
  }
  double user = 0, system = 0;
  fields >> user >> system;
  const double ms_per_tick = 1000.0 / double(sysconf(_SC_CLK_TCK));
  return {user * ms_per_tick, system * ms_per_tick};
}

std::string first_line_of(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// The "Max open files" line of a process's limits.
std::string open_files_limit(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/limits");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("Max open files", 0) == 0) return line;
  return "?";
}

// Where a session of the load is.
enum class phase { opening, waiting, idle, typing, running, ended };

// One session of the load, driven by its thread's io_context alone.
struct load_session {
  explicit load_session(asio::io_context& io) : ws(io), timer(io) {}
  websocket::stream<beast::tcp_stream> ws;
  asio::steady_timer timer;  // the next key, or the quiet before a run's next answer
  beast::flat_buffer buffer;
  std::deque<std::string> writes;
  bool writing = false;
  phase at = phase::opening;
  std::string tail;  // the output's last bytes, for questions split across frames
  steady::time_point opened, key_sent;
  double prompt_ms = -1;  // from the burst's start to the first prompt
  bool awaiting_echo = false;
  int keys = 0;
  std::vector<double> echoes;
  size_t step = 0;
  std::optional<int> status;
  std::string results;
};
using session_ptr = std::shared_ptr<load_session>;

// Shared progress of the load, read by the main thread.
struct load_progress {
  std::atomic<int> prompted{0}, typed{0}, ended{0}, failed{0};
};

void write_next(const session_ptr& s) {
  if (s->writing || s->writes.empty() || s->at == phase::ended) return;
  s->writing = true;
  s->ws.binary(true);
  s->ws.async_write(asio::buffer(s->writes.front()), [s](error_code ec, size_t) {
    s->writing = false;
    s->writes.pop_front();
    if (!ec) write_next(s);
  });
}

void send(const session_ptr& s, std::string bytes) {
  s->writes.push_back(std::move(bytes));
  write_next(s);
}

// Answers every terminal question that ends inside the new bytes.
void answer_questions(const session_ptr& s, const std::string& data) {
  const std::string seen = s->tail + data;
  const std::pair<std::string, std::string> questions[] = {
      {"\x1b[6n", "\x1b[1;1R"},
      {"\x1b[c", browser_answers.device_attributes},
      {"\x1b[14t", browser_answers.window_pixels},
  };
  for (const auto& [question, reply] : questions)
    for (size_t at = seen.find(question); at != std::string::npos; at = seen.find(question, at + 1))
      if (at + question.size() > s->tail.size()) send(s, reply);
}

bool newly_seen(const session_ptr& s, const std::string& data, const std::string& text) {
  const std::string seen = s->tail + data;
  const size_t at = seen.rfind(text);
  return at != std::string::npos && at + text.size() > s->tail.size();
}

void next_key(const session_ptr& s, load_progress& progress);

// A whole run's next answer once the output has been quiet for run_pace.
void pace_run(const session_ptr& s) {
  s->timer.expires_after(run_pace);
  s->timer.async_wait([s](error_code ec) {
    const auto steps = covercal_59_steps();
    if (ec || s->at != phase::running || s->step >= steps.size()) return;
    send(s, steps[s->step++]);
    pace_run(s);
  });
}

void take_output(const session_ptr& s, const std::string& data, load_progress& progress) {
  answer_questions(s, data);
  if (s->at == phase::waiting && newly_seen(s, data, "Enter")) {
    s->at = phase::idle;
    s->prompt_ms = since_ms(s->opened);
    ++progress.prompted;
  }
  if (s->at == phase::typing && s->awaiting_echo) {
    s->awaiting_echo = false;
    if (s->keys > 1) s->echoes.push_back(since_ms(s->key_sent));  // the first key has no partner yet
  }
  if (s->at == phase::running) pace_run(s);
  s->tail = (s->tail + data).substr(std::max<size_t>(s->tail.size() + data.size(), 8) - 8);
}

void take_message(const session_ptr& s, const std::string& text) {
  const auto message = nlohmann::json::parse(text, nullptr, false);
  if (message.contains("exit")) s->status = message["exit"].get<int>();
  if (message.contains("results")) s->results = message["results"].get<std::string>();
}

void end_session(const session_ptr& s, load_progress& progress) {
  if (s->at == phase::ended) return;
  if (s->at != phase::running) ++progress.failed;
  s->at = phase::ended;
  s->timer.cancel();
  ++progress.ended;
}

void read_frames(const session_ptr& s, load_progress& progress) {
  s->ws.async_read(s->buffer, [s, &progress](error_code ec, size_t) {
    if (ec) return end_session(s, progress);
    const std::string data = beast::buffers_to_string(s->buffer.data());
    s->buffer.consume(s->buffer.size());
    if (s->ws.got_text())
      take_message(s, data);
    else
      take_output(s, data, progress);
    read_frames(s, progress);
  });
}

void open_session(const session_ptr& s, unsigned short port, const std::string& target, load_progress& progress) {
  s->opened = steady::now();
  const tcp::endpoint server(asio::ip::make_address("127.0.0.1"), port);
  beast::get_lowest_layer(s->ws).async_connect(server, [s, port, target, &progress](error_code ec) {
    if (ec) return end_session(s, progress);
    beast::get_lowest_layer(s->ws).socket().set_option(tcp::no_delay(true));
    s->ws.async_handshake("127.0.0.1:" + std::to_string(port), target, [s, &progress](error_code ec) {
      if (ec) return end_session(s, progress);
      s->at = phase::waiting;
      read_frames(s, progress);
    });
  });
}

// "1" first (it stays), then "2" and its erasure in turn, one key every
// key_interval or when the last one's echo came, whichever is later; at the
// end the "1" goes too, so the whole run that follows starts on an empty answer.
void next_key(const session_ptr& s, load_progress& progress) {
  const int planned = 2 + 2 * int(typing_time / key_interval / 2);  // "1", the pairs, the last erasure
  if (s->at != phase::typing) return;
  if (s->awaiting_echo && since_ms(s->key_sent) < 2000) {
    s->timer.expires_after(1ms);
    return s->timer.async_wait([s, &progress](error_code ec) { if (!ec) next_key(s, progress); });
  }
  s->awaiting_echo = false;
  if (s->keys >= planned) {
    ++progress.typed;
    s->at = phase::idle;
    return;
  }
  s->key_sent = steady::now();
  s->awaiting_echo = true;
  send(s, s->keys == 0 ? "1" : s->keys % 2 && s->keys < planned - 1 ? "2" : "\x7f");
  ++s->keys;
  s->timer.expires_at(s->key_sent + key_interval);
  s->timer.async_wait([s, &progress](error_code ec) { if (!ec) next_key(s, progress); });
}

// Runs f(session) on each session's own thread.
template <class F>
void each(std::vector<asio::io_context>& ios, const std::vector<session_ptr>& sessions, F f) {
  for (size_t i = 0; i < sessions.size(); ++i) asio::post(ios[i % ios.size()], [s = sessions[i], f] { f(s); });
}

int sessions_wanted(int argc, char** argv) {
  const char* text = argc > 1 ? argv[1] : std::getenv("SESSIONS");
  const int n = text && *text ? std::atoi(text) : 40;
  return std::max(n, 1);
}

// The descriptor limits the server starts under: the usual soft limit of
// 1,024 under the machine's hard one. Returns them.
rlimit default_descriptors() {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 1024);
  setrlimit(RLIMIT_NOFILE, &limit);
  return limit;
}

// The client's own sockets need more than the server's default.
void raise_own_descriptors() {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

void print_limits(const rlimit& given, pid_t server) {
  rlimit nproc{};
  getrlimit(RLIMIT_NPROC, &nproc);
  std::printf("limits: server started with ulimit -Sn %lu, -Hn %lu; it runs with: %s\n",
              (unsigned long)given.rlim_cur, (unsigned long)given.rlim_max, open_files_limit(server).c_str());
  std::printf("  ptys: kernel.pty.max %s, in use before the load %s; processes: ulimit -u %lu, kernel.pid_max %s, "
              "kernel.threads-max %s\n",
              first_line_of("/proc/sys/kernel/pty/max").c_str(), first_line_of("/proc/sys/kernel/pty/nr").c_str(),
              (unsigned long)nproc.rlim_cur, first_line_of("/proc/sys/kernel/pid_max").c_str(),
              first_line_of("/proc/sys/kernel/threads-max").c_str());
}

// The programs' memory: the sum of their VmRSS, and of their proportional share (Pss).
void print_sessions_memory(const classroom_server& server) {
  long rss = 0, pss = 0;
  const auto programs = processes_in(server.scratch);
  for (pid_t pid : programs) {
    rss += std::max(0L, status_kib(pid, "status", "VmRSS"));
    pss += std::max(0L, status_kib(pid, "smaps_rollup", "Pss"));
  }
  std::printf("  memory: server VmRSS %ld KiB (peak %ld); %zu programs: VmRSS sum %ld KiB, Pss sum %ld KiB; "
              "ptys in use %s\n",
              status_kib(server.pid, "status", "VmRSS"), status_kib(server.pid, "status", "VmHWM"), programs.size(),
              rss, pss, first_line_of("/proc/sys/kernel/pty/nr").c_str());
}

// The first figures: one whole run's bytes and the round trip with nothing else running.
bool single_figures(const classroom_server& server) {
  ws_client single;
  single.open(server.port, "/ws?program=covercal&token=" + server.token);
  const run_record one = drive(single, covercal_59_steps(), browser_answers, 100ms);
  std::printf("whole covercal 59/0/59 run, sixel chart: %zu bytes to the browser (status %d)\n", one.bytes,
              one.status.value_or(-1));
  ws_client probe;
  if (probe.open(server.port, "/ws?program=pctlimit&token=" + server.token) != 101) return false;
  drive(probe, {}, browser_answers, 400ms, 400ms);
  const latency alone = echo_round_trips(probe, samples);
  std::printf("key to echo, alone: median %.3f ms, p99 %.3f ms, max %.3f ms (%d keys)\n", alone.median_ms,
              alone.p99_ms, alone.max_ms, samples);
  probe.drop();
  return one.status == 0 && wait_for([&] { return processes_in(server.scratch).empty(); }, 3s);
}

// The load: its sessions, their threads and its progress.
struct load {
  std::vector<asio::io_context> ios = std::vector<asio::io_context>(client_threads);
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> guards;
  std::vector<std::thread> threads;
  std::vector<session_ptr> sessions;
  load_progress progress;
};

bool burst(load& l, const classroom_server& server, int n) {
  const std::string target = "/ws?program=covercal&token=" + server.token;
  for (int i = 0; i < n; ++i) l.sessions.push_back(std::make_shared<load_session>(l.ios[size_t(i) % l.ios.size()]));
  const auto cpu_before = cpu_ms(server.pid);
  const auto start = steady::now();
  each(l.ios, l.sessions, [&](const session_ptr& s) { open_session(s, server.port, target, l.progress); });
  const bool all = wait_for([&] { return l.progress.prompted + l.progress.failed >= n; }, burst_limit);
  const double took = since_ms(start);
  std::vector<double> prompts;
  for (const auto& s : l.sessions)
    if (s->prompt_ms >= 0) prompts.push_back(s->prompt_ms);
  const latency p = summary(prompts);
  std::printf("%d sessions started in one burst: %d at their first prompt after %.0f ms (each: median %.0f ms, "
              "max %.0f ms), %d failed\n",
              n, l.progress.prompted.load(), took, p.median_ms, p.max_ms, l.progress.failed.load());
  const auto cpu_after = cpu_ms(server.pid);
  std::printf("  server's time per start: system %.3f ms, user %.3f ms\n", (cpu_after.second - cpu_before.second) / n,
              (cpu_after.first - cpu_before.first) / n);
  return all && l.progress.prompted == n;
}

bool typing(load& l, int n) {
  const int typists = std::max(1, n / 10);
  std::vector<session_ptr> share(l.sessions.begin(), l.sessions.begin() + typists);
  // Typists keep their own time: their first keys are spread over one key
  // interval, not all sent at once and then in step.
  for (int i = 0; i < typists; ++i) {
    const auto offset = std::chrono::microseconds(key_interval) * i / typists;
    asio::post(l.ios[size_t(i) % l.ios.size()], [s = share[size_t(i)], offset, &l] {
      s->at = phase::typing;
      s->timer.expires_after(offset);
      s->timer.async_wait([s, &l](error_code ec) { if (!ec) next_key(s, l.progress); });
    });
  }
  const bool done = wait_for([&] { return l.progress.typed + l.progress.failed >= typists; }, typing_time + 30s);
  std::vector<double> echoes;
  for (const auto& s : share) echoes.insert(echoes.end(), s->echoes.begin(), s->echoes.end());
  const latency e = summary(echoes);
  const size_t expected = size_t(typists) * size_t(1 + typing_time / key_interval / 2 * 2);
  std::printf("key to echo, %d of %d sessions typing 10 keys/s: median %.3f ms, p99 %.3f ms, max %.3f ms "
              "(%zu of %zu keys echoed)\n",
              typists, n, e.median_ms, e.p99_ms, e.max_ms, echoes.size(), expected);
  return done && echoes.size() == expected;
}

bool whole_runs(load& l, const classroom_server& server, int n, const std::string& expected) {
  const auto start = steady::now();
  each(l.ios, l.sessions, [](const session_ptr& s) {
    if (s->at != phase::idle) return;
    s->at = phase::running;
    pace_run(s);
  });
  const bool ended = wait_for([&] { return l.progress.ended >= n; }, runs_limit);
  int good = 0, differing = 0;
  for (const auto& s : l.sessions) {
    if (s->status != 0 || s->results.empty()) continue;
    ++good;
    if (http_get(server.port, "/" + s->results + "?token=" + server.token).body != expected) ++differing;
  }
  std::printf("%d whole covercal 59/0/59 runs at once (answers after %lld ms of quiet): %d ended with results "
              "in %.1f s, %d downloads differ from the piped run\n",
              n, static_cast<long long>(run_pace.count()), good, since_ms(start) / 1000, differing);
  return ended && good == n && differing == 0;
}

void start_threads(load& l) {
  for (auto& io : l.ios) {
    l.guards.push_back(asio::make_work_guard(io));
    l.threads.emplace_back([&io] { io.run(); });
  }
}

void stop_threads(load& l) {
  each(l.ios, l.sessions, [](const session_ptr& s) {
    error_code ignored;
    s->timer.cancel();
    beast::get_lowest_layer(s->ws).socket().close(ignored);
  });
  l.guards.clear();
  for (auto& t : l.threads) t.join();
}

bool scale_figures(const classroom_server& server, int n, const std::string& expected) {
  load l;
  start_threads(l);
  bool ok = burst(l, server, n);
  print_sessions_memory(server);
  ok &= typing(l, n);
  ok &= whole_runs(l, server, n, expected);
  stop_threads(l);
  return ok;
}
}  // namespace

int main(int argc, char** argv) {
  const int n = sessions_wanted(argc, argv);
  const std::string expected = covercal_59_piped_results(COVERCAL_BIN);
  const rlimit given = default_descriptors();
  // Every session comes from 127.0.0.1: no per-address caps here; every results file is kept;
  // a closed session ends its program at once (no --grace to come back).
  classroom_server server({"--max-sessions", std::to_string(n + 2), "--per-address", "0",
                           "--per-address-connections", "0", "--max-kept", std::to_string(n + 2), "--grace", "0"});
  raise_own_descriptors();
  bool ok = !expected.empty() && server.port;
  print_limits(given, server.pid);
  if (ok) ok &= single_figures(server);
  if (ok) ok &= scale_figures(server, n, expected);

  const bool no_process = wait_for([&] { return processes_in(server.scratch).empty(); }, 10s);
  std::printf("after the sessions closed: %s\n", no_process ? "no program left" : "PROGRAMS LEFT");
  const auto status = server.terminate(10s);
  const bool no_folder = folder_entries(server.scratch).empty();
  std::printf("after SIGTERM: server %s, work folder %s\n", status ? "ended" : "STILL RUNNING",
              no_folder ? "removed" : "LEFT");
  ok &= no_process && status && no_folder;
  return ok ? 0 : 1;
}
