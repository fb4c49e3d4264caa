/*
 * Shrinks a block to the 4096-byte pages lying wholly inside it, so that neighbours sharing its
 * edge pages are untouched, and advises the kernel on that range alone.
 */
#include "orderstat/value_pages.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>

#include "orderstat/work_threads.h"

namespace {
constexpr uintptr_t page = 4096;
constexpr uintptr_t give_back_share = uintptr_t(16) << 20;  // the least for a thread of its own

uintptr_t page_up(const void* p) {
  return (reinterpret_cast<uintptr_t>(p) + page - 1) & ~(page - 1);
}

uintptr_t page_down(const void* p) { return reinterpret_cast<uintptr_t>(p) & ~(page - 1); }
}  // namespace

void pages_prepare(void* begin, void* end) {
#if defined(MADV_POPULATE_WRITE)
  const uintptr_t from = page_up(begin), to = page_down(end);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#else
  (void)begin;
  (void)end;
#endif
}

void pages_give_back(void* data, size_t bytes) {
  const uintptr_t from = page_up(data), to = page_down(static_cast<char*>(data) + bytes);
  if (data == nullptr || to <= from + 2 * give_back_share) return;
  const uintptr_t pages = (to - from) / page;
  const size_t parts = std::min<size_t>(threads_available(), (to - from) / give_back_share);
  threads_run(parts, [&](size_t i) {
    // Multiplying before dividing makes neighbouring parts meet exactly: 10 pages in 3 parts split
    // at 0, 3, 6 and 10.
    const uintptr_t b = from + pages * i / parts * page, e = from + pages * (i + 1) / parts * page;
    // The values are lost here, so the block must be finished with.
    madvise(reinterpret_cast<void*>(b), e - b, MADV_DONTNEED);
  });
}
