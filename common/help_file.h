// Help files: the index of topics and the help text file, and the topic lookup.
#pragma once
#include <cstdint>
#include <cstdio>

#include "platform/kit/window.h"

constexpr int help_max_topics = 255;  // topics kept from one index
constexpr int help_page_rows = 25;    // lines a page buffer holds
constexpr int help_read_max = 79;     // one read of either file takes at most this
constexpr long help_read_limit = 1L << 20;  // bytes an index load or a page read takes at most

struct help_topic {
  char topic_key[help_read_max + 1];  // the key line as read, CR LF included
  int16_t key_length;                 // bytes in topic_key (it may hold NULs)
  int32_t topic_offset;               // byte offset of the topic in the help text file
};

struct help_position {
  int16_t row, col;
};

extern help_topic topic_table[help_max_topics];            // topics of the loaded index
extern int16_t topic_count;                                // topics loaded
extern char page_lines[help_page_rows][81];                // lines of the page on screen
extern char help_line[help_read_max + 1];                  // the line just read
extern bool help_ready;                                    // tables prepared
extern FILE* help_file;                                    // the open help text file
extern wn_handle help_window;                              // the full-screen help window
extern help_position help_cursor;                          // cursor to put back on close

// "@" prepares the tables, "%key\r\n" shows a topic, "$..." does nothing,
// anything else loads that base name's .ndx and opens its .hlp.
int16_t help_command(const char* command);

// Prepares the tables and loads the base name; the last result.
int16_t help_init(const char* base);

// Reads the index from an open file into topic_table and topic_count.
void help_load_index(FILE* index);

// Reads one line of at most 79 bytes, up to and including its LF, into help_line
// (zero-terminated); returns its length, 0 at end of file.
int help_read_line(FILE* f);

// Closes the help text file and forgets the tables (program end and tests).
void help_reset();
