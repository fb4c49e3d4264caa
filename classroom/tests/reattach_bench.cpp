// make bench-classroom: what a reattach costs. 30 covercal runs are taken to
// a point (a prompt, the help, the chart), their connections dropped, and each
// reattached: the replay's bytes, the time from the new connection to the
// screen back, and the server's memory per waiting session.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "classroom_client.h"

namespace {
const terminal_answers sixel_terminal = {"\x1b[?62;4;9;22c", "\x1b[4;475;771t"};
constexpr int sessions = 30;

long long rss_kib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::atoll(line.c_str() + 6);
  return -1;
}

struct point {
  const char* where;
  std::vector<std::string> steps;
};

void measure(const classroom_server& server, const point& p) {
  std::vector<std::string> keys;
  const long long before = rss_kib(server.pid);
  for (int i = 0; i < sessions; ++i) {
    ws_client client;
    if (client.open(server.port, "/ws?program=covercal&token=" + server.token) != 101) return;
    keys.push_back(drive_steps(client, p.steps, sixel_terminal, 150ms).key);
    client.drop();
  }
  std::this_thread::sleep_for(300ms);
  const long long detached = rss_kib(server.pid);
  std::vector<double> times;
  size_t bytes = 0;
  for (const std::string& key : keys) {
    ws_client client;
    const auto began = std::chrono::steady_clock::now();
    if (client.open(server.port, "/ws?session=" + key + "&token=" + server.token) != 101) return;
    const reattach_record back = read_reattach(client);
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count());
    bytes = std::max(bytes, back.replay.size());
  }
  std::sort(times.begin(), times.end());
  std::printf("%-14s replay %6zu bytes at most; reconnect to screen: median %.2f ms, max %.2f ms; "
              "server memory %+.0f KiB per waiting session\n",
              p.where, bytes, times[times.size() / 2], times.back(), double(detached - before) / sessions);
}
}  // namespace

int main() {
  const point points[] = {
      {"at a prompt", {"59\r"}},
      {"in the help", {"\x1bOP", "\r"}},
      {"in the chart", {"59\r", "0\r", "59\r", " ", " ", " "}},
  };
  for (const point& p : points) {
    const classroom_server server({"--max-sessions", std::to_string(sessions + 1), "--per-address", "0",
                                   "--per-address-connections", "0"});
    if (!server.port) return 1;
    measure(server, p);
  }
  return 0;
}
