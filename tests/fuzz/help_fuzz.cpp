// Fuzz target for the help index reader and the page reader: the input is an
// index and a help text file, split at the first "\x01\x02" (or at half way).
// Both parts go through real temporary files, so seeks past the end and empty
// files behave as they do for the files the programs open.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "common/help_file.h"
#include "common/help_view.h"

namespace {
FILE* file_holding(std::string_view bytes) {
  FILE* f = tmpfile();
  if (!f) return nullptr;
  if (fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || fseek(f, 0, SEEK_SET) != 0) {
    fclose(f);
    return nullptr;
  }
  return f;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view all(reinterpret_cast<const char*>(data), size);
  size_t cut = all.find("\x01\x02");
  std::string_view index = cut == std::string_view::npos ? all.substr(0, size / 2) : all.substr(0, cut);
  std::string_view text = cut == std::string_view::npos ? all.substr(size / 2) : all.substr(cut + 2);

  FILE* f = file_holding(index);
  if (!f) return 0;
  help_load_index(f);
  fclose(f);
  if (topic_count < 0 || topic_count > help_max_topics) __builtin_trap();

  help_file = file_holding(text);
  if (!help_file) return 0;
  // Page every topic forward as the viewer does, then back one page.
  for (int t = 0; t < topic_count; ++t) {
    int32_t offset = topic_table[t].topic_offset;
    int32_t previous = offset;
    for (int page = 0; page < help_max_pages; ++page) {
      int16_t lines = help_read_page(offset);
      if (lines < 0 || lines > help_page_rows) __builtin_trap();
      for (int i = 0; i < lines; ++i)
        if (strlen(page_lines[i]) > help_read_max) __builtin_trap();
      if (help_end) break;
      long next = ftell(help_file);
      if (next <= offset) __builtin_trap();  // paging always moves on
      previous = offset;
      offset = int32_t(next);
    }
    help_read_page(previous);
  }
  fclose(help_file);
  help_file = nullptr;
  return 0;
}
