// What a data file's first lines tell about the rest: the delimiter, the decimal mark of a
// ';' table, and which columns under a header hold numbers.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "orderstat/data_lines.h"

// The delimiter of the data lines (header included, trimmed): ';' or ',' (not ',' with
// decimal_comma) when it splits every line into the same number of fields, two or more,
// ';' first; else ';' or ',' when the first line has one, as it always was; else ' '.
char first_lines_delimiter(const std::vector<text_span>& lines, bool decimal_comma);
// Whether the first field of `column` that has a decimal mark has a comma rather than a
// point: a table separated by ';' then holds decimal commas.
bool first_lines_comma(const std::vector<text_span>& lines, char delimiter, int64_t column);
// The columns of a data line that hold numbers, but `skip` (0-based), as a message names
// them ("2 (width) and 3 (length)"), with their count in `count`.
std::string first_lines_numbers(text_span line, const line_settings& s,
                                const std::vector<std::string>& header, int64_t skip,
                                int64_t& count);
