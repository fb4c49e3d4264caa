// Reading measurements: one number a line, or one column of a CSV or whitespace table.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The values read, in one block that grows in place (about 8 bytes a value).
struct value_buffer {
  double* data = nullptr;
  int64_t size = 0;
  int64_t capacity = 0;
  value_buffer() = default;
  value_buffer(const value_buffer&) = delete;
  value_buffer& operator=(const value_buffer&) = delete;
  ~value_buffer();
};
// Appends one value; false when memory runs out.
bool values_push(value_buffer& values, double value);

// Which field of a line holds the number, as the command line tells it.
struct data_layout {
  int64_t column = 1;       // 1-based column, used when column_name is empty
  std::string column_name;  // a header field that names the column
  char delimiter = 0;       // 0: chosen from the first lines (';' or ',' when it gives every
                            // line the same fields, else as the first line shows, else
                            // blanks and tabs); ' ': blanks and tabs; any other: that character
  bool decimal_comma = false;  // 3,5 is 3.5
  bool as_told = false;        // the column or delimiter was chosen: no guessing at commas
                               // or groups of digits
  bool column_told = false;    // --column was given: a header's other numbers are not asked about
};

// What the reader settled on and found, for the answer's notes and reports.
struct data_facts {
  char delimiter = ' ';        // the separator read: ' ' for blanks and tabs
  int64_t column = 1;          // the column read, from 1
  std::string column_name;     // its name in the header, as a message shows it; empty without
  bool header = false;         // the first line other than blank or comment named the columns
  bool decimal_comma = false;  // decimal commas were read: asked for, or a ';' table's only reading
  int64_t count = 0;           // values read
  int64_t lines = 0;           // lines read, blank lines, comments and the header included
};

// Reads every value of `in` into `values`. Blank lines and lines starting with '#' are
// skipped; the first other line may be a header. Returns false with a one-line reason
// naming `name` and the line for anything else that is not a finite number, for a file
// that looks misread (decimal commas, digits in groups of three, a header over several
// numeric columns with no --column) and for a file that shrinks while it is read. `facts`,
// when given, receives what the reader settled on. Large inputs are parsed by several
// threads, with the same values and the same first error as one.
bool data_read(FILE* in, const std::string& name, const data_layout& layout, value_buffer& values,
               std::string& error, data_facts* facts = nullptr);
// The same over text in memory, parsed in pieces that begin at the first line start at or
// after each of `cuts`, one thread a piece.
bool data_read_text(const char* text, size_t size, const std::string& name,
                    const data_layout& layout, value_buffer& values, std::string& error,
                    const std::vector<size_t>& cuts, data_facts* facts = nullptr);
// The same from a regular file's descriptor, read from `offset`, that held `size` bytes
// when the read began.
bool data_read_file(int fd, off_t offset, off_t size, const std::string& name,
                    const data_layout& layout, value_buffer& values, std::string& error,
                    data_facts* facts = nullptr);
