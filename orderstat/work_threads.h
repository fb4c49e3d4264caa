// Running one job on several threads: how many this process may use, and a parallel loop.
#pragma once
#include <cstddef>
#include <functional>

// Threads this process may run on: taskset and cgroup limits count, not only the machine.
size_t threads_available();
// Calls job(i) for i in [0, count), job(0) on the calling thread and the others on threads
// of their own, and returns when all have.
void threads_run(size_t count, const std::function<void(size_t)>& job);
// Calls job(i) for i in [0, count) on up to `threads` threads, each taking the next i when
// it is free, so that a thread slowed by other work on its core holds up little.
void threads_share(size_t count, size_t threads, const std::function<void(size_t)>& job);
