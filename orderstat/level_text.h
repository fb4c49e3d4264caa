// Reading the command line's numbers: proportions or percentages, counts and ranks.
#pragma once
#include <cstdint>
#include <string>

// A content, confidence or level strictly between 0 and 1, written as a proportion (0.95),
// a number above 1 taken as percent (95) or with a percent sign (95%, 0.5%). Returns false
// with a reason when the text is none of these.
bool level_parse(const std::string& text, double& value, std::string& why);
// A whole number from `least` to `most`, or "none" as `none_value` when that is not -1.
bool count_parse(const std::string& text, int64_t least, int64_t most, int64_t none_value,
                 int64_t& value, std::string& why);
