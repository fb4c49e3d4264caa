/*
 * Loads a help index into a fixed table, keeps its text file open and shows topics from it.
 * help_command chooses the action by the first character: "@" has to come before a load can
 * succeed, and a load before a topic can be found. The table, file, window and line buffer are
 * shared globals, so one base is loaded at a time and each line read replaces the last.
 */
#include "common/help_file.h"

#include <climits>
#include <cstring>
#include <string>

#include "common/help_view.h"
#include "platform/files/datafile.h"
#include "platform/kit/console.h"
#include "common/key_wait.h"

help_topic topic_table[help_max_topics];
int16_t topic_count = 0;
char page_lines[help_page_rows][81];
char help_line[help_read_max + 1];
bool help_ready = false;
FILE* help_file = nullptr;
wn_handle help_window = nullptr;
help_position help_cursor = {0, 0};

namespace {
// The number of an offset line: blanks and tabs, a sign, digits; 0 without digits.
// Values beyond 32 bits saturate.
int32_t parse_offset(const char* line, int length) {
  int i = 0;
  while (i < length && (line[i] == ' ' || line[i] == '\t')) ++i;
  bool negative = false;
  if (i < length && (line[i] == '+' || line[i] == '-')) negative = line[i++] == '-';
  int64_t value = 0;
  for (; i < length && line[i] >= '0' && line[i] <= '9'; ++i) {
    value = value * 10 + (line[i] - '0');
    // Capped at one past INT32_MAX, so that a negative number can still reach INT32_MIN once
    // negated, and value * 10 stays well inside 64 bits.
    if (value > INT32_MAX) value = int64_t(INT32_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > INT32_MAX) value = INT32_MAX;
  return int32_t(value);
}

int16_t load_base(const char* base) {
  if (!help_ready) return 0;
  // The old file and topics go before the new index is tried, so a failed load leaves nothing of
  // the previous base behind.
  if (help_file) {
    fclose(help_file);
    help_file = nullptr;
  }
  topic_count = 0;
  FILE* index = datafile_open((std::string(base) + ".ndx").c_str(), "rb");
  if (!index) {
    con_printf("Can't find index file\n");
    con_printf("Press any key to continue...");
    wait_key();
    return 0;
  }
  help_load_index(index);
  fclose(index);
  help_file = datafile_open((std::string(base) + ".hlp").c_str(), "rb");
  return help_file ? 1 : 0;
}

const help_topic* find_topic(const char* key) {
  size_t length = strlen(key);
  for (int16_t i = 0; i < topic_count; ++i) {
    const help_topic& t = topic_table[i];
    // Line ends count: "%one" does not match the stored "%one\r\n". Of two equal keys the first
    // wins.
    if (size_t(t.key_length) == length && memcmp(t.topic_key, key, length) == 0) return &t;
  }
  return nullptr;
}

int16_t look_up(const char* key) {
  help_window = wn_popup(0, 0, 0, 78, 23, 0x17, 0x17);
  if (!help_window) return 0;
  wn_wrap(help_window, false);
  wn_getcursor(0, &help_cursor.row, &help_cursor.col);
  wn_hidecursor();
  wn_locate(help_window, 0, 0);
  if (!help_ready) {
    wn_close(help_window);
    help_window = nullptr;
    return 0;
  }
  // Without a help text file a known topic has nothing to show either.
  const help_topic* topic = help_file ? find_topic(key) : nullptr;
  if (topic) {
    // help_view must be done with the window when it returns, since the handle is dropped here
    // without the wn_close of the other paths.
    help_view(topic->topic_offset);
    help_window = nullptr;
    return 1;
  }
  wn_printf(help_window, " Sorry... No info on %s\n", key);
  wn_printf(help_window, " Press any key to continue...");
  wait_key();
  wn_close(help_window);
  help_window = nullptr;
  return 0;
}
}  // namespace

int help_read_line(FILE* f) {
  int n = 0;
  // At most 79 bytes plus the zero fill help_line. The rest of a longer line comes with the next
  // call as a line of its own.
  while (n < help_read_max) {
    int c = getc(f);
    if (c == EOF) break;
    help_line[n++] = char(c);
    if (c == '\n') break;
  }
  help_line[n] = '\0';
  return n;
}

void help_load_index(FILE* index) {
  topic_count = 0;
  long taken = 0;  // an index larger than any real one is read no further than the limit
  int length;
  while (taken < help_read_limit && (length = help_read_line(index)) > 0) {
    taken += length;
    if (help_line[0] != '%') continue;
    // Key lines beyond the table's size are read past with their offset lines.
    help_topic spare;
    help_topic& t = topic_count < help_max_topics ? topic_table[topic_count] : spare;
    // Copied before the next read overwrites help_line; the extra byte is the terminating zero.
    memcpy(t.topic_key, help_line, size_t(length) + 1);
    t.key_length = int16_t(length);
    length = help_read_line(index);
    taken += length;
    // Whatever follows a key line is used up as its offset, even another '%' line, which gives 0;
    // so does the end of the file.
    t.topic_offset = length > 0 ? parse_offset(help_line, length) : 0;
    if (topic_count < help_max_topics) ++topic_count;
  }
}

int16_t help_command(const char* command) {
  switch (command[0]) {
    case '@':
      help_ready = true;  // the tables live in static storage
      return 1;
    case '%':
      return look_up(command);
    case '$':
      return '$';
    default:
      return load_base(command);
  }
}

// The result is 1 only when both the index and the help text file were opened.
int16_t help_init(const char* base) {
  int16_t result = help_command("@");
  if (result) result = help_command(base);
  return result;
}

void help_reset() {
  if (help_file) fclose(help_file);
  help_file = nullptr;
  topic_count = 0;
  help_ready = false;
}
