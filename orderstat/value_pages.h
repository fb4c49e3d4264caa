// The pages under a large block of values: mapped by the threads that are to write them,
// given back on several threads when it is freed.
#pragma once
#include <cstddef>

// Maps the whole pages of [begin, end) at once, by the calling thread, which is to write
// them: one call in place of a fault a page. A hint only: without it they fault in as written.
void pages_prepare(void* begin, void* end);
// Gives the whole pages of a block of `bytes` back to the system on several threads, before
// it is freed: one thread alone takes a tenth of a second for a gigabyte.
void pages_give_back(void* data, size_t bytes);
