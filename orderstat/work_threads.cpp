/*
 * Runs jobs on fresh threads joined before the call returns, so a job may refer to the caller's
 * locals, as it does to the counter in threads_share.
 */
#include "orderstat/work_threads.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

size_t threads_available() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return size_t(std::max(1, CPU_COUNT(&set)));
  return std::max(1u, std::thread::hardware_concurrency());
}

void threads_run(size_t count, const std::function<void(size_t)>& job) {
  std::vector<std::thread> threads;
  for (size_t i = 1; i < count; ++i) threads.emplace_back(job, i);
  if (count > 0) job(0);
  for (auto& t : threads) t.join();
}

void threads_share(size_t count, size_t threads, const std::function<void(size_t)>& job) {
  std::atomic<size_t> next{0};
  threads_run(std::min(count, threads), [&](size_t) {
    // Each thread overshoots once to stop: 5 jobs on 2 threads leave next at 7.
    for (size_t i; (i = next.fetch_add(1)) < count;) job(i);
  });
}
