// The classroom under load: 40 covercal runs at once through the WebSocket,
// the key-to-echo round trip alone and under that load, the server's memory,
// and the bytes one whole run sends. Prints the figures; exits 1 if a run's
// results differ from a piped run's or something is left behind.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "classroom_client.h"

namespace {
constexpr int load_sessions = 40;
constexpr int samples = 400;

// What the page answers in a 1000 x 700 browser window: sixel, and its pixel size.
const terminal_answers browser_answers = {"\x1b[?62;4;9;22c", "\x1b[4;475;771t"};

struct latency {
  double median_ms = 0, p99_ms = 0, max_ms = 0;
};

// Types a key and its erasure, one at a time, timing each key until its echo.
latency echo_round_trips(ws_client& client, int count) {
  std::vector<double> times;
  client.send("1");  // the first key of an answer stays; later ones can be erased
  while (client.read(300ms)) {
  }
  for (int i = 0; i < count; ++i) {
    const auto start = std::chrono::steady_clock::now();
    client.send(i % 2 ? "\x7f" : "2");
    if (!client.read(2s)) break;
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    while (client.read(0ms)) {
    }
    std::this_thread::sleep_for(2ms);
  }
  std::sort(times.begin(), times.end());
  if (times.empty()) return {};
  return {times[times.size() / 2], times[std::min(times.size() - 1, times.size() * 99 / 100)], times.back()};
}

long status_kib(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
  return -1;
}

bool open_prompt(ws_client& client, const classroom_server& server, const std::string& program) {
  if (client.open(server.port, "/ws?program=" + program + "&token=" + server.token) != 101) return false;
  const run_record start = drive(client, {}, browser_answers, 400ms, 400ms);
  return start.output.find("Enter") != std::string::npos;
}
}  // namespace

int main() {
  const std::string expected = covercal_59_piped_results(COVERCAL_BIN);
  // Every session comes from 127.0.0.1: no per-address caps here.
  classroom_server server({"--max-sessions", std::to_string(load_sessions + 1), "--per-address", "0",
                           "--per-address-connections", "0"});
  bool ok = !expected.empty() && server.port;

  // One whole run alone: its bytes to the browser.
  ws_client single;
  single.open(server.port, "/ws?program=covercal&token=" + server.token);
  const run_record one = drive(single, covercal_59_steps(), browser_answers, 100ms);
  std::printf("whole covercal 59/0/59 run, sixel chart: %zu bytes to the browser (status %d)\n", one.bytes,
              one.status.value_or(-1));
  ws_client cells;
  cells.open(server.port, "/ws?program=covercal&token=" + server.token);
  const run_record cell_run = drive(cells, covercal_59_steps(), {}, 100ms);
  std::printf("whole covercal 59/0/59 run, character-cell chart: %zu bytes\n", cell_run.bytes);

  ws_client probe;
  ok &= open_prompt(probe, server, "pctlimit");
  const latency alone = echo_round_trips(probe, samples);
  std::printf("key to echo, alone:      median %.3f ms, p99 %.3f ms, max %.3f ms (%d keys)\n", alone.median_ms,
              alone.p99_ms, alone.max_ms, samples);

  // 40 sessions, each running covercal whole, again and again until the probe
  // is done; the load's key waits are answered when the output has been quiet
  // for `pace` (30 ms: machine speed; 300 ms: a quick typist).
  for (const ms pace : {30ms, 300ms}) {
    std::atomic<bool> probing{true};
    std::atomic<int> runs{0}, bad_runs{0}, connected{0};
    std::mutex downloads_lock;
    std::vector<std::string> results_paths;
    std::vector<std::thread> load;
    for (int i = 0; i < load_sessions; ++i) {
      load.emplace_back([&] {
        bool first = true;
        do {
          ws_client client;
          if (client.open(server.port, "/ws?program=covercal&token=" + server.token) != 101) {
            ++bad_runs;
            return;
          }
          if (first) ++connected, first = false;
          const run_record run = drive(client, covercal_59_steps(), browser_answers, pace);
          ++runs;
          if (run.status != 0 || run.results.empty()) {
            ++bad_runs;
            continue;
          }
          std::lock_guard<std::mutex> hold(downloads_lock);
          results_paths.push_back(run.results);
        } while (probing);
      });
    }
    wait_for([&] { return connected == load_sessions; }, 20s);
    std::this_thread::sleep_for(200ms);
    const long rss_load = status_kib(server.pid, "VmRSS");
    const latency loaded = echo_round_trips(probe, samples);
    probing = false;
    for (auto& t : load) t.join();
    std::printf("key to echo, 40 covercal sessions at a %lld ms pace: median %.3f ms, p99 %.3f ms, max %.3f ms\n",
                static_cast<long long>(pace.count()), loaded.median_ms, loaded.p99_ms, loaded.max_ms);
    std::printf("  server memory: VmRSS %ld KiB with 41 sessions, peak VmHWM %ld KiB\n", rss_load,
                status_kib(server.pid, "VmHWM"));
    int differing = 0;
    for (const std::string& path : results_paths)
      if (http_get(server.port, path + "?token=" + server.token).body != expected) ++differing;
    std::printf("  %d whole covercal runs, %d failed, %d downloads differ from the piped run\n", runs.load(),
                bad_runs.load(), differing);
    ok &= bad_runs == 0 && differing == 0 && runs >= load_sessions;
    ok &= wait_for([&] { return processes_in(server.scratch).size() == 1; }, 3s);  // the probe's alone
  }

  probe.drop();
  const bool no_process = wait_for([&] { return processes_in(server.scratch).empty(); }, 3s);
  std::printf("after the sessions closed: %s\n", no_process ? "no program left" : "PROGRAMS LEFT");
  const auto status = server.terminate(5s);
  const bool no_folder = folder_entries(server.scratch).empty();
  std::printf("after SIGTERM: server %s, work folder %s\n", status ? "ended" : "STILL RUNNING",
              no_folder ? "removed" : "LEFT");
  ok &= no_process && status && no_folder;
  return ok ? 0 : 1;
}
