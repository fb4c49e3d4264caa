// The help page viewer: shows a topic page by page in the help window.
#pragma once
#include <cstdint>

constexpr int help_max_pages = 255;  // pages of one topic that can be paged through

extern bool help_end;                          // the page just read ended the topic
extern int32_t page_stack[help_max_pages];     // start offsets of the pages on the way forward
extern int16_t page_depth;                     // index in page_stack of the page on screen

// Pages the topic that starts at the offset, then closes help_window.
void help_view(int32_t offset);

// Reads the page at the offset into page_lines; returns the lines kept.
int16_t help_read_page(int32_t offset);
